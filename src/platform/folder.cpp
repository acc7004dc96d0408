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
    const std::string target = file_util::Rewrite_Target(data_file);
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

// Notes in the folder's record that this process holds its lock, and what for: one write of a
// line padded to a fixed size, over whatever an earlier holder left. The record stays when the
// lock goes; a waiter trusts it only while its process holds the lock. A record that cannot be
// written (a folder one may only read, a record of another user's) is left as it is: the waiter
// then names the holder from the system's own table of locks alone.
void Write_Holder_Record(int folder, std::string_view activity) {
  const int fd =
      ::openat(folder, lock_holder_record,
               O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    constexpr std::size_t record_size = 64;
    std::string record = std::to_string(::getpid()) + " " + std::string(activity);
    record.resize(record_size - 1, ' ');
    record += '\n';
    (void)::pwrite(fd, record.data(), record.size(), 0);
  }
  ::close(fd);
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

// The line a waiting process shows: who holds `folder`, and what for when its record says.
std::string Holder_Line(int fd, const std::string& folder) {
  struct stat status {};
  const long holder = ::fstat(fd, &status) == 0 ? Lock_Holder(status) : 0;
  std::string line = "netprinter: waiting for the lock of " + folder + ", held by ";
  if (holder == 0) return line + "another process";
  line += "process " + std::to_string(holder);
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
    if (!activity.empty()) line += " (" + activity + ")";
  }
  return line;
}

// Takes the flock on `fd`, trying without blocking so that a wait of more than a second can be
// shown, and that an end of the process cuts the wait short. False, with errno telling why (EINTR
// for the end), when the folder cannot be locked.
bool Take(int fd, const std::string& folder) {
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

Folder_Lock::Folder_Lock(const std::vector<std::string>& data_files, std::string_view activity) {
  const std::string here = Working_Folder();
  const std::vector<Placed_File> placed = Place(data_files, here);
  std::vector<std::string> folders{here};
  for (const Placed_File& file : placed) folders.push_back(file.folder);
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());

  for (const std::string& folder : folders) {
    const bool working = folder == here;
    const int fd = ::open(working ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || !Take(fd, folder)) {
      if (fd >= 0) file_util::Close_Keeping_Errno(fd);
      // An end of the process fails the whole hold, whichever folder it was waiting for.
      if (!working && errno != EINTR) continue;
      status_ = Status::From_Errno(errno);
      Release();  // a hold that failed holds nothing
      return;
    }
    fds_.push_back(fd);
    Write_Holder_Record(fd, activity);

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

void Folder_Lock::Release() {
  for (auto fd = fds_.rbegin(); fd != fds_.rend(); ++fd) ::close(*fd);
  fds_.clear();
  std::erase(held_here, this);
}

void Release_Folder_Locks_Of_This_Thread() {
  while (!held_here.empty()) held_here.back()->Release();
}

}  // namespace platform
