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
// The content of `path`, or nothing when the file does not exist.
std::optional<std::string> Read_File(const std::string& path);
bool File_Exists(const std::string& path);
// The inode number of `path`, which a rewrite by rename changes; 0 when there is no such file.
ino_t File_Inode(const std::string& path);
// The permission bits of `path` (mode & 07777); 0 when there is no such file.
mode_t Permission_Bits(const std::string& path);

// Every regular file of `dir` (not in sub-folders) with its content.
Files Files_In(const std::string& dir);

// Shows bytes readably in failure messages: control and high bytes as \xNN, line feeds as \n.
std::string Visible(const std::string& bytes);

}  // namespace testing_support
