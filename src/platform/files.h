// Files as the rest of the program reads and writes them: the texts it prints, the data files it
// reads, their atomic rewrites, the registry's append and the creation of a missing file. Result
// files (result_file.h), the job log (append_log.h) and the folder (folder.h) have files of their
// own. Nothing outside this folder opens a file.
//
// Every open is non-blocking and every file read must be a regular file, so a FIFO or a device
// put where a file should be is refused instead of holding the printer for ever.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

// Which file a descriptor or a path reached, to tell whether two names are one file.
struct File_Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const File_Identity&) const = default;
};

// What an open reports for a file that is there but is not a regular file (a FIFO, a device, a
// folder): EINVAL, "not a regular file".
inline Status Not_Regular() { return Status::Failure(EINVAL, "not a regular file"); }
inline bool Is_Not_Regular(const Status& status) { return status.Error() == EINVAL; }

// A symbolic link is followed only when it belongs to this process's user, to root or to the
// owner of the folder it stands in, as Linux's protected_symlinks has it for sticky folders: in a
// folder that other users may write in, a link one of them planted under a data file's name
// could lead to any file this process may read or write. Follow_Links gives where `path` leads
// through the links of its last component, each one checked (`path` itself when it is no link;
// the missing file a link leads to when it leads nowhere), or the refusal of the first link that
// someone else made: "NAME is a link made by uid N, not followed", with the error
// untrusted_link_error (Is_Untrusted_Link). Every open of a text or a data file here goes through
// it (Reader, Rewrite, Append_Whole; the folder lock's record and the job log likewise), and then
// opens what it gave without following a link, so a link put there in between is never followed
// either.
inline constexpr int untrusted_link_error = ENOLINK;
inline bool Is_Untrusted_Link(const Status& status) {
  return status.Error() == untrusted_link_error;
}
Status Follow_Links(const std::string& path, std::string& target);

// A regular file open for reading, read in blocks or a byte at a time through a fixed buffer.
class Reader {
 public:
  Reader() = default;
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Opens `path` in `mode` ("r" reads; "r+" must also be able to write, though nothing is
  // written): a regular file, or Not_Regular; through the links Follow_Links follows, or its
  // refusal.
  Status Open(const std::string& path, const char* mode);

  // Reads up to `size` bytes into `buffer`; 0 at the end, or after a read error (Failed()).
  std::size_t Read(void* buffer, std::size_t size);

  // The next byte (0 to 255), or -1 at the end. Reads ahead in blocks.
  int Next_Byte() {
    if (next_ == filled_ && !Refill()) return -1;
    return buffer_[next_++];
  }

  // True when a read failed: what was read is not the whole file. Read_Failure says why.
  bool Failed() const { return failed_; }
  Status Read_Failure() const { return Status::From_Errno(read_error_); }

  // The open descriptor, for a library that reads the file itself (by /proc/self/fd): it reads
  // the file this Reader checked, whatever its name leads to now. -1 when not open.
  int Descriptor() const { return fd_; }

  File_Identity Identity() const { return identity_; }
  uid_t Owner() const { return owner_; }
  mode_t Permission_Bits() const { return permission_bits_; }
  std::int64_t Size() const { return size_; }  // when it was opened

 private:
  bool Refill();

  int fd_ = -1;
  bool failed_ = false;
  int read_error_ = 0;
  File_Identity identity_;
  uid_t owner_ = 0;
  mode_t permission_bits_ = 0;
  std::int64_t size_ = 0;
  unsigned char buffer_[4096];
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
};

// Opens `path` as a text to print: a regular file that opens for reading and writing (mode "r+").
// A device or a pipe has no end to count and print.
Status Open_Text_To_Print(Reader& text, const std::string& path);

// True when `path` opens as a text to print; the file is closed again at once.
bool Is_Text_To_Print(const std::string& path);

// Reads the whole of the regular file `path`, opened in `mode` as Reader::Open does. A read
// error fails too, and leaves `content` empty: a list cut short must never be taken for the whole
// list and written back.
Status Read_Whole_File(const std::string& path, const char* mode, std::string& content);

// Which version of a file a path leads to: a rewrite (a new file renamed over the old) or any
// write changes it. All zero when nothing is there.
struct File_Version {
  File_Identity identity;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const File_Version&) const = default;
};
File_Version Version_Of(const std::string& path);
// Whether the file of `version` has been left alone longer than any file system's clock tick, so
// that any later change shows in its version. What is read of a file changed just before may not
// be kept by that version: a second change within the same tick (a rewrite in place of the same
// size) would keep it.
bool Left_Alone(const File_Version& version);

