#include "util/number.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace util {

bool Take_Int32(std::string_view& text, std::int32_t& value) {
  // from_chars takes a minus sign but not a plus sign, so a plus is stepped over here; a second
  // sign after it ("+-5") is not a number.
  std::string_view digits = text;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) return false;
  }
  std::int32_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc{}) return false;
  value = number;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

bool Parse_Int32(std::string_view text, std::int32_t& value) {
  std::int32_t number = 0;
  if (!Take_Int32(text, number) || !text.empty()) return false;
  value = number;
  return true;
}

std::int32_t Saturate_Int32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace util
