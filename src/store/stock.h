// The stock pair in "consumables.txt": ink units, then paper sheets, as "%d %d".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

struct Stock_Pair {
  std::int32_t ink = 0;
  std::int32_t paper = 0;
  bool operator==(const Stock_Pair&) const = default;
};

// Parses the beginning of `text` as two whole numbers in the signed 32-bit range, white space
// before and between them allowed, anything after them ignored. Returns false if it can't.
bool Parse_Stock_Pair(std::string_view text, Stock_Pair& stock);

// Opens "consumables.txt" in `mode` ("r" or "r+") and reads the stock pair. When the file cannot
// be opened the process ends with `missing_message`; when it does not begin with two whole
// numbers it ends with a message naming the file, and the file is left as it is.
Stock_Pair Read_Stock_Pair(const char* mode, std::string_view missing_message);

// The pair as "consumables.txt" holds it: "%d %d" with no line end.
std::string Format_Stock_Pair(Stock_Pair stock);

// Replaces "consumables.txt" with the pair. A rewrite that cannot be made says why, and leaves the
// file as it was.
platform::Status Write_Stock_Pair(Stock_Pair stock);
