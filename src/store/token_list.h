// Token lists: "registereduser.txt" and "waitqueue.txt" hold one name per entry. Entries are
// read as white-space-delimited words, in file order; they are written back separated by a
// single line feed, with none before the first or after the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

// Reads a token list as a stream through a fixed buffer, one entry at a time, so that a list of
// any length costs the same small memory. An entry that straddles two reads, or is longer than
// the buffer, is still handed over whole.
class Token_Reader {
 public:
  // Opens the list at `path` in `mode` ("r" or "r+"); a list that is not a regular file ends the
  // process with a message naming it.
  platform::Status Open(const std::string& path, const char* mode);

  // Opens the list as Open does, but only tells how the open went: nothing ends the process.
  platform::Status Open_Quietly(const std::string& path, const char* mode) {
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
  platform::Status Read_Failure() const { return file_.Read_Failure(); }

  // On a list just opened: reads it to its end and calls `on_match` for every entry equal to
  // `name`, in file order, as it is found; returns how many there were. Ends like Next: after a
  // failed read Failed() tells, and the count is of what was read. The entries are not split one by
  // one: `name` is looked for with memmem, and a place where it stands is an entry when white space
  // (or the list's start or end) stands on both sides of it.
  std::int64_t Count_Entries(std::string_view name, const std::function<void()>& on_match);

 private:
  static constexpr std::size_t read_size = std::size_t{1} << 16;

  bool Fill();
  // Reads on after the `kept` bytes at the start of the buffer; false at the end or on a failure.
  bool Fill_After(std::size_t kept);
  // The first byte from `at` on that is white space, or that is not; end_ when there is none.
  std::size_t Find_Space(std::size_t at) const;
  std::size_t Find_Word(std::size_t at) const;

  platform::Reader file_;
  std::string_view end_message_;  // set by Open_Or_End
  std::string end_path_;          // set by Open_Or_End
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;     // a read found the end of the file (or failed)
  std::string long_name_;  // an entry that did not fit in the buffer, put together
  char buffer_[read_size];
};

// For the views, which only look: reads the list at `path` (opened in `mode`, for reading alone
// unless told) into `names`, replacing what it held. Never ends the process: a list that is not a
// regular file, or one that cannot be opened or read to its end, says why, and `names` is then
// empty.
platform::Status Look_At_Token_List(const std::string& path, std::vector<std::string>& names,
                                    const char* mode = "r");

// Opens `path` in `mode` and reads every entry into `names` (replacing what it held). Fails,
// leaving `names` empty, when the file cannot be opened or read; a list that is not a regular
// file ends the process with a message naming it.
platform::Status Read_Token_List(const std::string& path, const char* mode,
                                 std::vector<std::string>& names);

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
