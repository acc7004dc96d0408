#include "platform/files.h"

#include <attr/libattr.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/console_io.h"
#include "platform/file_system.h"
#include "platform/file_util.h"

namespace platform {
namespace {

using file_util::Identity_From;
using file_util::Write_All;

int Open_Flags(const char* mode) {
  return (std::string_view(mode) == "r" ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
}

// Opens where `path` leads through the links that Follow_Links follows, following no other.
Status Open_Followed(const std::string& path, int flags, mode_t mode, int& fd) {
  // A name that is no link is opened as it is, with no look at it first: the open refuses a
  // link (ELOOP), which is then followed, and judged, as below.
  const Status direct = Disk().Open(path, flags | O_NOFOLLOW, mode, fd);
  if (direct.Ok()) return direct;
  fd = -1;
  if (direct.Error() != ELOOP) return direct;
  // A link put in place of what Follow_Links saw is looked at again, a few times over.
  for (int tries = 0;; ++tries) {
    std::string target;
    if (Status followed = Follow_Links(path, target); !followed.Ok()) return followed;
    const Status opened = Disk().Open(target, flags | O_NOFOLLOW, mode, fd);
    if (opened.Ok()) return opened;
    fd = -1;
    if (opened.Error() != ELOOP || tries == 3) return opened;
  }
}

}  // namespace

// ---- Reading ------------------------------------------------------------------------------------

Reader::~Reader() {
  if (fd_ >= 0) ::close(fd_);
}

Status Reader::Open(const std::string& path, const char* mode) {
  if (Status opened = Open_Followed(path, Open_Flags(mode), 0, fd_); !opened.Ok()) return opened;
  struct stat status {};
  if (Status checked = file_util::Check_Regular(fd_, status); !checked.Ok()) {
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
  return Status();
}

std::size_t Reader::Read(void* buffer, std::size_t size) {
  if (next_ < filled_) {  // bytes read ahead for Next_Byte come first
    const std::size_t n = std::min(size, filled_ - next_);
    std::memcpy(buffer, buffer_ + next_, n);
    next_ += n;
    return n;
  }
  if (fd_ < 0 || failed_) return 0;
  std::size_t got = 0;
  if (const Status read = Disk().Read(fd_, buffer, size, got); !read.Ok()) {
    failed_ = true;
    read_error_ = read.Error();
    return 0;
  }
  return got;
}

bool Reader::Refill() {
  next_ = 0;
  filled_ = 0;
  filled_ = Read(buffer_, sizeof buffer_);
  return filled_ > 0;
}

Status Open_Text_To_Print(Reader& text, const std::string& path) { return text.Open(path, "r+"); }

bool Is_Text_To_Print(const std::string& path) {
  Reader text;
  return Open_Text_To_Print(text, path).Ok();
}

Status Read_Whole_File(const std::string& path, const char* mode, std::string& content) {
  content.clear();
  Reader file;
  if (Status opened = file.Open(path, mode); !opened.Ok()) return opened;
  char buffer[65536];
  while (const std::size_t n = file.Read(buffer, sizeof buffer)) content.append(buffer, n);
  if (file.Failed()) {
    content.clear();
    return file.Read_Failure();
  }
  return Status();
}

File_Version Version_Of(const std::string& path) {
  const int error = errno;
  struct stat status {};
  File_Version version;
  if (::stat(path.c_str(), &status) == 0) {
    version = {.identity = {status.st_dev, status.st_ino},
               .size = status.st_size,
               .modified_ns = status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec};
  }
  errno = error;
  return version;
}

bool Left_Alone(const File_Version& version) {
  // Compared with the file system's own times, so the real clock, never a test's.
  constexpr std::int64_t longer_than_a_tick_ns = 100'000'000;
  const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  return now_ns - version.modified_ns > longer_than_a_tick_ns;
}

Status Writable(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? Status()
                                                                    : Status::From_Errno(errno);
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

Rewrite::Rewrite(const std::string& path) : path_(path) {
  if (Status followed = file_util::Rewrite_Target(path, target_); !followed.Ok()) {
    // Reported as it is: the message names the link and who made it.
    status_ = followed;
    could_not_open_ = true;
    return;
  }
  // A file that replaces an old one is private until the commit gives it the old file's rights,
  // so nobody reads a private list while it is written out; a file that is new gets 0666 less
  // the umask, as any new file does.
  struct stat old {};
  const mode_t bits = ::stat(target_.c_str(), &old) == 0 ? 0600 : 0666;
  const Status opened = file_util::Open_Temporary(target_, bits, temp_, fd_);
  if (!opened.Ok()) {
    Fail(opened);
    could_not_open_ = opened.Error() != ENOSPC && opened.Error() != EDQUOT;
  }
}

Rewrite::~Rewrite() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) (void)Disk().Remove(temp_);
}

void Rewrite::Write(std::string_view bytes) {
  if (!status_.Ok()) return;
  constexpr std::size_t block = 1 << 16;
  if (pending_.size() + bytes.size() < block) {
    pending_ += bytes;
    return;
  }
  Flush();
  if (!status_.Ok()) return;
  if (bytes.size() >= block) {
    Fail(Write_All(fd_, bytes));
  } else {
    pending_ = bytes;
  }
}

void Rewrite::Flush() {
  if (!pending_.empty()) Fail(Write_All(fd_, pending_));
  pending_.clear();
}

namespace {

// Which extended attributes a rewrite carries over: all that the system's list does not say to
// skip, the access control lists among them.
int Carry_Over(const char* name, struct error_context* context) {
  return attr_copy_action(name, context) != ATTR_ACTION_SKIP;
}

}  // namespace

Status Rewrite::Prepare() {
  if (prepared_ || !status_.Ok()) return status_;
  Flush();
  if (!status_.Ok()) return status_;
  struct stat old {};
  if (::lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // The owner first, since a change of owner may clear the set-id bits. Only the superuser
    // may give a file away; anybody in the group may keep the group.
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0)
      (void)::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    // The access control list and the other extended attributes, as far as the system lets
    // this user set them.
    const int source = ::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (source >= 0) {
      (void)attr_copy_fd(target_.c_str(), source, temp_.c_str(), fd_, Carry_Over, nullptr);
      ::close(source);
    }
    // The read and write bits last, since an ACL sets the mode too, and never a set-id or an
    // execute bit: the file that the old one's owner made a program is written by this user,
    // who would then run it as its owner. With an ACL the group bits are its mask, so a named
    // entry keeps what it reads and writes and executes nothing either.
    if (::fchmod(fd_, old.st_mode & 0666) != 0) return Fail(Status::From_Errno(errno));
  }
  if (!Fail(Disk().Sync(fd_)).Ok()) return status_;
  const int fd = fd_;
  fd_ = -1;
  if (!Fail(Disk().Close(fd)).Ok()) return status_;
  prepared_ = true;
  return status_;
}

Status Rewrite::Commit() {
  if (!Prepare().Ok()) return status_;
  if (!Fail(Disk().Rename(temp_, target_)).Ok()) return status_;
  temp_.clear();
  return status_;
}

Status Rewrite::Fail(const Status& status) {
  if (status.Ok() || !status_.Ok()) return status_;
  status_ = Status::Failure(status.Error(), "cannot rewrite " + path_ + ": " + status.Reason());
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) (void)Disk().Remove(temp_);
  temp_.clear();
  return status_;
}

