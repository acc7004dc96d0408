/*
 * Judges data by its shape alone: text is split into words, a stock pair is parsed strictly from
 * left to right, and a temporary's name is matched by its two ends.
 */
#include "support/data_checks.h"

#include <cstdint>
#include <limits>
#include <sstream>

namespace testing_support {

std::vector<std::string> Tokens(const std::string& text) {
  std::istringstream words(text);
  std::vector<std::string> tokens;
  for (std::string word; words >> word;) tokens.push_back(word);
  return tokens;
}

bool Parse_Written_Stock(const std::string& text, long long& ink, long long& paper) {
  std::size_t at = 0;
  long long* values[2] = {&ink, &paper};
  for (int number = 0; number < 2; ++number) {
    // Takes exactly one space; a second one finds no digit and fails.
    if (number == 1 && (at >= text.size() || text[at++] != ' ')) return false;
    bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    std::size_t first = at;
    long long value = 0;
    // The cap keeps value * 10 + 9 far from overflowing: 99999999999 stops at 9999999999, which
    // the range check then refuses.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value <= (1LL << 32)) {
      value = value * 10 + (text[at++] - '0');
    }
    if (at == first) return false;
    value = negative ? -value : value;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
      return false;
    }
    *values[number] = value;
  }
  // Anything left over fails, even a final newline.
  return at == text.size();
}

bool Is_Rewrite_Temporary(const std::string& name) {
  for (const std::string& data : data_file_names) {
    if (name.starts_with(data + ".netprinter-") && name.ends_with(".tmp")) return true;
  }
  // The job table is rewritten the same way.
  return name.starts_with("jobs.json.netprinter-") && name.ends_with(".tmp");
}

}  // namespace testing_support
