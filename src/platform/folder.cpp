#include "platform/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/console_io.h"
#include "platform/ending.h"
#include "platform/file_util.h"

namespace platform {
namespace {

std::mutex cleaned_lock;
std::set<std::string> cleaned_folders;  // folders whose stale temporaries this process removed
thread_local std::vector<Folder_Lock*> held_here;  // the locks this thread holds

// The working folder as an absolute path, or "." when it has none (it was removed).
std::string Working_Folder() {
  char here[PATH_MAX];
  return ::getcwd(here, sizeof here) ? std::string(here) : std::string(".");
}

// The folder `path` names, made absolute, or empty when it cannot be resolved.
std::string Resolved_Folder(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Where each data file really lives: its folder (resolved) and the name a rewrite replaces there.
struct Placed_File {
  std::string folder;
  std::string name;
};

std::vector<Placed_File> Place(const std::vector<std::string>& data_files,
                               const std::string& here) {
  std::vector<Placed_File> placed;
  for (const std::string& data_file : data_files) {
    // A link that someone else made leads to no folder of ours: it is refused where the file is
    // opened, and its folder is neither locked nor written in.
    std::string target;
    if (!file_util::Rewrite_Target(data_file, target).Ok()) continue;
    std::string folder = file_util::Folder_Of(target);
    folder = folder == "." ? here : Resolved_Folder(folder);
    if (!folder.empty()) placed.push_back({folder, file_util::Name_Of(target)});
  }
  return placed;
}

// Removes the temporary files that rewrites of `names` left behind in the locked folder `fd`.
void Remove_Stale_Temporaries(int fd, const std::vector<std::string>& names) {
  const int listing = ::dup(fd);
  DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
  if (!dir) {
    if (listing >= 0) ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    for (const std::string& name : names) {
      if (file_util::Is_Temporary_Of(entry->d_name, name)) {
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
        break;
      }
    }
  }
  ::closedir(dir);
}

// Whether the open `fd` may be written as the folder's record: a regular file with one link,
// no set-id or execute bit, that is none of the data files. Anything else there (a hard link to
// a data file that someone put in the record's place, say) is another file, never written.
bool Is_Own_Record(int fd, const std::vector<Placed_File>& data_files) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
      (status.st_mode & 07111) != 0) {
    return false;
  }
  for (const Placed_File& file : data_files) {
    File_Identity data;
    if (file_util::Identity_Of(file.folder + "/" + file.name, data) &&
        data == file_util::Identity_From(status)) {
      return false;
    }
  }
  return true;
}

// Notes in the folder's record that this process holds its lock, and what for: one write of a
// line padded to a fixed size, over whatever an earlier holder left. The record stays when the
// lock goes; a waiter trusts it only while its process holds the lock. A record that cannot be
// written (a folder one may only read, a record of another user's) is left as it is: the waiter
// then names the holder from the system's own table of locks alone. What is not a record of its
// own (Is_Own_Record), or a link of this user's, root's or the folder owner's, is replaced by a
// new record, made exclusively, before it is written; a link that someone else made there is
// refused, and nothing it leads to is opened.
Status Write_Holder_Record(int folder, std::string_view activity,
                           const std::vector<Placed_File>& data_files) {
  constexpr int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(folder, lock_holder_record, flags);
  int why = fd < 0 ? errno : 0;
  if (fd >= 0 && !Is_Own_Record(fd, data_files)) {
    ::close(fd);
    fd = -1;
    why = EEXIST;
  }
  if (fd < 0 && why != ENOENT) {
    struct stat there {};
    if (::fstatat(folder, lock_holder_record, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(there.st_mode)) {
      struct stat holder {};
      const bool looked = ::fstat(folder, &holder) == 0;
      if (Status checked =
              file_util::Check_Link(lock_holder_record, there.st_uid, looked ? &holder : nullptr);
          !checked.Ok()) {
        return checked;
      }
    }
    // Replaced only when it could not be written for what it is, not for want of rights.
    if (why == EACCES || why == EPERM || why == EROFS) return Status();
    if (::unlinkat(folder, lock_holder_record, 0) != 0 && errno != ENOENT) return Status();
  }
  if (fd < 0) fd = ::openat(folder, lock_holder_record, flags | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return Status();
  constexpr std::size_t record_size = 64;
  std::string record = std::to_string(::getpid()) + " " + std::string(activity);
  record.resize(record_size - 1, ' ');
  record += '\n';
  (void)::pwrite(fd, record.data(), record.size(), 0);
  ::close(fd);
  return Status();
}

// The process that holds the flock on the folder `status` describes, from /proc/locks; 0 when
// none is listed.
long Lock_Holder(const struct stat& status) {
  std::ifstream locks("/proc/locks");
  char device[32];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", ::major(status.st_dev),
                ::minor(status.st_dev), static_cast<unsigned long long>(status.st_ino));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, pid, where;
    fields >> number >> kind;
    if (kind != "FLOCK") continue;  // a waiter's line has "->" here
    fields >> advisory >> access >> pid >> where;
    if (where == device) return std::strtol(pid.c_str(), nullptr, 10);
  }
  return 0;
}

// What the holder `holder` of the locked folder `fd` says in its record that it does, or "".
std::string Holder_Activity(int fd, long holder) {
  std::string record;
  const int record_fd =
      ::openat(fd, lock_holder_record, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (record_fd >= 0) {
    char buffer[256];
    const ssize_t got = ::read(record_fd, buffer, sizeof buffer);
    if (got > 0) record.assign(buffer, static_cast<std::size_t>(got));
    ::close(record_fd);
  }
  const std::string prefix = std::to_string(holder) + " ";
  if (record.starts_with(prefix)) {
    std::string activity;
    for (char c : record.substr(prefix.size())) {
      if (c == '\n') break;
      activity += (c >= ' ' && c < 0x7f) ? c : '?';
    }
    while (!activity.empty() && activity.back() == ' ') activity.pop_back();
    return activity;
  }
  return "";
}

// The line a waiting process shows: who holds `folder`, and what for when its record says.
std::string Holder_Line(int fd, const std::string& folder) {
  struct stat status {};
  const long holder = ::fstat(fd, &status) == 0 ? Lock_Holder(status) : 0;
  std::string line = "netprinter: waiting for the lock of " + folder + ", held by ";
  if (holder == 0) return line + "another process";
  line += "process " + std::to_string(holder);
  const std::string activity = Holder_Activity(fd, holder);
  if (!activity.empty()) line += " (" + activity + ")";
  return line;
}

// Takes the flock on `fd`, trying without blocking so that a wait of more than a second can be
// shown, and that an end of the process cuts the wait short. False, with errno telling why (EINTR
// for the end, ETIMEDOUT for a deadline that passed), when the folder cannot be locked.
bool Take(int fd, const std::string& folder,
          const std::optional<std::chrono::steady_clock::time_point>& deadline) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  bool shown = false;
  // Holds are short (one read-modify-write), so the tries come quickly at first and then back
  // off, up to a few milliseconds apart.
  std::chrono::microseconds pause(50);
  for (;;) {
    if (!May_Wait()) {
      if (shown) Clear_Progress();
      errno = EINTR;
      return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    if (deadline && Clock::now() >= *deadline) {
      if (shown) Clear_Progress();
      errno = ETIMEDOUT;
      return false;
    }
    if (!shown && Clock::now() - start > std::chrono::seconds(1) && Error_Stream_Is_Terminal()) {
      Show_Progress(Holder_Line(fd, folder));
      shown = true;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
  if (shown) Clear_Progress();
  return true;
}

}  // namespace

Status Change_Directory(const std::string& dir) {
  return ::chdir(dir.c_str()) == 0 ? Status() : Status::From_Errno(errno);
}

Folder_Lock::Folder_Lock(const std::vector<std::string>& data_files, std::string_view activity,
                         std::optional<std::chrono::steady_clock::time_point> deadline) {
  const std::string here = Working_Folder();
  const std::vector<Placed_File> placed = Place(data_files, here);
  std::vector<std::string> folders{here};
  for (const Placed_File& file : placed) folders.push_back(file.folder);
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());

  for (const std::string& folder : folders) {
    const bool working = folder == here;
    const int fd = ::open(working ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || !Take(fd, folder, deadline)) {
      if (fd >= 0) file_util::Close_Keeping_Errno(fd);
      // An end of the process, or a deadline that passed, fails the whole hold, whichever folder
      // it was waiting for.
      if (!working && errno != ETIMEDOUT && errno != EINTR) continue;
      status_ = Status::From_Errno(errno);
      Release();  // a hold that failed holds nothing
      return;
    }
    fds_.push_back(fd);
    if (platform::Status written = Write_Holder_Record(fd, activity, placed); !written.Ok()) {
      status_ = written;
      Release();
      return;
    }

    std::lock_guard<std::mutex> hold(cleaned_lock);
    if (!cleaned_folders.insert(folder).second) continue;
    std::vector<std::string> names;  // what a rewrite in this folder is named after
    for (const Placed_File& file : placed) {
      if (file.folder == folder) names.push_back(file.name);
    }
    Remove_Stale_Temporaries(fd, names);
  }
  held_here.push_back(this);
}

Folder_Lock::~Folder_Lock() { Release(); }

std::optional<Folder_Holder> Folder_Lock_Holder() {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<Folder_Holder> holder;
  if (::fstat(fd, &status) == 0) {
    if (const long pid = Lock_Holder(status); pid != 0) {
      holder = Folder_Holder{pid, Holder_Activity(fd, pid)};
    }
  }
  ::close(fd);
  return holder;
}

void Folder_Lock::Release() {
  for (auto fd = fds_.rbegin(); fd != fds_.rend(); ++fd) ::close(*fd);
  fds_.clear();
  std::erase(held_here, this);
}

void Release_Folder_Locks_Of_This_Thread() {
  while (!held_here.empty()) held_here.back()->Release();
}

}  // namespace platform
