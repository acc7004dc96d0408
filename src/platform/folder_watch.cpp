#include "platform/folder_watch.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// What the kernel is told about: every way a file of the folder changes, and the folder's end.
// Opens and closes are left out: a file written and closed again tells its change by the write.
constexpr std::uint32_t watched_events = IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_ONLYDIR;

// File systems that no other machine changes behind the kernel's back: all their changes are
// made through this kernel, which tells each one.
bool Local_File_System(const char* path) {
  struct statfs about {};
  if (::statfs(path, &about) != 0) return false;
  switch (static_cast<unsigned long>(about.f_type)) {
    case EXT4_SUPER_MAGIC:  // and ext2, ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC: return true;
    default: return false;
  }
}

std::optional<File_Identity> Identity_Of_Working_Folder() {
  struct stat status {};
  if (::fstatat(AT_FDCWD, "", &status, AT_EMPTY_PATH) != 0) return std::nullopt;
  return File_Identity{status.st_dev, status.st_ino};
}

}  // namespace

Folder_Watch::Folder_Watch(std::vector<std::string> names)
    : names_(std::move(names)), counts_(names_.size(), 0) {}

Folder_Watch::~Folder_Watch() {
  if (fd_ >= 0) ::close(fd_);
}

bool Folder_Watch::Look() {
  const std::optional<File_Identity> here = Identity_Of_Working_Folder();
  if (!here) return false;
  if (fd_ < 0 || *here != folder_) {
    // Another folder (or the first look): watched from now on, every file taken as changed.
    for (std::uint64_t& count : counts_) ++count;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!Local_File_System(".")) return false;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    // The folder looked at after the watch is set, so that the watch is known to be on it.
    if (::inotify_add_watch(fd, ".", watched_events) < 0 || Identity_Of_Working_Folder() != here) {
      ::close(fd);
      return false;
    }
    fd_ = fd;
    folder_ = *here;
    return true;
  }
  alignas(struct inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    if (got <= 0) {
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      if (event->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT)) {
        // Changes went untold, or the folder is gone: every file is taken as changed, and a
        // folder that is gone is watched no more.
        for (std::uint64_t& count : counts_) ++count;
        if (!(event->mask & IN_Q_OVERFLOW)) {
          ::close(fd_);
          fd_ = -1;
          return false;
        }
        continue;
      }
      if (event->len == 0) continue;
      const std::string_view name(event->name, ::strnlen(event->name, event->len));
      for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) ++counts_[i];
      }
    }
  }
}

std::optional<std::uint64_t> Folder_Watch::Changes(std::size_t index) {
  const int error = errno;
  std::lock_guard<std::mutex> hold(lock_);
  const bool tells = Look();
  errno = error;
  if (!tells) return std::nullopt;
  return counts_[index];
}

std::vector<std::optional<std::uint64_t>> Folder_Watch::All_Changes() {
  const int error = errno;
  std::lock_guard<std::mutex> hold(lock_);
  const bool tells = Look();
  errno = error;
  std::vector<std::optional<std::uint64_t>> all(names_.size());
  if (tells) all.assign(counts_.begin(), counts_.end());
  return all;
}

bool Folder_Watch::Watchable(std::size_t index) const {
  const int error = errno;
  struct stat status {};
  const bool there = ::lstat(names_[index].c_str(), &status) == 0;
  const bool missing = !there && errno == ENOENT;
  errno = error;
  if (missing) return true;
  std::lock_guard<std::mutex> hold(lock_);
  // A link, a second name or a mount would let the file change where no watch of this folder
  // sees it.
  return there && S_ISREG(status.st_mode) && status.st_nlink == 1 &&
         status.st_dev == folder_.device;
}

}  // namespace platform
