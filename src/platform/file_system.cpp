/*
 * Turns each POSIX call into a Status that carries errno, behind virtual methods reached through
 * one process-wide pointer. Disk loads that pointer on each call and Use_File_System swaps it, so
 * a replacement takes effect from the next Disk call, while a reference taken earlier stays with
 * the old object.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

File_System real;
std::atomic<File_System*> in_use{&real};

// Reads errno only when `done` is false, so nothing that may change errno can stand between the
// system call and this.
Status Result(bool done) { return done ? Status() : Status::From_Errno(errno); }

}  // namespace

Status Status::From_Errno(int error) { return Failure(error, std::strerror(error)); }

Status File_System::Open(const std::string& path, int flags, mode_t mode, int& fd) {
  fd = ::open(path.c_str(), flags, mode);
  return Result(fd >= 0);
}

Status File_System::Read(int fd, void* buffer, std::size_t size, std::size_t& got) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return Status();
    }
    // EINTR means the signal came before any byte was moved, so repeating the call neither loses
    // nor doubles data.
    if (errno != EINTR) {
      got = 0;
      return Status::From_Errno(errno);
    }
  }
}

Status File_System::Write(int fd, std::string_view bytes, std::size_t& written) {
  for (;;) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      written = static_cast<std::size_t>(n);
      return Status();
    }
    if (errno != EINTR) {
      written = 0;
      return Status::From_Errno(errno);
    }
  }
}

Status File_System::Sync(int fd) { return Result(::fsync(fd) == 0); }
Status File_System::Truncate(int fd, off_t length) { return Result(::ftruncate(fd, length) == 0); }
Status File_System::Close(int fd) { return Result(::close(fd) == 0); }

Status File_System::Link(const std::string& from, const std::string& to) {
  return Result(::link(from.c_str(), to.c_str()) == 0);
}

Status File_System::Rename(const std::string& from, const std::string& to) {
  return Result(::rename(from.c_str(), to.c_str()) == 0);
}

Status File_System::Remove(const std::string& path) { return Result(::unlink(path.c_str()) == 0); }

File_System& Disk() { return *in_use.load(std::memory_order_acquire); }

File_System* Use_File_System(File_System* replacement) {
  // The exchange pairs with the acquire load in Disk: a thread that sees the new pointer also sees
  // the object set up behind it.
  return in_use.exchange(replacement ? replacement : &real, std::memory_order_acq_rel);
}

}  // namespace platform
