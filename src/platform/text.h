// Words and numbers as the console and the data files understand them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

namespace platform {

// White space: what separates words at the prompts and entries in the data files.
inline bool Is_Space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Takes an optionally signed decimal whole number from the front of `text` and moves `text` past
// it. Returns false, changing nothing, when no digit follows the sign or the number lies outside
// the signed 32-bit range.
inline bool Take_Int32(std::string_view& text, std::int32_t& value) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const std::size_t first_digit = at;
  const std::int64_t most = std::int64_t{std::numeric_limits<std::int32_t>::max()} + negative;
  std::int64_t magnitude = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    magnitude = magnitude * 10 + (text[at] - '0');
    if (magnitude > most) return false;
  }
  if (at == first_digit) return false;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  text.remove_prefix(at);
  return true;
}

// `value` held within the signed 32-bit range.
inline std::int32_t Saturate_Int32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace platform
