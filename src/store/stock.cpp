/*
 * Turns the stock file's text into two numbers and back; a failed read ends the process, while a
 * failed write is returned to the caller.
 */
#include "store/stock.h"

#include <string>

#include "platform/console_io.h"
#include "platform/files.h"
#include "store/data_files.h"
#include "util/number.h"
#include "util/text.h"

namespace {

// One number of the pair: white space, then an optionally signed decimal whole number.
bool Take_Number(std::string_view& text, std::int32_t& value) {
  while (!text.empty() && util::Is_Space(text.front())) text.remove_prefix(1);
  return util::Take_Int32(text, value);
}

}  // namespace

bool Parse_Stock_Pair(std::string_view text, Stock_Pair& stock) {
  Stock_Pair read;
  // The second call goes on where the first left `text`. Parsing into `read` keeps the caller's
  // `stock` unchanged when only one number is there, as in "12 x".
  if (!Take_Number(text, read.ink) || !Take_Number(text, read.paper)) return false;
  stock = read;
  return true;
}

Stock_Pair Read_Stock_Pair(const char* mode, std::string_view missing_message) {
  std::string content;
  if (const platform::Status read = files::Read_Data_File(files::consumables, mode, content);
      !read.Ok()) {
    files::Fatal_Unreadable(missing_message, read, files::consumables);
  }
  Stock_Pair stock;
  if (!Parse_Stock_Pair(content, stock)) {
    platform::Fatal(std::string("netprinter: ") + files::consumables +
                    " does not begin with two whole numbers (ink units, then paper sheets)\n");
  }
  return stock;
}

std::string Format_Stock_Pair(Stock_Pair stock) {
  return std::to_string(stock.ink) + " " + std::to_string(stock.paper);
}

platform::Status Write_Stock_Pair(Stock_Pair stock) {
  // Text after the two numbers, which parsing ignores, is lost here. No lock is taken: `Refill`
  // holds a Data_Hold across its read and this write.
  return platform::Replace_File(files::consumables, Format_Stock_Pair(stock));
}
