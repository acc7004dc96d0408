#include "print/layout.h"

#include <algorithm>
#include <bit>

namespace {

// Feed_Text's flags and block: 128 words of 8 flags (at most 255, so that no byte of `inks`
// overflows; small enough for the flags to stay in the first-level cache).
constexpr unsigned ink_flag = 0x01;
constexpr unsigned column_flag = 0x02;
constexpr unsigned line_feed_flag = 0x80;
constexpr std::size_t text_block = 128 * 8;

// The flags of `n` bytes, in a loop the compiler runs many bytes at a time.
void Classify(const unsigned char* bytes, std::size_t n, unsigned char* flags) {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char byte = bytes[i];
    flags[i] = static_cast<unsigned char>(Layout::Takes_Ink(byte) * ink_flag |
                                          Layout::Takes_Column(byte) * column_flag |
                                          Layout::Is_Line_Feed(byte) * line_feed_flag);
  }
}

constexpr std::uint64_t Spread(unsigned flag) { return flag * 0x0101010101010101u; }

// The eight flag bytes at `p`, the first in the lowest bits (whatever the machine's byte order).
std::uint64_t Load_Word(const unsigned char* p) {
  return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16 |
         std::uint64_t{p[3]} << 24 | std::uint64_t{p[4]} << 32 | std::uint64_t{p[5]} << 40 |
         std::uint64_t{p[6]} << 48 | std::uint64_t{p[7]} << 56;
}

// How many bytes of a word of column flags are set: the multiplication adds all eight bytes
// into the top one (at most 8 * column_flag, so nothing carries out of it).
std::uint32_t Count_Column_Flags(std::uint64_t columns) {
  return static_cast<std::uint32_t>((columns * 0x0101010101010101u) >> 56) / column_flag;
}

// The sum of the eight bytes of a word, each up to 255.
std::int64_t Sum_Bytes(std::uint64_t word) {
  const std::uint64_t pairs = (word & 0x00FF00FF00FF00FFu) + (word >> 8 & 0x00FF00FF00FF00FFu);
  return static_cast<std::int64_t>((pairs * 0x0001000100010001u) >> 48);
}

// Wraps of a line of t column-taking bytes, in the unsigned arithmetic the compiler turns into
// a multiplication.
constexpr std::uint32_t Wraps(std::uint32_t t) {
  return t / std::uint32_t{Layout::columns_per_line};
}

}  // namespace

// Ink does not depend on where a byte lies, so it is a plain count. Lines do, through the
// wraps, but only through the column-taking bytes since the line began: a line that a line
// feed ends, with T column-taking bytes (its starting column included), wraps T / 10 times,
// since each full line is followed by a further byte (the line feed at the latest), and then
// the line feed counts one more line. The line still open at the end has wrapped T / 10 times
// too, except that when T is a positive multiple of 10 and the last byte took a column the last
// full line has not wrapped yet: it stays at column 10 until a further byte arrives.
//
// So the text goes through in blocks. A first loop, which the compiler runs many bytes at a
// time, turns each byte of the block into a flag byte (ink, column, line feed). A second loop
// takes eight flags at a time as one 64-bit word. A word without a line feed (most of them)
// only adds its columns; in one with a line feed, the column flags before the first line feed
// end that line's T; the rest of a word with two or more (a blank line) goes flag by flag. The
// open line's T is kept at 1 to 10 between blocks by counting the wraps it has certainly made
// (each was followed by a further column), so T stays small within a block.
void Layout::Feed_Text(const unsigned char* data, std::size_t size) {
  std::int64_t added_ink = 0;
  std::int64_t added_lines = 0;
  std::uint32_t open = static_cast<std::uint32_t>(column);  // the open line's T
  unsigned char flags[text_block + 8];
  for (std::size_t at = 0; at < size; at += text_block) {
    const std::size_t n = std::min(text_block, size - at);
    const unsigned char* const piece = data + at;
    if (n == text_block) {
      Classify(piece, text_block, flags);  // a fixed count, which GCC vectorises even at -O2
    } else {
      Classify(piece, n, flags);
    }
    for (std::size_t i = n; i < n + 8; ++i) flags[i] = 0;  // a whole last word, taking nothing

    // `taken` counts the block's column-taking bytes, starting from the open line's T;
    // `line_start` is what it held at the last line feed.
    std::uint64_t inks = 0;  // a count of ink flags in each of its bytes
    std::uint32_t taken = open, line_start = 0, ended_lines = 0;
    for (std::size_t i = 0; i < n; i += 8) {
      const std::uint64_t word = Load_Word(flags + i);
      const std::uint64_t feeds = word & Spread(line_feed_flag);
      const std::uint64_t columns = word & Spread(column_flag);
      inks += word & Spread(ink_flag);
      if (feeds) {
        const std::uint64_t before_first_feed = feeds - 1;  // the bits below its flag
        const std::uint32_t at_feed = taken + Count_Column_Flags(columns & before_first_feed);
        ended_lines += Wraps(at_feed - line_start) + 1;
        line_start = at_feed;
        if (feeds & (feeds - 1)) {
          std::uint32_t run = at_feed;
          const auto first_feed = static_cast<std::size_t>(std::countr_zero(feeds)) / 8;
          for (std::size_t k = i + first_feed + 1; k < i + 8; ++k) {
            if (flags[k] & line_feed_flag) {
              ended_lines += Wraps(run - line_start) + 1;
              line_start = run;
            } else if (flags[k] & column_flag) {
              ++run;
            }
          }
        }
      }
      taken += Count_Column_Flags(columns);
    }
    added_ink += Sum_Bytes(inks);
    open = taken - line_start;
    const std::uint32_t certain_wraps = open > 0 ? Wraps(open - 1) : 0;
    open -= certain_wraps * std::uint32_t{columns_per_line};
    added_lines += ended_lines + certain_wraps;
  }
  const bool last_wraps =
      open == std::uint32_t{columns_per_line} && size > 0 && !Takes_Column(data[size - 1]);
  if (last_wraps) ++added_lines;
  column = static_cast<std::int32_t>(last_wraps ? 0 : open);
  ink = static_cast<std::int32_t>(std::min<std::int64_t>(top, ink + added_ink));
  const std::int64_t counted = lines + added_lines;
  lines = static_cast<std::int32_t>(counted % lines_per_page);
  pages = static_cast<std::int32_t>(std::min<std::int64_t>(top, pages + counted / lines_per_page));
}
