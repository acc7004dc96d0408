// Changes to files of the working folder, learnt from the kernel (inotify) instead of a look at
// each file at each use. The kernel queues the news of a change while the call that makes it
// runs, whichever process makes it, so a look at the queue sees every change that has completed
// before it: one system call, however many files are asked about.
//
// The watch tells nothing (and its users look at the files themselves) where the kernel cannot
// tell all: no inotify, a file system that other machines may change behind it (only local file
// systems are watched), the working folder no longer the one watched, or a file that may change
// under another name (a symbolic link, a second hard link, a mount over it). When the kernel's
// queue overflows, every file counts as changed.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {

class Folder_Watch {
 public:
  // Watches the working folder as it is now; `names` are the files of it that are asked about.
  explicit Folder_Watch(std::vector<std::string> names);
  ~Folder_Watch();
  Folder_Watch(const Folder_Watch&) = delete;
  Folder_Watch& operator=(const Folder_Watch&) = delete;

  // How many changes have been seen so far to the file `names[index]`, every change completed
  // before the call included; it moves with each one (the contents, the file replaced, removed
  // or made, its times or permissions). Nothing when the watch cannot tell now. Any thread.
  std::optional<std::uint64_t> Changes(std::size_t index);
  // The same for every name at once, with one look at the queue.
  std::vector<std::optional<std::uint64_t>> All_Changes();

  // Whether what is read of `names[index]` now may be kept until its count moves: it is a
  // regular file of the watched folder with no other name, or it is not there.
  bool Watchable(std::size_t index) const;

 private:
  bool Look();  // takes in what the kernel queued; whether the watch tells now

  const std::vector<std::string> names_;
  mutable std::mutex lock_;
  int fd_ = -1;
  File_Identity folder_;
  std::vector<std::uint64_t> counts_;
};

}  // namespace platform
