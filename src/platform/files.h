// File helpers for the data files and the result files.
#pragma once

#include <string>
#include <string_view>

namespace platform {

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

}  // namespace platform
