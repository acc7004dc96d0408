#include "print/layout.h"

#include <algorithm>
#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define NETPRINTER_LAYOUT_X86 1
#endif

// Feed_Text counts a text a block of 64 bytes at a time, without following it byte by byte.
//
// Ink does not depend on where a byte lies, so it is a plain count. Lines do, through the wraps,
// but only through the column-taking bytes since the line began: a line that a line feed ends,
// with T column-taking bytes (the column it started at included), wraps T / 10 times, since each
// full line is followed by a further byte (the line feed at the latest), and then the line feed
// counts one more line. The line still open at the end has wrapped T / 10 times too, except that
// when T is a positive multiple of 10 and the last byte took a column, the last full line has not
// wrapped yet: it stays at column 10 until a further byte arrives.
//
// So each block becomes two bit masks, its line feeds and its column-taking bytes, made with the
// processor's vector compares. A block without a line feed only adds its columns to the open
// line. In one with line feeds, the columns before each line feed end that line's T. Most lines
// of a block are short or most are long: when no run of ten bytes lies between two line feeds of
// the block, none of those lines can wrap, and they are counted all at once. The open line's T
// grows from block to block (it is the only count that one block hands to the next, so nothing
// else stands in that chain) and is brought back to 0 to 10 after the blocks by counting the
// wraps it has certainly made (each was followed by a further column).

namespace {

constexpr std::uint32_t columns_per_line = Layout::columns_per_line;

// What a text has added so far: ink, counted lines, and the T of the line still open.
struct Tally {
  std::int64_t ink = 0;
  std::int64_t lines = 0;
  std::uint64_t open = 0;
};

// Brings the open line's T back to 0 to 10: every wrap but the last is certain, since a column
// followed it. (T - 1) / 10 is 0 for T up to 10.
void Count_Certain_Wraps(Tally& tally) {
  const std::uint64_t certain_wraps =
      (std::max<std::uint64_t>(tally.open, 1) - 1) / columns_per_line;
  tally.lines += static_cast<std::int64_t>(certain_wraps);
  tally.open -= certain_wraps * columns_per_line;
}

// The lines of one block, from its line-feed and column masks (bit i for byte i). In ordinary
// text most blocks hold no line feed or one, in no order a branch could learn, so those are
// counted without branches; only a block with two or more line feeds takes one.
[[gnu::always_inline]] inline void Count_Block_Lines(std::uint64_t feeds, std::uint64_t columns,
                                                     Tally& tally) {
  const bool any_feed = feeds != 0;
  // The columns before the first line feed end the open line (all of them when there is none).
  const std::uint64_t before_first = (feeds - 1) & ~feeds;
  const std::uint64_t t =
      tally.open + static_cast<std::uint64_t>(std::popcount(columns & before_first));
  // The columns after the last line feed open the next line.
  const int last = 63 - std::countl_zero(feeds | 1);
  const std::uint64_t after_last = columns & ~((std::uint64_t{2} << last) - 1);
  tally.lines += any_feed ? static_cast<std::int64_t>(t / columns_per_line + 1) : 0;
  tally.open = any_feed ? static_cast<std::uint64_t>(std::popcount(after_last)) : t;
  if (std::uint64_t rest = feeds & (feeds - 1)) {
    const int first = std::countr_zero(feeds);
    // Bit i of `runs` is set when bytes i to i + 9 hold no line feed. A run that starts after
    // the first line feed and ends before the last lies inside one of the block's lines.
    const std::uint64_t no_feed = ~feeds;
    const std::uint64_t pairs = no_feed & (no_feed >> 1);
    const std::uint64_t fours = pairs & (pairs >> 2);
    const std::uint64_t eights = fours & (fours >> 4);
    const std::uint64_t runs = eights & (pairs >> 8);
    const std::uint64_t inside = last >= first + 11 ? ((std::uint64_t{1} << (last - 9)) - 1) &
                                                          ~((std::uint64_t{2} << first) - 1)
                                                    : 0;
    if ((runs & inside) == 0) {
      tally.lines += std::popcount(rest);  // lines of fewer than ten bytes: no wraps
    } else {
      int previous = first;
      while (rest) {
        const int at = std::countr_zero(rest);
        const std::uint64_t between =
            ((std::uint64_t{1} << at) - 1) & ~((std::uint64_t{2} << previous) - 1);
        tally.lines +=
            static_cast<std::uint32_t>(std::popcount(columns & between)) / columns_per_line + 1;
        previous = at;
        rest &= rest - 1;
      }
    }
  }
}

// The bytes that are left over after the whole blocks, one at a time.
void Count_Tail(const unsigned char* data, std::size_t size, Tally& tally) {
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char byte = data[i];
    if (Layout::Is_Line_Feed(byte)) {
      tally.lines += tally.open / columns_per_line + 1;
      tally.open = 0;
    } else if (Layout::Takes_Column(byte)) {
      ++tally.open;
      tally.ink += Layout::Takes_Ink(byte);
    }
    if (tally.open > columns_per_line) {
      ++tally.lines;
      tally.open -= columns_per_line;
    }
  }
}

