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
#include "state/limits.h"

// An entry longer than longest_name (state/limits.h), such as a registry of one 512 MiB run of
// bytes, is no name of a user or of a text: the readers skip it, and say so once for the file
// (Tell_Overlong), so that the rest of the list still works and memory stays bounded; a rewrite
// keeps it in the file as it stands, so that nothing is lost.

// Reads a token list as a stream through a fixed buffer, one entry at a time, so that a list of
// any length costs the same small memory. An entry that straddles two reads, or is longer than
// the buffer, is still handed over whole, up to longest_name bytes; a longer one is skipped.
class Token_Reader {
 public:
  // Where an entry longer than longest_name goes, piece by piece as it is read (`first` on the
  // first piece of each): for a rewrite that keeps it as it stands.
  using Overlong_Sink = std::function<void(std::string_view piece, bool first)>;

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
  // when a read failed: Failed() then tells, and what was read is not the whole list. An entry
  // longer than longest_name is never handed over: it is counted (Overlong_Entries) and goes to
  // the sink set by Keep_Overlong, if any.
  bool Next(std::string_view& name);

  // From now on, every entry longer than longest_name that Next skips is handed to `sink`.
  void Keep_Overlong(Overlong_Sink sink) { overlong_sink_ = std::move(sink); }
  // How many entries longer than longest_name Next has skipped so far.
  std::int64_t Overlong_Entries() const { return overlong_entries_; }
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
  // Reads past the rest of an entry that is longer than longest_name, of which long_name_ (when
  // not empty) and then `start` to at_ have been read, handing it to the sink as it goes.
  void Skip_Overlong(std::size_t start);

  platform::Reader file_;
  std::string_view end_message_;  // set by Open_Or_End
  std::string end_path_;          // set by Open_Or_End
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;     // a read found the end of the file (or failed)
  std::string long_name_;  // an entry that did not fit in the buffer, put together
  Overlong_Sink overlong_sink_;
  std::int64_t overlong_entries_ = 0;
  char buffer_[read_size];
};

// For the views, which only look: reads the list at `path` (opened in `mode`, for reading alone
// unless told) into `names`, replacing what it held. Never ends the process: a list that is not a
// regular file, or one that cannot be opened or read to its end, says why, and `names` is then
// empty. `overlong`, when given, gets how many entries were too long to be names.
platform::Status Look_At_Token_List(const std::string& path, std::vector<std::string>& names,
                                    const char* mode = "r", std::int64_t* overlong = nullptr);

// Opens `path` in `mode` and reads every entry into `names` (replacing what it held). Fails,
// leaving `names` empty, when the file cannot be opened or read; a list that is not a regular
// file ends the process with a message naming it. `overlong` as for Look_At_Token_List.
platform::Status Read_Token_List(const std::string& path, const char* mode,
                                 std::vector<std::string>& names, std::int64_t* overlong = nullptr);

// Opens the registry for reading and writing, for a scan. When it cannot be read the process ends
// with "Registered File Dismiss.....".
void Open_Registry(Token_Reader& registry);

// The wait queue, opened for reading, into `names`. When it cannot be read the process ends with
// the message that the wait queue was moved or deleted.
void Read_Wait_Queue(std::vector<std::string>& names);

// Says once on the standard error stream that the list at `path` holds `count` entries longer
// than longest_name, skipped as no names and left in the file; nothing when `count` is 0.
void Tell_Overlong(const std::string& path, std::int64_t count);

// The entries joined by single line feeds.
std::string Join_Token_List(const std::vector<std::string>& names);

// Writes `names` into `rewrite`, which replaces the list at `path`, as the list's new entries:
// the joined entries, and every entry longer than longest_name that the list holds now kept as it
// stands, among the names that stood around it (the list is read again for them). A list that
// holds no such entry gets exactly the joined entries. `names` are the list's names as read, with
// some taken out and some added at the end. Fails when the list is there but cannot be read again;
// `rewrite` must then not be committed.
platform::Status Write_Token_List_Into(platform::Rewrite& rewrite, const std::string& path,
                                       const std::vector<std::string>& names);

// Replaces the file at `path` with the entries as Write_Token_List_Into writes them (an empty
// list leaves an empty file, or one with the overlong entries alone). A rewrite that cannot be
// made says why, and leaves the file as it was.
platform::Status Write_Token_List(const std::string& path, const std::vector<std::string>& names);