// Whether this process may write `path` (a file; or a folder, to create files in) as far as the
// permissions say for its effective user: Status() when it may, else why not (ENOENT when nothing
// is there).
Status Writable(const std::string& path);

// What stands at `path`: a regular file (or a link to one), a symbolic link that leads nowhere,
// or something else (a folder, a FIFO, a device; or nothing at all).
enum class File_Kind { regular, dangling_link, other };
File_Kind Kind_Of(const std::string& path);

// A rewrite of the file at `path` that an abrupt end at any moment leaves either old or new,
// whole: the content goes to a temporary file beside the file ("<name>.netprinter-<pid>-<n>.tmp"),
// is flushed to disk and renamed over it. The new file keeps the old one's read and write bits,
// access control list and extended attributes and, as far as the system lets it, its owner and
// group, but never a set-user-ID, set-group-ID or execute bit: a data file is never a program.
// A symbolic link is rewritten at its target and stays a link, when Follow_Links follows it; a
// link that someone else made is refused as a file that cannot be opened. When the rewrite cannot
// be made, the old file stays untouched, the temporary file is removed and Commit (or Prepare) says
// why ("cannot rewrite NAME: REASON"); the caller decides what that means. A rewrite that is
// abandoned before its commit (the destructor) leaves the old file as it was.
//
// Prepare and Commit are two steps so that several files can be rewritten together: prepare
// each (the content is on disk, which is where a full disk shows), then commit each (a rename).
class Rewrite {
 public:
  explicit Rewrite(const std::string& path);
  ~Rewrite();  // removes the temporary file of a rewrite that was not committed
  Rewrite(const Rewrite&) = delete;
  Rewrite& operator=(const Rewrite&) = delete;

  void Write(std::string_view bytes);  // buffered; large blocks go straight through; a failure
                                       // is kept for Prepare and Commit
  Status Prepare();                    // the content flushed to disk with the old file's rights
  Status Commit();                     // prepares if that was not done, then renames

  // True when the rewrite failed because its temporary file could not be created at all, for a
  // reason other than a lack of space: the file cannot be opened for writing, as it were.
  bool Could_Not_Open() const { return could_not_open_; }

 private:
  void Flush();
  Status Fail(const Status& status);  // keeps the first failure and clears the temporary away

  std::string path_;    // as the caller named it, for messages
  std::string target_;  // the file that is replaced: `path_`, or where its link points
  std::string temp_;
  int fd_ = -1;
  Status status_;
  bool could_not_open_ = false;
  bool prepared_ = false;
  std::string pending_;
};

// Replaces the file at `path` with `content` through a Rewrite.
Status Replace_File(const std::string& path, std::string_view content);

// Appends `bytes` to the regular file at `path` in one write, creating the file if it is missing;
// through the links Follow_Links follows, or its refusal.
// A write that cannot be made whole is undone: the file is cut back to its old length, so it is
// either as it was or holds all of `bytes`. On failure `left_as_it_was`, when given, tells whether
// the file is known to be as it was (the undo itself, or the close after a whole write, may fail).
Status Append_Whole(const std::string& path, std::string_view bytes,
                    bool* left_as_it_was = nullptr);

// Creates a file holding `content` at `path` only if nothing is there yet (not even a link), all
// at once: the content is written to a temporary file first and linked into place, so an abrupt
// end never leaves a file that holds part of it. Fails with EEXIST when something was there.
Status Create_New_File(const std::string& path, std::string_view content);

}  // namespace platform
