// Token lists: "registereduser.txt" and "waitqueue.txt" hold one name per entry. Entries are
// read as white-space-delimited words, in file order; they are written back separated by a
// single line feed, with none before the first or after the last.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Every entry of a token list's content, in order, into `names` (replacing what it held).
void Parse_Token_List(std::string_view content, std::vector<std::string>& names);

// Opens `path` in `mode` and reads every entry into `names` (replacing what it held). Returns
// false, leaving `names` empty and errno telling why, if the file cannot be opened or read.
bool Read_Token_List(const std::string& path, const char* mode, std::vector<std::string>& names);

// The registry, opened for reading and writing. When it cannot be read the process ends with
// "Registered File Dismiss.....".
std::vector<std::string> Read_Registry();

// The wait queue, opened for reading, into `names`. When it cannot be read the process ends with
// the message that the wait queue was moved or deleted.
void Read_Wait_Queue(std::vector<std::string>& names);

// The entries joined by single line feeds.
std::string Join_Token_List(const std::vector<std::string>& names);

// Replaces the file at `path` with the joined entries (an empty list leaves an empty file).
void Write_Token_List(const std::string& path, const std::vector<std::string>& names);
