#include "platform/result_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_util.h"

namespace platform {
namespace {

constexpr int append_flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// What the checks need to know of an open result file.
struct Seen {
  bool regular = false;
  File_Identity identity;
  uid_t owner = 0;
  mode_t bits = 0;
};

// Looks at the open `fd`. The look is made for every piece a job writes, so it asks the system
// for the type, mode, owner and inode alone: a full fstat also fills in the timestamps, which
// costs about as much again as the write of a byte. A file system that does not give those four
// fields through statx is asked with fstat. False, with errno telling why, when neither answers.
bool Look(int fd, Seen& seen) {
  constexpr unsigned wanted = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO;
  struct statx status {};
  if (::statx(fd, "", AT_EMPTY_PATH, wanted, &status) == 0 &&
      (status.stx_mask & wanted) == wanted) {
    seen.regular = S_ISREG(status.stx_mode);
    // The device numbers are always filled in.
    seen.identity = {makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
    seen.owner = status.stx_uid;
    seen.bits = status.stx_mode & 07777;
    return true;
  }
  struct stat fallback {};
  if (::fstat(fd, &fallback) != 0) return false;
  seen.regular = S_ISREG(fallback.st_mode);
  seen.identity = file_util::Identity_From(fallback);
  seen.owner = fallback.st_uid;
  seen.bits = fallback.st_mode & 07777;
  return true;
}

}  // namespace

Result_File::Result_File(std::string name, const Reader& text,
                         std::vector<std::string> protected_files)
    : name_(std::move(name)),
      name_holds_slash_(name_.find('/') != std::string::npos),
      text_(text.Identity()),
      text_owner_(text.Owner()),
      text_bits_(text.Permission_Bits()),
      protected_files_(std::move(protected_files)) {
  // Held for the job's life: every piece goes to the folder the job began in.
  folder_ = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ == -1) folder_error_ = errno;
}

Result_File::~Result_File() {
  if (held_ != -1) ::close(held_);
  if (folder_ != -1) ::close(folder_);
}

namespace {

Status Refused(int error, std::string reason) { return Status::Failure(error, std::move(reason)); }
Status Symbolic_Link() { return Refused(ELOOP, "it is a symbolic link"); }
Status Not_A_Regular_File() { return Refused(EINVAL, "it is not a regular file"); }

}  // namespace

Status Result_File::Usable_Name() const {
  // A name with a folder part could lead anywhere, through links that other users made.
  if (name_holds_slash_) return Refused(EINVAL, "its name holds a '/'");
  if (folder_ == -1) {
    return Refused(folder_error_,
                   std::string("the folder cannot be opened: ") + std::strerror(folder_error_));
  }
  return {};
}

int Result_File::Open(bool& created) {
  created = false;
  int fd = ::openat(folder_, name_.c_str(), append_flags);
  if (fd == -1 && errno == ENOENT) {
    fd = ::openat(folder_, name_.c_str(), append_flags | O_CREAT | O_EXCL, text_bits_ & 0666);
    created = fd != -1;
    if (fd == -1 && errno == EEXIST) fd = ::openat(folder_, name_.c_str(), append_flags);
  }
  return fd;
}

Status Result_File::Refusal(int fd, bool created, File_Identity& identity) const {
  Seen seen;
  if (!Look(fd, seen)) return Status::From_Errno(errno);
  identity = seen.identity;
  if (!seen.regular) return Not_A_Regular_File();
  if (have_checked_ && identity == checked_) return {};  // the file that passed before
  if (identity == text_) return Refused(EEXIST, "it is the text being printed");
  for (const std::string& data_file : protected_files_) {
    File_Identity other;
    if (file_util::Identity_Of(data_file, other) && other == identity) {
      return Refused(EEXIST, "it is the data file " + data_file);
    }
  }
  if (have_checked_ && !created) {
    return Refused(ESTALE, "another file was put in its place while the job printed");
  }
  if (!created) {
    if (seen.owner != ::geteuid() && seen.owner != text_owner_) {
      return Refused(EPERM, "it belongs to another user");
    }
    if ((seen.bits & 0444 & ~text_bits_) != 0) {
      return Refused(EPERM, "more users may read it than may read the text");
    }
  }
  return {};
}

Status Result_File::Check(int fd, bool created) {
  File_Identity identity;
  if (Status refused = Refusal(fd, created, identity); !refused.Ok()) return refused;
  if (have_checked_ && identity == checked_) return {};
  const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (held == -1) return Status::From_Errno(errno);
  if (held_ != -1) ::close(held_);
  held_ = held;
  checked_ = identity;
  have_checked_ = true;
  return {};
}

Status Result_File::Append(std::string_view bytes) {
  if (Status usable = Usable_Name(); !usable.Ok()) return usable;
  bool created = false;
  const int fd = Open(created);
  if (fd < 0) {
    // A FIFO nobody reads answers a non-blocking open for writing with ENXIO.
    return errno == ELOOP   ? Symbolic_Link()
           : errno == ENXIO ? Not_A_Regular_File()
                            : Status::From_Errno(errno);
  }
  Status written = Check(fd, created);
  if (written.Ok()) written = file_util::Write_All(fd, bytes);
  if (::close(fd) != 0 && written.Ok()) written = Status::From_Errno(errno);
  return written;
}

Status Result_File::Probe() {
  if (Status usable = Usable_Name(); !usable.Ok()) return usable;
  struct stat status {};
  if (::fstatat(folder_, name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    // A name too long for the folder, among others.
    if (errno != ENOENT) return Status::From_Errno(errno);
    // The first piece would create it.
    if (::faccessat(folder_, ".", W_OK | X_OK, AT_EACCESS) != 0) return Status::From_Errno(errno);
    return {};
  }
  // Only a regular file is opened: an open of a device or a FIFO may be felt by whatever is on
  // its other side.
  if (S_ISLNK(status.st_mode)) return Symbolic_Link();
  if (!S_ISREG(status.st_mode)) return Not_A_Regular_File();
  const int fd = ::openat(folder_, name_.c_str(), append_flags);
  if (fd < 0) return errno == ELOOP ? Symbolic_Link() : Status::From_Errno(errno);
  File_Identity identity;
  const Status refused = Refusal(fd, false, identity);
  ::close(fd);
  return refused;
}

}  // namespace platform
