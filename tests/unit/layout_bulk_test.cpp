// Layout::Feed_Text, the estimate's way through a buffer, against Feed byte by byte: for any text,
// cut into any pieces, from any state, both leave the same column, lines, ink and pages.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "print/layout.h"

namespace {

constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();

std::string Show(const Layout& layout) {
  return "column " + std::to_string(layout.column) + ", lines " + std::to_string(layout.lines) +
         ", ink " + std::to_string(layout.ink) + ", pages " + std::to_string(layout.pages);
}

// Texts that reach the cases the bulk counting treats apart: line feeds close together (several
// in one word), runs of exactly ten columns (a full line at a piece's end, with or without a
// further byte), long lines, bytes that take nothing, and high bytes.
std::vector<unsigned char> Random_Text(std::mt19937_64& random) {
  std::vector<unsigned char> text;
  const std::size_t length = random() % 5001;
  const unsigned bias = static_cast<unsigned>(random() % 4);  // some texts are mostly one kind
  while (text.size() < length) {
    const unsigned kind = static_cast<unsigned>(random() % 16);
    if (kind < 3 || (bias == 0 && kind < 8)) {
      text.push_back('\n');
    } else if (kind < 5) {
      text.push_back(' ');
    } else if (kind < 8 || (bias == 1 && kind < 12)) {
      text.push_back(static_cast<unsigned char>('a' + random() % 26));
    } else if (kind < 10 || (bias == 2 && kind < 13)) {
      text.push_back(static_cast<unsigned char>(0x80 + random() % 128));
    } else if (kind < 12) {
      const unsigned char other[] = {'\t', '\r', 0x7F, 0x00, 0x1F, '!', '~', 0x20, 0x7E, 0xFF};
      text.push_back(other[random() % sizeof other]);
    } else if (kind < 14 || bias == 3) {
      const std::size_t columns = 10 * (1 + random() % 3);  // whole lines of printing bytes
      for (std::size_t i = 0; i < columns; ++i)
        text.push_back(static_cast<unsigned char>('A' + i % 26));
    } else {
      const std::size_t columns = random() % 40;
      for (std::size_t i = 0; i < columns; ++i) text.push_back(random() % 4 ? 'x' : ' ');
    }
  }
  text.resize(length);
  return text;
}

// A start state a Layout can be in between bytes.
Layout Random_Start(std::mt19937_64& random) {
  Layout layout;
  layout.column = static_cast<std::int32_t>(random() % 11);  // 10: a full line, not yet wrapped
  layout.lines = static_cast<std::int32_t>(random() % 9);
  switch (random() % 3) {
    case 0:  // counts near the top, so that both stop there
      layout.ink = top - static_cast<std::int32_t>(random() % 3000);
      layout.pages = top - static_cast<std::int32_t>(random() % 100);
      break;
    case 1:
      layout.ink = static_cast<std::int32_t>(random() % 1000);
      layout.pages = static_cast<std::int32_t>(random() % 1000);
      break;
    default: break;
  }
  return layout;
}

void Expect_Same(const Layout& bulk, const Layout& by_byte, const std::string& context) {
  EXPECT_EQ(bulk.column, by_byte.column) << context;
  EXPECT_EQ(bulk.lines, by_byte.lines) << context;
  EXPECT_EQ(bulk.ink, by_byte.ink) << context;
  EXPECT_EQ(bulk.pages, by_byte.pages) << context;
}

TEST(Layout_Bulk, RandomPiecesCountAsByteByByte) {
  std::mt19937_64 random(20260305);
  for (int trial = 0; trial < 2000 && !testing::Test::HasFailure(); ++trial) {
    const std::vector<unsigned char> text = Random_Text(random);
    const Layout start = Random_Start(random);
    Layout by_byte = start;
    for (unsigned char byte : text) by_byte.Feed(byte);

    // Pieces of every size from empty to the whole text, so that they end on every kind of byte.
    Layout bulk = start;
    std::string cuts;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t limit = random() % 2 ? 20 : 3000;
      const std::size_t size = std::min<std::size_t>(text.size() - at, random() % (limit + 1));
      bulk.Feed_Text(text.data() + at, size);
      cuts += std::to_string(size) + " ";
      at += size;
    }
    bulk.Feed_Text(text.data() + text.size(), 0);
    Expect_Same(bulk, by_byte,
                "trial " + std::to_string(trial) + ", start " + Show(start) + ", pieces " + cuts);

    Layout whole = start;
    whole.Feed_Text(text.data(), text.size());
    Expect_Same(whole, by_byte,
                "trial " + std::to_string(trial) + " in one piece, start " + Show(start));
  }
}

// The edges by hand: what a piece ending on a full line leaves, with the next piece deciding.
TEST(Layout_Bulk, FullLineWrapsOnlyBeforeAFurtherByte) {
  const std::string ten = "abcdefghij";
  struct Case {
    std::string first, second;
  } cases[] = {
      {ten, ""},
      {ten, "\t"},
      {ten, "\n"},
      {ten, "k"},
      {ten + "\t", ""},
      {ten + "\n", ""},
      {"\n\n\n\n\n\n\n\n", ten},
      {"\n\n\n\n\n\n\n\n" + ten, "\x80"},
      {ten + ten, ten},
      {"", ""},
      {"\n", "\n"},
      {"         ", " "},
  };
  for (const Case& c : cases) {
    for (std::int32_t column : {0, 9, 10}) {
      Layout start;
      start.column = column;
      start.lines = 8;
      start.pages = top;
      start.ink = top - 5;
      Layout by_byte = start;
      for (char byte : c.first + c.second) by_byte.Feed(static_cast<unsigned char>(byte));
      Layout bulk = start;
      bulk.Feed_Text(reinterpret_cast<const unsigned char*>(c.first.data()), c.first.size());
      bulk.Feed_Text(reinterpret_cast<const unsigned char*>(c.second.data()), c.second.size());
      Expect_Same(
          bulk, by_byte,
          "\"" + c.first + "\" then \"" + c.second + "\" from column " + std::to_string(column));
    }
  }
}

// One line far longer than a block, so the open line's wraps are carried from block to block.
TEST(Layout_Bulk, LongLineAcrossManyBlocks) {
  for (std::size_t length : {1023u, 1024u, 1025u, 2048u, 10000u, 10001u, 100000u}) {
    for (unsigned char byte : {static_cast<unsigned char>('x'), static_cast<unsigned char>(' ')}) {
      std::vector<unsigned char> text(length, byte);
      text.push_back(0x80);
      Layout by_byte;
      for (unsigned char b : text) by_byte.Feed(b);
      Layout bulk;
      bulk.Feed_Text(text.data(), text.size() - 1);
      bulk.Feed_Text(text.data() + text.size() - 1, 1);
      Expect_Same(bulk, by_byte, "a line of " + std::to_string(length));
    }
  }
}

}  // namespace
