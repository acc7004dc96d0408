/*
 * Writes whole buffers, names and creates temporary files beside their target, and resolves
 * symbolic links one step at a time. Follow_Links has Check_Link judge a link before reading where
 * it leads; Rewrite_Target builds on that to pick the file a rewrite replaces, and Open_Temporary
 * creates the new file in the same folder. Writes and the opening of temporary files go through
 * Disk(), while stat, lstat and readlink ask the system directly.
 */
#include "platform/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/file_system.h"

namespace platform::file_util {
namespace {

constexpr std::string_view temporary_tag = ".netprinter-";
constexpr std::string_view temporary_end = ".tmp";

// One counter for the whole process: the atomic increment gives each attempt its own number, and
// the pid in the stem keeps running processes apart.
std::atomic<unsigned> temporary_serial{0};

bool All_Digits(std::string_view part) {
  // all_of is true for an empty range, so a missing number has to be ruled out first.
  return !part.empty() &&
         std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Status Write_All(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t written = 0;
    if (Status status = Disk().Write(fd, bytes, written); !status.Ok()) return status;
    // If 4 of 10 bytes went in, the next round offers the remaining 6.
    bytes.remove_prefix(written);
  }
  return Status();
}

void Close_Keeping_Errno(int fd) {
  const int error = errno;
  ::close(fd);
  errno = error;
}

Status Check_Regular(int fd, struct stat& status) {
  if (::fstat(fd, &status) != 0) {
    // Built before the close, which may change errno.
    const Status failed = Status::From_Errno(errno);
    ::close(fd);
    return failed;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return Not_Regular();
  }
  return Status();
}

bool Identity_Of(const std::string& path, File_Identity& identity) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  identity = Identity_From(status);
  return true;
}

std::string Folder_Of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/a/b" gives "/a", but "/a" must give "/", since cutting at position 0 would leave an empty
  // folder.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Name_Of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Status Check_Link(const std::string& name, uid_t link_owner, const struct stat* folder) {
  if (link_owner == ::geteuid() || link_owner == 0) return Status();
  // Without a description of the folder, only links of this user or of root pass.
  if (folder != nullptr && folder->st_uid == link_owner) return Status();
  return Status::Failure(untrusted_link_error, name + " is a link made by uid " +
                                                   std::to_string(link_owner) + ", not followed");
}

Status Rewrite_Target(const std::string& path, std::string& target) {
  if (Status followed = Follow_Links(path, target); !followed.Ok()) return followed;
  // A link that leads nowhere is left as the target: the rename then puts the new file in its
  // place, as for a file that was missing.
  struct stat status {};
  if (target != path && ::lstat(target.c_str(), &status) != 0 && errno == ENOENT) target = path;
  return Status();
}

std::string Temporary_Stem(const std::string& target) {
  return Folder_Of(target) + "/" + Name_Of(target) + std::string(temporary_tag) +
         std::to_string(::getpid()) + "-";
}

bool Is_Temporary_Of(std::string_view entry, std::string_view name) {
  if (!entry.starts_with(name)) return false;
  entry.remove_prefix(name.size());
  if (!entry.starts_with(temporary_tag) || !entry.ends_with(temporary_end)) return false;
  entry.remove_prefix(temporary_tag.size());
  entry.remove_suffix(temporary_end.size());
  // For the name "list", the entry "list.netprinter-12-3.tmp" is down to "12-3" here. A further
  // dash, as in "12-3-4", leaves "3-4" as the second part, which is refused.
  const std::size_t dash = entry.find('-');
  return dash != std::string_view::npos && All_Digits(entry.substr(0, dash)) &&
         All_Digits(entry.substr(dash + 1));
}

Status Open_Temporary(const std::string& target, mode_t bits, std::string& temp, int& fd) {
  const std::string stem = Temporary_Stem(target);
  Status status;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = stem + std::to_string(temporary_serial++) + ".tmp";
    // O_EXCL refuses any name already taken, even by a link, so a leftover file is never opened or
    // overwritten.
    status = Disk().Open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits, fd);
    // Only a taken name is worth another number; after 100 of them the caller gets EEXIST.
    if (status.Error() != EEXIST) break;
  }
  // An empty name tells Rewrite that there is no temporary file to remove.
  if (!status.Ok()) temp.clear();
  return status;
}

}  // namespace platform::file_util

namespace platform {

Status Follow_Links(const std::string& path, std::string& target) {
  const int error = errno;
  target = path;
  // As many links as the system itself follows for one name before it gives up with ELOOP.
  for (int links = 0; links <= 40; ++links) {
    struct stat link {};
    // A missing name ends the walk with success too, so a new file can be created where a link
    // leads.
    if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      errno = error;
      return Status();
    }
    const std::string folder = file_util::Folder_Of(target);
    struct stat holder {};
    const bool looked = ::stat(folder.c_str(), &holder) == 0;
    if (Status checked = file_util::Check_Link(target, link.st_uid, looked ? &holder : nullptr);
        !checked.Ok()) {
      errno = error;
      return checked;
    }
    char leads_to[PATH_MAX];
    const ssize_t length = ::readlink(target.c_str(), leads_to, sizeof leads_to);
    // readlink cuts a long result without an error, so a full buffer may hold only part of the
    // path.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof leads_to) {
      // Gone or changed since the look: what stands there now is opened without following it.
      errno = error;
      return Status();
    }
    // readlink adds no terminating zero, hence the length. From "/d/a", a link to "b" leads to
    // "/d/b", and one to "/e" leads to "/e".
    const std::string next(leads_to, static_cast<std::size_t>(length));
    // A relative link leads from the folder it stands in.
    target = next.starts_with('/') || folder == "." ? next : folder + "/" + next;
  }
  errno = error;
  return Status::From_Errno(ELOOP);
}

}  // namespace platform
