#include "platform/result_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_util.h"

namespace platform {
namespace {

constexpr int append_flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Opens the folder part of `path` one component at a time without following a symbolic link, and
// gives the folder's descriptor (AT_FDCWD for a name without one). -1, with errno telling why,
// when a component is no folder or is a link.
int Open_Folder_Part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return AT_FDCWD;
  int folder = path.starts_with('/') ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC) : AT_FDCWD;
  if (folder == -1) return -1;
  std::size_t at = path.starts_with('/') ? 1 : 0;
  while (at < slash) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos || end > slash) end = slash;
    const std::string part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    const int next = ::openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next == -1) {
      const int error = errno;
      struct stat status {};
      const bool link = ::fstatat(folder, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISLNK(status.st_mode);
      if (folder != AT_FDCWD) ::close(folder);
      errno = link ? ELOOP : error;
      return -1;
    }
    if (folder != AT_FDCWD) ::close(folder);
    folder = next;
  }
  return folder;
}

}  // namespace

Result_File::Result_File(std::string path, const Reader& text,
                         std::vector<std::string> protected_files)
    : path_(std::move(path)),
      last_(file_util::Name_Of(path_)),
      text_(text.Identity()),
      text_owner_(text.Owner()),
      text_bits_(text.Permission_Bits()),
      protected_files_(std::move(protected_files)) {}

Result_File::~Result_File() {
  if (held_ != -1) ::close(held_);
}

int Result_File::Open(bool& created) {
  created = false;
  const int folder = Open_Folder_Part(path_);
  if (folder == -1) {
    failure_ = errno == ELOOP ? "a folder in its name is a symbolic link" : std::strerror(errno);
    return -1;
  }
  int fd = ::openat(folder, last_.c_str(), append_flags);
  if (fd == -1 && errno == ENOENT) {
    fd = ::openat(folder, last_.c_str(), append_flags | O_CREAT | O_EXCL, text_bits_ & 0666);
    created = fd != -1;
    if (fd == -1 && errno == EEXIST) fd = ::openat(folder, last_.c_str(), append_flags);
  }
  if (folder != AT_FDCWD) file_util::Close_Keeping_Errno(folder);
  return fd;
}

bool Result_File::Check(int fd, bool created) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    failure_ = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    failure_ = "it is not a regular file";
    return false;
  }
  const File_Identity identity = file_util::Identity_From(status);
  if (have_checked_ && identity == checked_) return true;  // the file that passed before
  if (identity == text_) {
    failure_ = "it is the text being printed";
    return false;
  }
  for (const std::string& data_file : protected_files_) {
    File_Identity other;
    if (file_util::Identity_Of(data_file, other) && other == identity) {
      failure_ = "it is the data file " + data_file;
      return false;
    }
  }
  if (have_checked_ && !created) {
    failure_ = "another file was put in its place while the job printed";
    return false;
  }
  if (!created) {
    if (status.st_uid != ::geteuid() && status.st_uid != text_owner_) {
      failure_ = "it belongs to another user";
      return false;
    }
    if ((status.st_mode & 0444 & ~text_bits_) != 0) {
      failure_ = "more users may read it than may read the text";
      return false;
    }
  }
  const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (held == -1) {
    failure_ = std::strerror(errno);
    return false;
  }
  if (held_ != -1) ::close(held_);
  held_ = held;
  checked_ = identity;
  have_checked_ = true;
  return true;
}

bool Result_File::Append(std::string_view bytes) {
  failure_.clear();
  bool created = false;
  const int fd = Open(created);
  if (fd < 0) {
    // A FIFO nobody reads answers a non-blocking open for writing with ENXIO.
    if (failure_.empty()) {
      failure_ = errno == ELOOP   ? "it is a symbolic link"
                 : errno == ENXIO ? "it is not a regular file"
                                  : std::strerror(errno);
    }
    return false;
  }
  bool written = Check(fd, created);
  if (written) {
    if (const Status status = file_util::Write_All(fd, bytes); !status.Ok()) {
      failure_ = status.Reason();
      written = false;
    }
  }
  if (::close(fd) != 0 && written) {
    failure_ = std::strerror(errno);
    written = false;
  }
  return written;
}

}  // namespace platform
