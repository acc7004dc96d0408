// Whole numbers as they are typed at the refill prompt and stored in "consumables.txt": an
// optional sign, then decimal digits, within the signed 32-bit range. Counts that could pass that
// range are held at its bounds instead of overflowing.
#pragma once

#include <cstdint>
#include <string_view>

namespace util {

// Takes an optionally signed decimal whole number from the front of `text` and moves `text` past
// it. Returns false, changing nothing, when no digit follows the sign or the number lies outside
// the signed 32-bit range.
bool Take_Int32(std::string_view& text, std::int32_t& value);

// True, with `value` set, when the whole of `text` is such a number.
bool Parse_Int32(std::string_view text, std::int32_t& value);

// `value` held within the signed 32-bit range.
std::int32_t Saturate_Int32(std::int64_t value);

}  // namespace util