Status Replace_File(const std::string& path, std::string_view content) {
  Rewrite rewrite(path);
  rewrite.Write(content);
  return rewrite.Commit();
}

// ---- Appending and creating ---------------------------------------------------------------------

Status Append_Whole(const std::string& path, std::string_view bytes, bool* left_as_it_was) {
  if (left_as_it_was) *left_as_it_was = true;
  int fd = -1;
  std::string target;
  if (Status followed = Follow_Links(path, target); !followed.Ok()) return followed;
  if (Status opened = Disk().Open(
          target, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666, fd);
      !opened.Ok()) {
    return opened;
  }
  struct stat status {};
  if (Status checked = file_util::Check_Regular(fd, status); !checked.Ok()) return checked;
  if (Status written = Write_All(fd, bytes); !written.Ok()) {
    // A full disk or a size limit may have let part of it through: take that back.
    const bool unchanged = Disk().Truncate(fd, status.st_size).Ok();
    ::close(fd);
    if (left_as_it_was) *left_as_it_was = unchanged;
    return written;
  }
  if (Status closed = Disk().Close(fd); !closed.Ok()) {
    if (left_as_it_was) *left_as_it_was = false;  // written whole, but its fate is not known
    return closed;
  }
  return Status();
}

Status Create_New_File(const std::string& path, std::string_view content) {
  // Nothing at all may stand there, not even a link that leads nowhere (which link() would not
  // replace either, but the check gives the plain answer first).
  struct stat there {};
  if (::lstat(path.c_str(), &there) == 0) return Status::From_Errno(EEXIST);
  std::string temp;
  int fd = -1;
  if (Status opened = file_util::Open_Temporary(path, 0666, temp, fd); !opened.Ok()) return opened;
  Status status = Write_All(fd, content);
  if (status.Ok()) status = Disk().Sync(fd);
  if (Status closed = Disk().Close(fd); status.Ok()) status = closed;
  // link() puts the whole file in place, and fails with EEXIST when something got there first.
  if (status.Ok()) status = Disk().Link(temp, path);
  (void)Disk().Remove(temp);
  if (status.Error() == EPERM || status.Error() == EOPNOTSUPP) {
    // A file system without hard links: create the file in place, which a crash in the middle may
    // leave short.
    if (status = Disk().Open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666, fd);
        !status.Ok()) {
      return status;
    }
    status = Write_All(fd, content);
    if (Status closed = Disk().Close(fd); status.Ok()) status = closed;
    if (!status.Ok()) (void)Disk().Remove(path);
  }
  return status;
}

}  // namespace platform