// Whole blocks, the masks made one byte at a time: for processors without vector compares.
[[maybe_unused]] std::size_t Count_Blocks_Portable(const unsigned char* data, std::size_t size,
                                                   Tally& total) {
  // A copy of its own: the text's bytes may alias anything, so counts kept through a reference
  // would go to memory and back for every block.
  Tally tally = total;
  std::size_t at = 0;
  for (; at + 64 <= size; at += 64) {
    std::uint64_t feeds = 0, columns = 0;
    for (int i = 0; i < 64; ++i) {
      const unsigned char byte = data[at + i];
      feeds |= std::uint64_t{Layout::Is_Line_Feed(byte)} << i;
      columns |= std::uint64_t{Layout::Takes_Column(byte)} << i;
      tally.ink += Layout::Takes_Ink(byte);
    }
    Count_Block_Lines(feeds, columns, tally);
  }
  total = tally;
  return at;
}

#ifdef NETPRINTER_LAYOUT_X86
// The byte classes by signed compares: bytes 0x80 to 0xFF are negative, so "above 0x1F and below
// 0x7F" is exactly 0x20 to 0x7E. Ink is counted in byte lanes, which hold at most 255: a block of
// 64 adds up to 4 to a lane of 16 bytes and up to 2 to a lane of 32, so the lanes are summed, with
// a sum of absolute differences, every 63 or 127 blocks.
[[gnu::always_inline]] inline std::size_t Count_Blocks_Sse2(const unsigned char* data,
                                                            std::size_t size, Tally& total) {
  // A copy of its own: the text's bytes may alias anything, so counts kept through a reference
  // would go to memory and back for every block.
  Tally tally = total;
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i below_space = _mm_set1_epi8(0x1F);
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  __m128i ink_lanes = _mm_setzero_si128();
  __m128i ink_sum = _mm_setzero_si128();
  int blocks_in_lanes = 0;
  std::size_t at = 0;
  for (; at + 64 <= size; at += 64) {
    std::uint64_t feeds = 0, columns = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 16 * part));
      const __m128i below_del = _mm_cmpgt_epi8(del, bytes);
      const __m128i feed = _mm_cmpeq_epi8(bytes, line_feed);
      const __m128i column = _mm_and_si128(_mm_cmpgt_epi8(bytes, below_space), below_del);
      const __m128i ink = _mm_and_si128(_mm_cmpgt_epi8(bytes, space), below_del);
      feeds |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(feed))} << (16 * part);
      columns |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(column))}
                 << (16 * part);
      ink_lanes = _mm_sub_epi8(ink_lanes, ink);
    }
    if (++blocks_in_lanes == 63) {
      ink_sum = _mm_add_epi64(ink_sum, _mm_sad_epu8(ink_lanes, _mm_setzero_si128()));
      ink_lanes = _mm_setzero_si128();
      blocks_in_lanes = 0;
    }
    Count_Block_Lines(feeds, columns, tally);
  }
  ink_sum = _mm_add_epi64(ink_sum, _mm_sad_epu8(ink_lanes, _mm_setzero_si128()));
  tally.ink += _mm_cvtsi128_si64(ink_sum) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(ink_sum, ink_sum));
  total = tally;
  return at;
}

std::size_t Count_Blocks_Sse2_Plain(const unsigned char* data, std::size_t size, Tally& tally) {
  return Count_Blocks_Sse2(data, size, tally);
}

