// Checks of what the program leaves in its data files, for the tests that cannot know the exact
// content (a killed program, a fuzzed session, a long random session) and check its shape.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

inline const std::vector<std::string> data_file_names = {"consumables.txt", "registereduser.txt",
                                                         "waitqueue.txt"};

// The white-space-separated words of `text`: the entries of a registry or a wait queue.
std::vector<std::string> Tokens(const std::string& text);

// True when `text` is a stock pair exactly as the program writes one ("%d %d": an optional minus
// and digits, one space, again, nothing more), both numbers in the signed 32-bit range; then
// `ink` and `paper` hold them.
bool Parse_Written_Stock(const std::string& text, long long& ink, long long& paper);

// True for what may be the temporary file of an interrupted rewrite: a data file's name followed
// by ".netprinter-", anything, and ".tmp" ("waitqueue.txt.netprinter-4711-3.tmp"). It takes any
// middle, so a check that none is left misses no form of the name.
bool Is_Rewrite_Temporary(const std::string& name);

}  // namespace testing_support
