#include "platform/append_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_util.h"

namespace platform {

Append_Log::~Append_Log() {
  if (fd_ >= 0) ::close(fd_);
}

void Append_Log::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Append_Log::Open(const std::string& path) {
  Close();
  // Without blocking, so that a FIFO with no reader is an error at start rather than a hang.
  fd_ =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  // A regular file only: the events are written while the printer's locks are held, and a pipe
  // or a device that stopped taking them would stop the printer with it.
  struct stat status {};
  if (file_util::Check_Regular(fd_, status) != Open_Result::opened) {
    fd_ = -1;
    return false;
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  return true;
}

bool Append_Log::Write(std::string_view line) {
  for (;;) {
    const ssize_t n = ::write(fd_, line.data(), line.size());
    if (n == static_cast<ssize_t>(line.size())) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n >= 0) {
      // A short write: the rest did not fit. The line is ended where it broke off, if that can
      // be done, so that the next line of another program sharing the log starts a line of its
      // own.
      (void)::write(fd_, "\n", 1);
      errno = ENOSPC;
    }
    return false;
  }
}

}  // namespace platform
