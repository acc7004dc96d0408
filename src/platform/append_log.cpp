#include "platform/append_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/file_util.h"

namespace platform {

Append_Log::~Append_Log() {
  if (fd_ >= 0) ::close(fd_);
}

void Append_Log::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status Append_Log::Open(const std::string& path, const std::vector<std::string>& protected_files) {
  Close();
  // Without blocking, so that a FIFO with no reader is an error at start rather than a hang; and
  // never through a link planted under the log's name, which could lead to any file the running
  // user may write.
  const int fd =
      ::open(path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    const int error = errno;
    struct stat there {};
    if (error == ELOOP && ::lstat(path.c_str(), &there) == 0 && S_ISLNK(there.st_mode)) {
      // Never followed, whoever made it; one that someone else made is named as such.
      std::string target;
      if (Status followed = Follow_Links(path, target); !followed.Ok()) return followed;
      return Status::Failure(ELOOP, "it is a symbolic link");
    }
    return Status::From_Errno(error);
  }
  // A regular file only: the events are written while the printer's locks are held, and a pipe
  // or a device that stopped taking them would stop the printer with it.
  struct stat status {};
  if (const Status checked = file_util::Check_Regular(fd, status); !checked.Ok()) {
    ::close(fd);
    return checked;
  }
  const File_Identity identity = file_util::Identity_From(status);
  for (const std::string& file : protected_files) {
    File_Identity other;
    if (file_util::Identity_Of(file, other) && other == identity) {
      ::close(fd);
      return Status::Failure(EEXIST, "it is a data file of the printer");
    }
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  path_ = path;
  identity_ = identity;
  return {};
}

bool Append_Log::Moved() const {
  struct stat status {};
  return ::lstat(path_.c_str(), &status) != 0 || file_util::Identity_From(status) != identity_;
}

bool Append_Log::Is_File(const std::string& path) const {
  File_Identity identity;
  return file_util::Identity_Of(path, identity) && identity == identity_;
}

Status Append_Log::Write(std::string_view line) {
  std::string_view rest = line;
  off_t start = -1;  // where the line began, once part of it is in
  while (!rest.empty()) {
    std::size_t written = 0;
    const Status wrote = Disk().Write(fd_, rest, written);
    const ssize_t n = wrote.Ok() ? static_cast<ssize_t>(written) : -1;
    if (n > 0) {
      // Asked only after a short write: a whole line costs one system call.
      if (start < 0 && static_cast<std::size_t>(n) < rest.size()) {
        start = ::lseek(fd_, 0, SEEK_CUR) - n;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // The file takes no more: a full disk or a size limit, after part of the line went in
    // perhaps. That part is cut off again, but only while it is the end of the file and in one
    // piece, so that a line another program appended meanwhile is never cut.
    const int error = n < 0 ? wrote.Error() : ENOSPC;
    if (start >= 0) {
      const off_t end = ::lseek(fd_, 0, SEEK_CUR);
      struct stat status {};
      if (end - start == static_cast<off_t>(line.size() - rest.size()) &&
          ::fstat(fd_, &status) == 0 && status.st_size == end) {
        (void)Disk().Truncate(fd_, start);
      }
    }
    return Status::From_Errno(error);
  }
  return Status();
}

bool In_Working_Folder(const std::string& path) {
  File_Identity folder, here;
  return file_util::Identity_Of(file_util::Folder_Of(path), folder) &&
         file_util::Identity_Of(".", here) && folder == here;
}

}  // namespace platform
