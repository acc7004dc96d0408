#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

}  // namespace

void Replace_File(const std::string& path, std::string_view content) {
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) Rewrite_Failed(path, errno);

  // The new file takes the old one's permission bits; a new file gets the usual 0666 less umask.
  struct stat old {};
  mode_t mode;
  if (::stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  int error = 0;
  if (::fchmod(fd, mode) != 0 || !Write_All(fd, content) || ::fsync(fd) != 0) error = errno;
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
