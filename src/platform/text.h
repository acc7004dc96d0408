// White space as the console and the data files understand it: what separates words and entries.
#pragma once

namespace platform {

inline bool Is_Space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace platform
