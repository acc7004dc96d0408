#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console_io.h"

namespace platform {
namespace {

bool Write_All(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

[[noreturn]] void Rewrite_Failed(const std::string& path, int error) {
  Fatal("netprinter: cannot rewrite " + path + ": " + std::strerror(error) + "\n");
}

int Open_Mode(const char* mode) { return std::string_view(mode) == "r" ? O_RDONLY : O_RDWR; }

}  // namespace

Text_File::~Text_File() {
  if (fd_ >= 0) ::close(fd_);
}

bool Text_File::Open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat status {};
  if (::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) return true;
  ::close(fd_);
  fd_ = -1;
  errno = EINVAL;
  return false;
}

std::size_t Text_File::Read(unsigned char* buffer, std::size_t size) {
  if (next_ < filled_) {  // bytes read ahead for Next_Byte come first
    const std::size_t n = std::min(size, filled_ - next_);
    std::memcpy(buffer, buffer_ + next_, n);
    next_ += n;
    return n;
  }
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return 0;
  }
}

int Text_File::Next_Byte() {
  if (next_ == filled_) {
    next_ = 0;
    filled_ = 0;
    filled_ = Read(buffer_, sizeof buffer_);
    if (filled_ == 0) return -1;
  }
  return buffer_[next_++];
}

bool Is_Text_To_Print(const std::string& path) {
  Text_File text;
  return text.Open(path);
}

bool Read_Whole_File(const std::string& path, const char* mode, std::string& content) {
  content.clear();
  const int fd = ::open(path.c_str(), Open_Mode(mode) | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      ::close(fd);
      return true;
    } else if (errno != EINTR) {
      // A list cut short by a read error must not be taken for the whole list and written back.
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
  }
}

bool Change_Directory(const std::string& dir) { return ::chdir(dir.c_str()) == 0; }

void Replace_File(const std::string& path, std::string_view content) {
  // The temporary file is created with 0666, so the kernel applies the umask to a file that is
  // new; one that replaces an old file takes the old file's permission bits instead.
  static std::atomic<unsigned> serial{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = path + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) Rewrite_Failed(path, errno);

  int error = 0;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  if (error == 0 && (!Write_All(fd, content) || ::fsync(fd) != 0)) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    Rewrite_Failed(path, error);
  }
}

bool Append_File(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool written = Write_All(fd, bytes);
  return ::close(fd) == 0 && written;
}

bool Create_New_File(const std::string& path, std::string_view content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool written = Write_All(fd, content);
  if (::close(fd) != 0 || !written) {
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
