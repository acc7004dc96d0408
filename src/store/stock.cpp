#include "store/stock.h"

#include <cstdio>
#include <limits>
#include <string>

#include "platform/console_io.h"
#include "platform/files.h"
#include "platform/text.h"
#include "store/data_files.h"
#include "store/token_list.h"

namespace {

// Reads one optionally signed decimal number from the front of `text`, after white space.
bool Take_Number(std::string_view& text, std::int32_t& value) {
  std::size_t at = 0;
  while (at < text.size() && platform::Is_Space(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::size_t first_digit = at;
  std::int64_t magnitude = 0;
  const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    magnitude = magnitude * 10 + (text[at] - '0');
    if (magnitude > limit) return false;
    ++at;
  }
  if (at == first_digit) return false;
  std::int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(signed_value);
  text.remove_prefix(at);
  return true;
}

}  // namespace

bool Parse_Stock_Pair(std::string_view text, Stock_Pair& stock) {
  Stock_Pair read;
  if (!Take_Number(text, read.ink) || !Take_Number(text, read.paper)) return false;
  stock = read;
  return true;
}

Stock_Pair Read_Stock_Pair(const char* mode, std::string_view missing_message,
                           std::string_view written_first) {
  std::string content;
  if (!Read_Whole_File(files::consumables, mode, content)) {
    platform::Write_Block(written_first);
    platform::Fatal(missing_message);
  }
  Stock_Pair stock;
  if (!Parse_Stock_Pair(content, stock)) {
    platform::Write_Block(written_first);
    platform::Fatal(std::string("netprinter: ") + files::consumables +
                    " does not begin with two whole numbers (ink units, then paper sheets)\n");
  }
  return stock;
}

void Write_Stock_Pair(Stock_Pair stock) {
  platform::Replace_File(files::consumables,
                         std::to_string(stock.ink) + " " + std::to_string(stock.paper));
}