[[gnu::target("popcnt")]] std::size_t Count_Blocks_Sse2_Popcnt(const unsigned char* data,
                                                               std::size_t size, Tally& tally) {
  return Count_Blocks_Sse2(data, size, tally);
}

[[gnu::target("avx2,popcnt,bmi,bmi2,lzcnt")]] std::size_t Count_Blocks_Avx2(
    const unsigned char* data, std::size_t size, Tally& total) {
  // A copy of its own: the text's bytes may alias anything, so counts kept through a reference
  // would go to memory and back for every block.
  Tally tally = total;
  const __m256i line_feed = _mm256_set1_epi8('\n');
  const __m256i below_space = _mm256_set1_epi8(0x1F);
  const __m256i space = _mm256_set1_epi8(0x20);
  const __m256i del = _mm256_set1_epi8(0x7F);
  __m256i ink_lanes = _mm256_setzero_si256();
  __m256i ink_sum = _mm256_setzero_si256();
  int blocks_in_lanes = 0;
  std::size_t at = 0;
  for (; at + 64 <= size; at += 64) {
    std::uint64_t feeds = 0, columns = 0;
    for (int part = 0; part < 2; ++part) {
      const __m256i bytes =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32 * part));
      const __m256i below_del = _mm256_cmpgt_epi8(del, bytes);
      const __m256i feed = _mm256_cmpeq_epi8(bytes, line_feed);
      const __m256i column = _mm256_and_si256(_mm256_cmpgt_epi8(bytes, below_space), below_del);
      const __m256i ink = _mm256_and_si256(_mm256_cmpgt_epi8(bytes, space), below_del);
      feeds |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(feed))} << (32 * part);
      columns |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(column))}
                 << (32 * part);
      ink_lanes = _mm256_sub_epi8(ink_lanes, ink);
    }
    if (++blocks_in_lanes == 127) {
      ink_sum = _mm256_add_epi64(ink_sum, _mm256_sad_epu8(ink_lanes, _mm256_setzero_si256()));
      ink_lanes = _mm256_setzero_si256();
      blocks_in_lanes = 0;
    }
    Count_Block_Lines(feeds, columns, tally);
  }
  ink_sum = _mm256_add_epi64(ink_sum, _mm256_sad_epu8(ink_lanes, _mm256_setzero_si256()));
  alignas(32) std::int64_t sums[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(sums), ink_sum);
  tally.ink += sums[0] + sums[1] + sums[2] + sums[3];
  total = tally;
  return at;
}
#endif

using Count_Blocks = std::size_t (*)(const unsigned char*, std::size_t, Tally&);

#ifdef NETPRINTER_LAYOUT_X86
// LZCNT, which the AVX2 count uses, is told by the extended leaf (not every compiler's
// __builtin_cpu_supports knows its name).
bool Has_Lzcnt() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
}
#endif

// The fastest way this processor has, chosen once.
Count_Blocks Best_Count_Blocks() {
#ifdef NETPRINTER_LAYOUT_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && Has_Lzcnt()) {
    return Count_Blocks_Avx2;
  }
  if (__builtin_cpu_supports("popcnt")) return Count_Blocks_Sse2_Popcnt;
  return Count_Blocks_Sse2_Plain;
#else
  return Count_Blocks_Portable;
#endif
}

const Count_Blocks count_blocks = Best_Count_Blocks();

}  // namespace

void Layout::Feed_Text(const unsigned char* data, std::size_t size) {
  Tally tally;
  tally.open = static_cast<std::uint32_t>(column);
  const std::size_t whole = count_blocks(data, size, tally);
  Count_Certain_Wraps(tally);
  Count_Tail(data + whole, size - whole, tally);
  // A full line that a byte taking no column followed has wrapped; after a column-taking byte it
  // waits at column 10 for the next byte.
  const bool last_wraps =
      tally.open == columns_per_line && size > 0 && !Takes_Column(data[size - 1]);
  if (last_wraps) ++tally.lines;
  column = static_cast<std::int32_t>(last_wraps ? 0 : tally.open);
  ink = static_cast<std::int32_t>(std::min<std::int64_t>(top, ink + tally.ink));
  const std::int64_t counted = lines + tally.lines;
  lines = static_cast<std::int32_t>(counted % lines_per_page);
  pages = static_cast<std::int32_t>(std::min<std::int64_t>(top, pages + counted / lines_per_page));
}
