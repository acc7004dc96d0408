/*
 * Keeps a register, shared by the whole process under one mutex, of the spool files it has made,
 * mapping each name to the identity of the file created there. Files enter it either whole,
 * through a temporary file linked into place, or piece by piece through a writer that registers
 * the file while it is still empty. Removal goes through the register: a name is unlinked only if
 * it is listed and still leads to the recorded file. The final sweep also marks the register
 * closed, after which a new creation is refused with ECANCELED.
 */
#include "platform/spool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/file_system.h"
#include "platform/file_util.h"
#include "platform/files.h"

namespace platform {
namespace {

constexpr mode_t spool_bits = 0600;

// The spool files this process made and has not removed, each with the file it made.
struct Spool_Register {
  std::mutex lock;
  std::map<std::string, File_Identity> files;
  // Its names are always among those in `files`: an entry is added only for a listed name, and
  // both are erased together.
  std::map<std::string, std::string> results;  // of the files that have been given one
  // Set by the final sweep and never cleared.
  bool closed = false;
};

Spool_Register& Register() {
  // Never destroyed: a worker may end a job while the process runs its exit.
  static auto* spools = new Spool_Register;
  return *spools;
}

// Writes `content` to a new file at `name` and tells which file it is.
Status Write_New(const std::string& name, std::string_view content, File_Identity& identity) {
  std::string temp;
  int fd = -1;
  Status status = file_util::Open_Temporary(name, spool_bits, temp, fd);
  bool in_place = false;
  if (status.Ok()) {
    status = file_util::Write_All(fd, content);
  }
  // Needs `fd` still open, so it runs before each close. It does nothing once `status` holds a
  // failure, so the first error is the one reported.
  const auto identify = [&] {
    struct stat made {};
    if (status.Ok() && ::fstat(fd, &made) != 0) status = Status::From_Errno(errno);
    if (status.Ok()) identity = file_util::Identity_From(made);
  };
  if (fd >= 0) {
    identify();
    // The descriptor is closed even after a failure, but the close's own result counts only if
    // nothing failed earlier.
    if (Status closed = Disk().Close(fd); status.Ok()) status = closed;
    fd = -1;
    // link() puts the whole file in place, and fails with EEXIST when something is there.
    if (status.Ok()) status = Disk().Link(temp, name);
    (void)Disk().Remove(temp);
    in_place = status.Ok();
  }
  // For example, a link() that fails with EPERM leaves `in_place` false and the temporary file
  // already removed, so the content is written again, straight to `name`. An EEXIST does not come
  // here and is returned.
  if (!in_place && (status.Error() == EPERM || status.Error() == EOPNOTSUPP)) {
    // A file system without hard links: the file is created in place.
    status =
        Disk().Open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, spool_bits, fd);
    // Returns without removing: when the exclusive open fails, whatever stands at `name` was not
    // made here. Past this point the file is this call's own, so a later failure may remove it.
    if (!status.Ok()) return status;
    status = file_util::Write_All(fd, content);
    identify();
    if (Status closed = Disk().Close(fd); status.Ok()) status = closed;
    if (!status.Ok()) (void)Disk().Remove(name);
  }
  return status;
}

}  // namespace

Status Create_Spool_File(const std::string& name, std::string_view content) {
  Spool_Register& spools = Register();
  {
    std::lock_guard<std::mutex> hold(spools.lock);
    if (spools.closed) return Status::Failure(ECANCELED, "the printer is stopping");
  }
  struct stat there {};
  // lstat also sees a link that leads nowhere, and the early answer spares writing the content for
  // a name that is taken.
  if (::lstat(name.c_str(), &there) == 0) return Status::From_Errno(EEXIST);
  File_Identity identity;
  const Status written = Write_New(name, content, identity);
  if (!written.Ok()) return written;
  std::lock_guard<std::mutex> hold(spools.lock);
  spools.files[name] = identity;
  return written;
}

namespace {

// Removes `name` if it still leads to `identity`. Under the register's lock.
void Remove_If_Same(const std::string& name, const File_Identity& identity) {
  struct stat there {};
  // A link put at the name is left alone, since lstat reports the link itself and not its target.
  if (::lstat(name.c_str(), &there) != 0 || !S_ISREG(there.st_mode)) return;
  if (file_util::Identity_From(there) == identity) (void)Disk().Remove(name);
}

}  // namespace

void Remove_Spool_File(const std::string& name) {
  Spool_Register& spools = Register();
  std::lock_guard<std::mutex> hold(spools.lock);
  const auto spool = spools.files.find(name);
  if (spool == spools.files.end()) return;
  Remove_If_Same(spool->first, spool->second);
  spools.files.erase(spool);
  spools.results.erase(name);
}

void Name_Spool_Result(const std::string& name, std::string result) {
  Spool_Register& spools = Register();
  std::lock_guard<std::mutex> hold(spools.lock);
  if (spools.files.count(name) > 0) spools.results[name] = std::move(result);
}

std::optional<std::string> Spool_Result(const std::string& name) {
  Spool_Register& spools = Register();
  std::lock_guard<std::mutex> hold(spools.lock);
  const auto result = spools.results.find(name);
  if (result == spools.results.end()) return std::nullopt;
  return result->second;
}

Spool_Writer::~Spool_Writer() {
  if (!finished_) Remove();
}

Status Spool_Writer::Create(const std::string& name) {
  // Drops whatever this writer held before, finished or not. It must come before the lock is
  // taken, because Remove takes the same lock, which is not recursive.
  Remove();
  finished_ = false;
  size_ = 0;
  Spool_Register& spools = Register();
  // Held from the look at `closed` until the file is registered, so the final sweep runs either
  // before the file exists or once it can find it.
  std::lock_guard<std::mutex> hold(spools.lock);
  if (spools.closed) return Status::Failure(ECANCELED, "the printer is stopping");
  int fd = -1;
  if (Status opened =
          Disk().Open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, spool_bits, fd);
      !opened.Ok()) {
    return opened;
  }
  struct stat made {};
  if (::fstat(fd, &made) != 0) {
    const Status failed = Status::From_Errno(errno);
    (void)Disk().Close(fd);
    (void)Disk().Remove(name);
    return failed;
  }
  spools.files[name] = file_util::Identity_From(made);
  name_ = name;
  fd_ = fd;
  return {};
}

Status Spool_Writer::Append(std::string_view bytes) {
  if (fd_ < 0) return Status::Failure(EBADF, "the spool file is not open");
  Status written = file_util::Write_All(fd_, bytes);
  // A failed write adds nothing, even if part of the bytes reached the file.
  if (written.Ok()) size_ += static_cast<std::int64_t>(bytes.size());
  return written;
}

Status Spool_Writer::Finish() {
  if (fd_ < 0) return Status::Failure(EBADF, "the spool file is not open");
  const Status closed = Disk().Close(fd_);
  fd_ = -1;
  if (!closed.Ok()) {
    Remove();
    return closed;
  }
  // From here the destructor leaves the file in place; `name_` is kept, so Remove can still take
  // it away.
  finished_ = true;
  return closed;
}

void Spool_Writer::Remove() {
  if (fd_ >= 0) (void)Disk().Close(fd_);
  fd_ = -1;
  if (!name_.empty()) Remove_Spool_File(name_);
  name_.clear();
  finished_ = false;
}

void Remove_All_Spool_Files() {
  Spool_Register& spools = Register();
  std::lock_guard<std::mutex> hold(spools.lock);
  spools.closed = true;
  for (const auto& [name, identity] : spools.files) Remove_If_Same(name, identity);
  spools.files.clear();
  spools.results.clear();
}

}  // namespace platform
