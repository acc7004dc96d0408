// White space as the console and the data files understand it: what separates the words typed at
// the prompts and the entries of the name lists.
#pragma once

namespace util {

constexpr bool Is_Space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace util
