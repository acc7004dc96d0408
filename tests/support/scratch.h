// A scratch folder per test, and small file helpers for fixtures.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace testing_support {

// Creates a fresh folder and makes it the working directory; on destruction goes back to the
// folder it came from and removes the scratch folder with everything in it.
class Scratch_Dir {
 public:
  Scratch_Dir();
  ~Scratch_Dir();
  Scratch_Dir(const Scratch_Dir&) = delete;
  Scratch_Dir& operator=(const Scratch_Dir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Writes `content` to `path` (relative to the working directory), replacing what was there.
void Write_File(const std::string& path, const std::string& content);
// The content of `path`, or nothing when the file does not exist.
std::optional<std::string> Read_File(const std::string& path);
bool File_Exists(const std::string& path);

// Every regular file of `dir` (not in sub-folders) with its content.
std::map<std::string, std::string> Files_In(const std::string& dir);

// Shows bytes readably in failure messages: control and high bytes as \xNN, line feeds as \n.
std::string Visible(const std::string& bytes);

}  // namespace testing_support
