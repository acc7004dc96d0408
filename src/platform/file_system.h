// The calls by which the program opens, reads and changes files on disk: opening, reading,
// creating, writing, flushing, cutting back, closing, linking, renaming and removing. Everything
// that reads or writes a text, a data file, a result file or the job log goes through the file
// system in use, so that a test can put one in its place that fails a chosen call (EIO on a read,
// ENOSPC on a write, EIO on fsync or rename, a short write) and show what the program then does,
// without root and without a real full disk.
//
// File_System itself is the real one; a file system of a test derives from it and overrides the
// calls it fails, handing the others on.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

class File_System {
 public:
  virtual ~File_System() = default;

  // open(2); `fd` is the new descriptor when it succeeds.
  virtual Status Open(const std::string& path, int flags, mode_t mode, int& fd);
  // One read(2), retried when a signal cuts it short: `got` is how much came, 0 at the end.
  virtual Status Read(int fd, void* buffer, std::size_t size, std::size_t& got);
  // One write(2): `written` is how much went in, which may be less than asked.
  virtual Status Write(int fd, std::string_view bytes, std::size_t& written);
  virtual Status Sync(int fd);
  virtual Status Truncate(int fd, off_t length);
  virtual Status Close(int fd);
  virtual Status Link(const std::string& from, const std::string& to);
  virtual Status Rename(const std::string& from, const std::string& to);
  virtual Status Remove(const std::string& path);
};

// The file system in use: the real one, unless another was put in its place.
File_System& Disk();

// Puts `replacement` in place of the file system in use (nullptr: the real one again) and gives
// the one that was in use. The caller keeps `replacement` alive while it is in use.
File_System* Use_File_System(File_System* replacement);

}  // namespace platform
