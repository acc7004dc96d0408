// The job log's file: a log that lines are only ever appended to, opened once, never truncated
// or rewritten. Each line goes out in one write, so the lines of several processes sharing the log
// never mix.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class Append_Log {
 public:
  Append_Log() = default;
  ~Append_Log();
  Append_Log(const Append_Log&) = delete;
  Append_Log& operator=(const Append_Log&) = delete;

  // Opens (or creates) `path`, which must be a regular file. False, with errno telling why (EINVAL
  // for something that is not a regular file), when it can't.
  bool Open(const std::string& path);
  bool Is_Open() const { return fd_ >= 0; }
  void Close();
  // Appends `line` (which carries its line end). False, with errno telling why, on failure.
  bool Write(std::string_view line);

 private:
  int fd_ = -1;
};

}  // namespace platform
