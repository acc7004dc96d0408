#include "platform/files.h"

#include <attr/libattr.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/console_io.h"
#include "platform/file_util.h"

namespace platform {
namespace {

using file_util::Identity_From;
using file_util::Write_All;

int Open_Flags(const char* mode) {
  return (std::string_view(mode) == "r" ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
}

}  // namespace

// ---- Reading ------------------------------------------------------------------------------------

Reader::~Reader() {
  if (fd_ >= 0) ::close(fd_);
}

Open_Result Reader::Open(const std::string& path, const char* mode) {
  fd_ = ::open(path.c_str(), Open_Flags(mode));
  if (fd_ < 0) return Open_Result::cannot_open;
  struct stat status {};
  if (const Open_Result checked = file_util::Check_Regular(fd_, status);
      checked != Open_Result::opened) {
    fd_ = -1;
    return checked;
  }
  // Reads of a regular file never block; the flag only kept the open itself from waiting. Of the
  // flags that F_SETFL sets, the open gave only O_NONBLOCK, so setting none clears just that.
  ::fcntl(fd_, F_SETFL, 0);
  identity_ = Identity_From(status);
  owner_ = status.st_uid;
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

std::string Open_Failure_Reason() {
  return errno == EINVAL ? "not a regular file" : std::strerror(errno);
}

File_Kind Kind_Of(const std::string& path) {
  // Only a question: the caller's errno, often the reason an open failed, stays as it was.
  const int error = errno;
  struct stat status {};
  File_Kind kind = File_Kind::other;
  if (::stat(path.c_str(), &status) == 0) {
    kind = S_ISREG(status.st_mode) ? File_Kind::regular : File_Kind::other;
  } else if (errno == ENOENT && ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    kind = File_Kind::dangling_link;
  }
  errno = error;
  return kind;
}

// ---- Rewriting ----------------------------------------------------------------------------------

Rewrite::Rewrite(const std::string& path) : path_(path), target_(file_util::Rewrite_Target(path)) {
  // A file that replaces an old one is private until the commit gives it the old file's rights,
  // so nobody reads a private list while it is written out; a file that is new gets 0666 less
  // the umask, as any new file does.
  struct stat old {};
  const mode_t bits = ::stat(target_.c_str(), &old) == 0 ? 0600 : 0666;
  fd_ = file_util::Open_Temporary(target_, bits, temp_);
  if (fd_ < 0) {
    error_ = errno;
    could_not_open_ = error_ != ENOSPC && error_ != EDQUOT;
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
  if (error_ != 0) return;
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

namespace {

// Which extended attributes a rewrite carries over: all that the system's list does not say to
// skip, the access control lists among them.
int Carry_Over(const char* name, struct error_context* context) {
  return attr_copy_action(name, context) != ATTR_ACTION_SKIP;
}

}  // namespace

bool Rewrite::Prepare() {
  if (prepared_ || error_ != 0) return error_ == 0;
  Flush();
  if (error_ != 0) return false;
  struct stat old {};
  if (::stat(target_.c_str(), &old) == 0) {
    // The owner first, since a change of owner may clear the set-id bits. Only the superuser
    // may give a file away; anybody in the group may keep the group.
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0)
      (void)::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    if (::fchmod(fd_, old.st_mode & 07777) != 0) {
      Fail(errno);
      return false;
    }
    // The access control list and the other extended attributes, as far as the system lets
    // this user set them; the ACL brings the group bits back to what they were.
    const int source = ::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (source >= 0) {
      (void)attr_copy_fd(target_.c_str(), source, temp_.c_str(), fd_, Carry_Over, nullptr);
      ::close(source);
    }
  }
  if (::fsync(fd_) != 0) {
    Fail(errno);
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    Fail(errno);
    return false;
  }
  prepared_ = true;
  return true;
}

bool Rewrite::Commit() {
  if (!Prepare()) return false;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    Fail(errno);
    return false;
  }
  temp_.clear();
  return true;
}

std::string Rewrite::Failure() const {
  return "cannot rewrite " + path_ + ": " + std::strerror(error_);
}

void Rewrite::Fail(int error) {
  if (error_ == 0) error_ = error;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool Replace_File(const std::string& path, std::string_view content, std::string* failure) {
  Rewrite rewrite(path);
  rewrite.Write(content);
  if (rewrite.Commit()) return true;
  if (failure) *failure = rewrite.Failure();
  return false;
}

// ---- Appending and creating ---------------------------------------------------------------------

bool Append_Whole(const std::string& path, std::string_view bytes, bool* left_as_it_was) {
  bool unchanged = true;
  if (left_as_it_was) *left_as_it_was = true;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat status {};
  if (file_util::Check_Regular(fd, status) != Open_Result::opened) return false;
  if (!Write_All(fd, bytes)) {
    // A full disk or a size limit may have let part of it through: take that back.
    const int error = errno;
    unchanged = ::ftruncate(fd, status.st_size) == 0;
    ::close(fd);
    if (left_as_it_was) *left_as_it_was = unchanged;
    errno = error;
    return false;
  }
  if (::close(fd) != 0) {
    if (left_as_it_was) *left_as_it_was = false;  // written whole, but its fate is not known
    return false;
  }
  return true;
}

bool Create_New_File(const std::string& path, std::string_view content) {
  // Nothing at all may stand there, not even a link that leads nowhere (which link() would not
  // replace either, but the check gives the plain answer first).
  struct stat there {};
  if (::lstat(path.c_str(), &there) == 0) {
    errno = EEXIST;
    return false;
  }
  std::string temp;
  int fd = file_util::Open_Temporary(path, 0666, temp);
  if (fd < 0) return false;
  int error = 0;
  if (!Write_All(fd, content) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  // link() puts the whole file in place, and fails with EEXIST when something got there first.
  if (error == 0 && ::link(temp.c_str(), path.c_str()) != 0) error = errno;
  ::unlink(temp.c_str());
  if (error == EPERM || error == EOPNOTSUPP) {
    // A file system without hard links: create the file in place, which a crash in the middle may
    // leave short.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    error = Write_All(fd, content) ? 0 : errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) ::unlink(path.c_str());
  }
  errno = error;
  return error == 0;
}

}  // namespace platform
