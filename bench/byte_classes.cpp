// The floors' byte-class count: SSE2 compares, byte lanes summed before they can overflow.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "bench_support.h"

namespace bench {
namespace {

inline void Count_Tail(const unsigned char* data, std::size_t size, Byte_Class_Counts& counts) {
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char byte = data[i];
    counts.line_feeds += byte == '\n';
    counts.columns += byte >= 0x20 && byte <= 0x7E;
    counts.ink += byte >= 0x21 && byte <= 0x7E;
  }
}

inline std::int64_t Sum_Lanes(__m128i sums) {
  return _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
}

}  // namespace

// Signed compares: bytes 0x80 to 0xFF are negative, so "above 0x1F and below 0x7F" is exactly
// 0x20 to 0x7E. A compare gives -1 in a byte lane where it holds; subtracting it counts. A lane
// holds at most 255, so the lanes are summed (a sum of absolute differences against zero) every
// 255 steps.
void Count_Byte_Classes(const unsigned char* data, std::size_t size, Byte_Class_Counts& counts) {
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i below_space = _mm_set1_epi8(0x1F);
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i zero = _mm_setzero_si128();
  __m128i feeds = zero, columns = zero, ink = zero;
  __m128i feed_sum = zero, column_sum = zero, ink_sum = zero;
  std::size_t at = 0;
  int steps = 0;
  for (; at + 16 <= size; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i below_del = _mm_cmpgt_epi8(del, bytes);
    feeds = _mm_sub_epi8(feeds, _mm_cmpeq_epi8(bytes, line_feed));
    columns = _mm_sub_epi8(columns, _mm_and_si128(_mm_cmpgt_epi8(bytes, below_space), below_del));
    ink = _mm_sub_epi8(ink, _mm_and_si128(_mm_cmpgt_epi8(bytes, space), below_del));
    if (++steps == 255) {
      feed_sum = _mm_add_epi64(feed_sum, _mm_sad_epu8(feeds, zero));
      column_sum = _mm_add_epi64(column_sum, _mm_sad_epu8(columns, zero));
      ink_sum = _mm_add_epi64(ink_sum, _mm_sad_epu8(ink, zero));
      feeds = columns = ink = zero;
      steps = 0;
    }
  }
  counts.line_feeds += Sum_Lanes(_mm_add_epi64(feed_sum, _mm_sad_epu8(feeds, zero)));
  counts.columns += Sum_Lanes(_mm_add_epi64(column_sum, _mm_sad_epu8(columns, zero)));
  counts.ink += Sum_Lanes(_mm_add_epi64(ink_sum, _mm_sad_epu8(ink, zero)));
  Count_Tail(data + at, size - at, counts);
}

bool Has_Avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

[[gnu::target("avx2")]] void Count_Byte_Classes_Avx2(const unsigned char* data, std::size_t size,
                                                     Byte_Class_Counts& counts) {
  const __m256i line_feed = _mm256_set1_epi8('\n');
  const __m256i below_space = _mm256_set1_epi8(0x1F);
  const __m256i space = _mm256_set1_epi8(0x20);
  const __m256i del = _mm256_set1_epi8(0x7F);
  const __m256i zero = _mm256_setzero_si256();
  __m256i feeds = zero, columns = zero, ink = zero;
  __m256i feed_sum = zero, column_sum = zero, ink_sum = zero;
  std::size_t at = 0;
  int steps = 0;
  for (; at + 32 <= size; at += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i below_del = _mm256_cmpgt_epi8(del, bytes);
    feeds = _mm256_sub_epi8(feeds, _mm256_cmpeq_epi8(bytes, line_feed));
    columns = _mm256_sub_epi8(columns,
                              _mm256_and_si256(_mm256_cmpgt_epi8(bytes, below_space), below_del));
    ink = _mm256_sub_epi8(ink, _mm256_and_si256(_mm256_cmpgt_epi8(bytes, space), below_del));
    if (++steps == 255) {
      feed_sum = _mm256_add_epi64(feed_sum, _mm256_sad_epu8(feeds, zero));
      column_sum = _mm256_add_epi64(column_sum, _mm256_sad_epu8(columns, zero));
      ink_sum = _mm256_add_epi64(ink_sum, _mm256_sad_epu8(ink, zero));
      feeds = columns = ink = zero;
      steps = 0;
    }
  }
  feed_sum = _mm256_add_epi64(feed_sum, _mm256_sad_epu8(feeds, zero));
  column_sum = _mm256_add_epi64(column_sum, _mm256_sad_epu8(columns, zero));
  ink_sum = _mm256_add_epi64(ink_sum, _mm256_sad_epu8(ink, zero));
  alignas(32) std::int64_t sums[3][4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(sums[0]), feed_sum);
  _mm256_store_si256(reinterpret_cast<__m256i*>(sums[1]), column_sum);
  _mm256_store_si256(reinterpret_cast<__m256i*>(sums[2]), ink_sum);
  counts.line_feeds += sums[0][0] + sums[0][1] + sums[0][2] + sums[0][3];
  counts.columns += sums[1][0] + sums[1][1] + sums[1][2] + sums[1][3];
  counts.ink += sums[2][0] + sums[2][1] + sums[2][2] + sums[2][3];
  Count_Tail(data + at, size - at, counts);
}

}  // namespace bench
