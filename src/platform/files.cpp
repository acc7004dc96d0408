#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console_io.h"

namespace platform {
namespace {

bool Write_All(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// close() that keeps errno as it was, for the paths that report an earlier error.
void Close_Keeping_Errno(int fd) {
  const int error = errno;
  ::close(fd);
  errno = error;
}

int Open_Flags(const char* mode) {
  return (std::string_view(mode) == "r" ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
}

File_Identity Identity_From(const struct stat& status) {
  return File_Identity{status.st_dev, status.st_ino};
}

// The folder part of `path` ("." when it has none) and its last component.
std::string Folder_Of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
std::string Name_Of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a rewrite of `path` must go: the file itself, or the final target of a symbolic link, so
// that the link stays a link and every name of the file sees the new content.
std::string Rewrite_Target(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;  // dangling: the rename says so
  return resolved;
}

std::atomic<unsigned> rewrite_serial{0};
std::atomic<bool> temporaries_checked{false};

}  // namespace

// ---- Reading ------------------------------------------------------------------------------------

Reader::~Reader() {
  if (fd_ >= 0) ::close(fd_);
}

Open_Result Reader::Open(const std::string& path, const char* mode) {
  fd_ = ::open(path.c_str(), Open_Flags(mode));
  if (fd_ < 0) return Open_Result::cannot_open;
  struct stat status {};
  if (::fstat(fd_, &status) != 0) {
    Close_Keeping_Errno(fd_);
    fd_ = -1;
    return Open_Result::cannot_open;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    errno = EINVAL;
    return Open_Result::not_regular;
  }
  // Reads of a regular file never block; the flag only kept the open itself from waiting. Of the
  // flags that F_SETFL sets, the open gave only O_NONBLOCK, so setting none clears just that.
  ::fcntl(fd_, F_SETFL, 0);
  identity_ = Identity_From(status);
  permission_bits_ = status.st_mode & 07777;
  size_ = status.st_size;
  return Open_Result::opened;
}

std::size_t Reader::Read(void* buffer, std::size_t size) {
  if (next_ < filled_) {  // bytes read ahead for Next_Byte come first
    const std::size_t n = std::min(size, filled_ - next_);
    std::memcpy(buffer, buffer_ + next_, n);
    next_ += n;
    return n;
  }
  if (fd_ < 0 || failed_) return 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) {
      failed_ = true;
      return 0;
    }
  }
}

bool Reader::Refill() {
  next_ = 0;
  filled_ = 0;
  filled_ = Read(buffer_, sizeof buffer_);
  return filled_ > 0;
}

bool Open_Text_To_Print(Reader& text, const std::string& path) {
  return text.Open(path, "r+") == Open_Result::opened;
}

bool Is_Text_To_Print(const std::string& path) {
  Reader text;
  return Open_Text_To_Print(text, path);
}

Open_Result Read_Whole_File(const std::string& path, const char* mode, std::string& content) {
  content.clear();
  Reader file;
  const Open_Result opened = file.Open(path, mode);
  if (opened != Open_Result::opened) return opened;
  char buffer[65536];
  while (const std::size_t n = file.Read(buffer, sizeof buffer)) content.append(buffer, n);
  if (file.Failed()) {
    content.clear();
    return Open_Result::cannot_open;
  }
  return Open_Result::opened;
}

File_Kind Kind_Of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    return S_ISREG(status.st_mode) ? File_Kind::regular : File_Kind::other;
  }
  if (errno == ENOENT && ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    return File_Kind::dangling_link;
  }
  return File_Kind::other;
}

bool Identity_Of(const std::string& path, File_Identity& identity) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  identity = Identity_From(status);
  return true;
}

// ---- Rewriting ----------------------------------------------------------------------------------

Rewrite::Rewrite(const std::string& path) : path_(path), target_(Rewrite_Target(path)) {
  const std::string stem =
      Folder_Of(target_) + "/" + Name_Of(target_) + "." + std::to_string(::getpid()) + "-";
  for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
    temp_ = stem + std::to_string(rewrite_serial++) + ".tmp";
    // Created with 0666, so the umask applies to a file that is new; one that replaces an old
    // file takes the old file's permission bits at the commit.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error_ = errno;
    temp_.clear();
  }
}

Rewrite::~Rewrite() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void Rewrite::Write(std::string_view bytes) {
  if (error_ != 0) return;
  constexpr std::size_t block = 1 << 16;
  if (pending_.size() + bytes.size() < block) {
    pending_ += bytes;
    return;
  }
  Flush();
  if (bytes.size() >= block) {
    if (!Write_All(fd_, bytes)) Fail(errno);
  } else {
    pending_ = bytes;
  }
}

void Rewrite::Flush() {
  if (!pending_.empty() && !Write_All(fd_, pending_)) Fail(errno);
  pending_.clear();
}

