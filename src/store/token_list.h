// Token lists: "registereduser.txt" and "waitqueue.txt" hold one name per entry. Entries are
// read as white-space-delimited words, in file order; they are written back separated by a
// single line feed, with none before the first or after the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

// Reads a token list as a stream through a fixed buffer, one entry at a time, so that a list of
// any length costs the same small memory. An entry that straddles two reads, or is longer than
// the buffer, is still handed over whole.
class Token_Reader {
 public:
  // Opens the list at `path` in `mode` ("r" or "r+"). Returns false, with errno telling why, when
  // it cannot be opened; a list that is not a regular file ends the process with a message
  // naming it.
  bool Open(const std::string& path, const char* mode);

  // Opens the list as Open does, but only tells how the open went: nothing ends the process.
  platform::Open_Result Open_Quietly(const std::string& path, const char* mode) {
    return file_.Open(path, mode);
  }

  // Opens the list, or ends the process with `message` (its site's own) when it can't; a read
  // that fails later ends the process the same way, so every entry handed over is of a whole list
  // read to its end.
  void Open_Or_End(const std::string& path, const char* mode, std::string_view message);

  // The next entry, in file order; valid until the next call. False at the end of the list, or
  // when a read failed: Failed() then tells, and what was read is not the whole list.
  bool Next(std::string_view& name);
  bool Failed() const { return file_.Failed(); }

 private:
  static constexpr std::size_t read_size = std::size_t{1} << 16;
  static constexpr std::size_t block = 64;

  bool Fill();
  template <bool space>
  std::size_t Find(std::size_t at) const;

  platform::Reader file_;
  std::string_view end_message_;  // set by Open_Or_End
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;     // a read found the end of the file (or failed)
  std::string long_name_;  // an entry that did not fit in the buffer, put together
  char buffer_[read_size];
  // Bit i of space_masks_[k] is set when buffer_[64 k + i] is white space: made for each read in
  // one pass, so that finding where an entry begins or ends is a look at a mask.
  std::uint64_t space_masks_[read_size / block];
};

// For the views, which only look: reads the list at `path` (opened in `mode`, for reading alone
// unless told) into `names`, replacing what it held. Never ends the process: a list that is not a
// regular file is not_regular, one that cannot be opened or read to its end cannot_open (errno
// tells why), and `names` is then empty.
platform::Open_Result Look_At_Token_List(const std::string& path, std::vector<std::string>& names,
                                         const char* mode = "r");

// Opens `path` in `mode` and reads every entry into `names` (replacing what it held). Returns
// false, leaving `names` empty and errno telling why, if the file cannot be opened or read.
bool Read_Token_List(const std::string& path, const char* mode, std::vector<std::string>& names);

// Opens the registry for reading and writing, for a scan. When it cannot be read the process ends
// with "Registered File Dismiss.....".
void Open_Registry(Token_Reader& registry);

// The wait queue, opened for reading, into `names`. When it cannot be read the process ends with
// the message that the wait queue was moved or deleted.
void Read_Wait_Queue(std::vector<std::string>& names);

// The entries joined by single line feeds.
std::string Join_Token_List(const std::vector<std::string>& names);

// Replaces the file at `path` with the joined entries (an empty list leaves an empty file). A
// rewrite that cannot be made says why, and leaves the file as it was.
platform::Status Write_Token_List(const std::string& path, const std::vector<std::string>& names);
