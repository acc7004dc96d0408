// Files, as the rest of the program sees them: the texts it prints, the whole-file reads and the
// atomic rewrites of the data files, the appends of the registry and the result files, and the
// folder it works in. Nothing outside this folder opens a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// A text to print, open for reading. A text must be a regular file that opens for reading and
// writing (mode "r+", though nothing is written to it): a device or a pipe has no end to count
// and print, and would hold the printer for ever.
class Text_File {
 public:
  Text_File() = default;
  ~Text_File();
  Text_File(const Text_File&) = delete;
  Text_File& operator=(const Text_File&) = delete;

  // Opens `path`; false, with errno telling why, when it cannot be opened or is not a regular
  // file.
  bool Open(const std::string& path);

  // Reads up to `size` bytes into `buffer`; 0 at the end of the text. A read error ends the text
  // as its end does.
  std::size_t Read(unsigned char* buffer, std::size_t size);

  // The next byte (0 to 255), or -1 at the end of the text. Reads ahead in blocks.
  int Next_Byte();

 private:
  int fd_ = -1;
  unsigned char buffer_[4096];
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
};

// True when `path` opens as a text to print (see Text_File); the file is closed again at once.
bool Is_Text_To_Print(const std::string& path);

// Opens `path` in `mode` ("r" reads, "r+" must also be able to write) and reads its whole
// content. Returns false, with errno telling why, if it cannot be opened or read to its end.
bool Read_Whole_File(const std::string& path, const char* mode, std::string& content);

// Replaces the file at `path` with `content` so that an abrupt end at any moment leaves either
// the old file or the new one, whole: the content goes to a temporary file in the same folder
// ("<path>.<pid>-<n>.tmp"), is flushed to disk and is renamed over `path`, whose permission bits
// it keeps. (A process killed between the two may leave the temporary file behind.) When the
// replacement cannot be made, the old file stays untouched and the process ends (status 1) with
// a message naming the file and the reason.
void Replace_File(const std::string& path, std::string_view content);

// Appends `bytes` to the file at `path` in a single write, creating the file if it is missing.
// Returns false when the file cannot be opened, written or closed (in the last two cases some
// bytes may have reached it).
bool Append_File(const std::string& path, std::string_view bytes);

// Creates a file holding `content` at `path` only if nothing is there yet. Returns true if it
// created one; otherwise false, with errno telling why (EEXIST when the file was there).
bool Create_New_File(const std::string& path, std::string_view content);

// Makes `dir` the working directory. Returns false, with errno telling why, if it can't.
bool Change_Directory(const std::string& dir);

}  // namespace platform