void Rewrite::Commit() {
  if (error_ != 0) Fail(error_);
  Flush();
  struct stat old {};
  if (::stat(target_.c_str(), &old) == 0) {
    // The owner first, since a change of owner may clear the set-id bits. Only the superuser
    // may give a file away; anybody in the group may keep the group.
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0)
      (void)::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    if (::fchmod(fd_, old.st_mode & 07777) != 0) Fail(errno);
  }
  if (::fsync(fd_) != 0) Fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail(errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
  temp_.clear();
}

void Rewrite::Fail(int error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  Fatal("netprinter: cannot rewrite " + path_ + ": " + std::strerror(error) + "\n");
}

void Replace_File(const std::string& path, std::string_view content) {
  Rewrite rewrite(path);
  rewrite.Write(content);
  rewrite.Commit();
}

// ---- Appending and creating ---------------------------------------------------------------------

bool Append_Whole(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    Close_Keeping_Errno(fd);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  if (!Write_All(fd, bytes)) {
    // A full disk or a size limit may have let part of it through: take that back.
    const int error = errno;
    (void)::ftruncate(fd, status.st_size);
    ::close(fd);
    errno = error;
    return false;
  }
  if (::close(fd) != 0) return false;
  return true;
}

bool Create_New_File(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = Write_All(fd, content);
  if (!written || ::close(fd) != 0) {
    const int error = errno;
    if (written == false) ::close(fd);
    ::unlink(path.c_str());
    errno = error;
    return false;
  }
  return true;
}

// ---- Result files -------------------------------------------------------------------------------

Result_File::Result_File(std::string path, const Reader& text,
                         std::vector<std::string> protected_files)
    : path_(std::move(path)),
      text_(text.Identity()),
      create_bits_(text.Permission_Bits() & 0666),
      protected_files_(std::move(protected_files)) {}

bool Result_File::Check(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    failure_ = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    failure_ = "it is not a regular file";
    return false;
  }
  const File_Identity identity = Identity_From(status);
  if (have_checked_ && identity == checked_) return true;  // the file that passed before
  if (identity == text_) {
    failure_ = "it is the text being printed";
    return false;
  }
  for (const std::string& data_file : protected_files_) {
    File_Identity other;
    if (Identity_Of(data_file, other) && other == identity) {
      failure_ = "it is the data file " + data_file;
      return false;
    }
  }
  checked_ = identity;
  have_checked_ = true;
  return true;
}

bool Result_File::Append(std::string_view bytes) {
  const int fd =
      ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
             create_bits_);
  if (fd < 0) {
    // A link is never followed; a FIFO (or a device) that nobody reads does not open without
    // blocking, and says so as ENXIO, which no regular file gives.
    failure_ = errno == ELOOP   ? "it is a symbolic link"
               : errno == ENXIO ? "it is not a regular file"
                                : std::strerror(errno);
    return false;
  }
  bool written = Check(fd);
  if (written && !Write_All(fd, bytes)) {
    failure_ = std::strerror(errno);
    written = false;
  }
  if (::close(fd) != 0 && written) {
    failure_ = std::strerror(errno);
    written = false;
  }
  return written;
}

// ---- Logs ---------------------------------------------------------------------------------------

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
  if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    const int error = S_ISREG(status.st_mode) ? errno : EINVAL;
    Close();
    errno = error;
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

// ---- The folder ---------------------------------------------------------------------------------

bool Change_Directory(const std::string& dir) { return ::chdir(dir.c_str()) == 0; }

Folder_Lock::Folder_Lock(const std::vector<std::string>& data_files) {
  fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int locked = fd_ < 0 ? -1 : 0;
  if (fd_ >= 0) {
    while ((locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
  }
  if (locked != 0) {
    Fatal(std::string("netprinter: cannot lock the data folder: ") + std::strerror(errno) + "\n");
  }
  if (!temporaries_checked.exchange(true)) Remove_Stale_Temporaries(data_files);
}

Folder_Lock::~Folder_Lock() { ::close(fd_); }

void Remove_Stale_Temporaries(const std::vector<std::string>& data_files) {
  for (const std::string& data_file : data_files) {
    const std::string target = Rewrite_Target(data_file);
    const std::string folder = Folder_Of(target);
    const std::string prefix = Name_Of(target) + ".";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) continue;
    while (const dirent* entry = ::readdir(dir)) {
      // "<name>.<pid>-<n>.tmp", as a rewrite names its temporary file.
      std::string_view name = entry->d_name;
      if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
      name.remove_prefix(prefix.size());
      name.remove_suffix(4);
      const std::size_t dash = name.find('-');
      const auto digits = [](std::string_view part) {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
      };
      if (dash == std::string_view::npos || !digits(name.substr(0, dash)) ||
          !digits(name.substr(dash + 1))) {
        continue;
      }
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
  }
}

}  // namespace platform
