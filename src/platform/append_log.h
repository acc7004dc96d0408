// The job log's file: a log that lines are only ever appended to, never truncated or rewritten
// (a line that could not go in whole is taken back). Each line goes out in one write, so the
// lines of several processes sharing the log never mix. The file stays open between lines; the
// caller asks Moved() before a line to find a log that was renamed or removed (rotated) and
// opens it again by its name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform {

class Append_Log {
 public:
  Append_Log() = default;
  ~Append_Log();
  Append_Log(const Append_Log&) = delete;
  Append_Log& operator=(const Append_Log&) = delete;

  // Opens (or creates) `path` for appending. It must be a regular file that `path` names itself,
  // not through a symbolic link at its last component, and none of `protected_files` (compared
  // by identity, through their links); a failure says why it can't or may not be the log.
  Status Open(const std::string& path, const std::vector<std::string>& protected_files);
  bool Is_Open() const { return fd_ >= 0; }
  void Close();

  // True when the log's name no longer names the open file: it was renamed, removed, or another
  // file was put in its place. One lstat.
  bool Moved() const;
  // True when `path` (through its links) names the open file.
  bool Is_File(const std::string& path) const;

  // Appends `line` (which carries its line end) in one write. When the file cannot take the
  // whole line (a full disk, a size limit), what went in is cut off again, so that the log ends
  // in a whole line and the next writer starts a line of its own.
  Status Write(std::string_view line);

 private:
  int fd_ = -1;
  std::string path_;
  File_Identity identity_;
};

// True when the folder part of `path` is the working directory (the data folder).
bool In_Working_Folder(const std::string& path);

}  // namespace platform
