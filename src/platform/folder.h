// The folder the program works in: changing to it, and the lock that the data-file sequences of
// every netprinter process on it take their turns by.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

// Makes `dir` the working directory.
Status Change_Directory(const std::string& dir);

// The name of the record, in each locked folder, of which process holds its lock and what for.
inline constexpr const char* lock_holder_record = ".netprinter.lock";

// Holds an exclusive lock on every folder where one of `data_files` really lives while it lives:
// the working folder, and the folder of each data file that is a symbolic link into another one.
// The folders are locked in one fixed order (by their resolved paths), so two processes never
// deadlock, and the lock is meant to be held across one read-modify-write of the data files only.
//
// Each lock is an flock on the folder itself: no lock file that a neighbour could remove or
// replace, and nothing to create in a folder one may only read. The holder writes its process id
// and `activity` into the folder's record (lock_holder_record), as far as it may, so that a
// process that has waited more than a second can say on a terminal who holds the folder; the
// line is cleared when the lock comes. The record stays in the folder when the lock goes, and is
// believed only while the process it names holds the lock (the system's table of locks says who
// does). The record is only ever a regular file of one link that is none of the data files: any
// other file found under its name is replaced by a new one first, and a symbolic link there that
// someone else made (see Follow_Links) fails the lock, with nothing held, as the folder's data
// files would be refused. A data file that is such a link locks no other folder.
//
// The first lock of each folder in a process also removes the temporary files that rewrites of
// `data_files` left there when their process died: while the lock is held nobody can be writing
// one, since every rewrite holds the lock of the folder it writes in. When the working folder
// cannot be locked, Status() says why (and nothing is held); another folder that cannot be
// opened is left unlocked (nothing of ours can be rewritten there either).
//
// Given a deadline, it waits no longer: when a folder is still held by then, nothing is held and
// Status() is ETIMEDOUT (for a request from the network, which is answered busy instead).
//
// The wait for a lock that another process holds gives up once the process is asked to end
// (platform/ending.h): Status() is then EINTR, and nothing is held.
class Folder_Lock {
 public:
  Folder_Lock(const std::vector<std::string>& data_files, std::string_view activity,
              std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  ~Folder_Lock();
  Folder_Lock(const Folder_Lock&) = delete;
  Folder_Lock& operator=(const Folder_Lock&) = delete;

  const platform::Status& Status() const { return status_; }

 private:
  friend void Release_Folder_Locks_Of_This_Thread();
  void Release();

  platform::Status status_;
  std::vector<int> fds_;  // the locked folders
};

// Who holds the lock of the working folder now, as the system's table of locks and the lock
// record tell it: the process and, when its record says, what it does ("" when it does not). Only
// looks: takes no lock, so a view may ask at any time.
struct Folder_Holder {
  long pid = 0;
  std::string activity;
};
std::optional<Folder_Holder> Folder_Lock_Holder();

// Lets go every Folder_Lock that the calling thread holds, for a thread that parks: its holds
// never end by themselves.
void Release_Folder_Locks_Of_This_Thread();

}  // namespace platform
