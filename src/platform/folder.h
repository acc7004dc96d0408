// The folder the program works in: changing to it, and the lock that the data-file sequences of
// every netprinter process on it take their turns by.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Makes `dir` the working directory. Returns false, with errno telling why, if it can't.
bool Change_Directory(const std::string& dir);

// Holds an exclusive lock on the working folder while it lives, so that the data-file sequences
// of every netprinter process in the folder run one at a time. The lock is an flock on the folder
// itself, which leaves no file behind; the folder must therefore be readable. The first hold in a
// process also removes the temporary files that rewrites of `data_files` in this folder left
// behind when their process died: while the lock is held nobody can be writing one. (A data file
// that is a link into another folder has its temporaries there, under that folder's lock; they
// are left alone.) Ends the process with a message when the folder cannot be locked.
class Folder_Lock {
 public:
  explicit Folder_Lock(const std::vector<std::string>& data_files);
  ~Folder_Lock();
  Folder_Lock(const Folder_Lock&) = delete;
  Folder_Lock& operator=(const Folder_Lock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace platform
