// Words as the program reads and writes them: the white space that separates the words typed at
// the prompts and the entries of the name lists, and a count with its noun.
#pragma once

#include <cstdint>
#include <string>

namespace util {

constexpr bool Is_Space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// "1 name", "3 names": `count` and the noun that goes with it.
inline std::string Count_Of(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace util
