// A scratch folder per test, and small file helpers for fixtures.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// File names with their contents.
using Files = std::map<std::string, std::string>;

// Creates a fresh folder below `base` (the temporary folder when empty or not a folder) and makes
// it the working directory; on destruction goes back to the folder it came from and removes the
// scratch folder with everything in it, unless Keep was called.
class Scratch_Dir {
 public:
  explicit Scratch_Dir(const std::string& base = "");
  ~Scratch_Dir();
  Scratch_Dir(const Scratch_Dir&) = delete;
  Scratch_Dir& operator=(const Scratch_Dir&) = delete;
  const std::string& path() const { return path_; }
  // Leaves the folder in place, for a person to look into after a failure.
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  std::string previous_;
  bool keep_ = false;
};

// Writes `content` to `path` (relative to the working directory), replacing what was there.
// Throws std::runtime_error when it cannot.
void Write_File(const std::string& path, std::string_view content);
// Writes each of `files`, in the folder `dir` when one is given.
void Write_Files(const Files& files, const std::string& dir = "");
// Writes the data file `name` in `dir` as another process would: whole, in one rename. Throws
// std::runtime_error when it cannot.
void Replace_File(const std::string& dir, const std::string& name, const std::string& content);
// The content of `path`, or nothing when the file does not exist.
std::optional<std::string> Read_File(const std::string& path);
bool File_Exists(const std::string& path);
// The inode number of `path`, which a rewrite by rename changes; 0 when there is no such file.
ino_t File_Inode(const std::string& path);
// The permission bits of `path` (mode & 07777); 0 when there is no such file.
mode_t Permission_Bits(const std::string& path);

// Holds the lock that netprinter takes on its data folder (an exclusive flock on the folder
// itself), as another program would, from construction until Release or destruction.
class Folder_Lock_Held {
 public:
  explicit Folder_Lock_Held(const std::string& dir);
  ~Folder_Lock_Held() { Release(); }
  Folder_Lock_Held(const Folder_Lock_Held&) = delete;
  Folder_Lock_Held& operator=(const Folder_Lock_Held&) = delete;
  bool Locked() const { return locked_; }
  void Release();

 private:
  int fd_ = -1;
  bool locked_ = false;
};

// A small disk for the tests of a full one: a tmpfs of `size` (e.g. "64k") mounted over `dir` in
// a mount namespace of this process's own (only the superuser may), made the working directory,
// and unmounted again at the end. When it cannot be made, Why_Not() says why, for the skip.
class Small_Disk {
 public:
  Small_Disk(const std::string& dir, const std::string& size);
  ~Small_Disk();
  Small_Disk(const Small_Disk&) = delete;
  Small_Disk& operator=(const Small_Disk&) = delete;
  const std::string& Why_Not() const { return why_not_; }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string why_not_;
};

// Every regular file of `dir` (not in sub-folders) with its content, but for the record of who
// holds the folder's lock (".netprinter.lock"), which the program keeps there once made, and the
// job table ("jobs.json"), whose times and process ids differ from run to run.
Files Files_In(const std::string& dir);

// Shows bytes readably in failure messages: control and high bytes as \xNN, line feeds as \n.
std::string Visible(const std::string& bytes);

}  // namespace testing_support
