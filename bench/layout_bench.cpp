// The layout rules against the least a pass over the same bytes can cost: a plain count of the
// same three byte classes (line feeds, column-taking and ink-taking bytes) that keeps no state
// from one byte to the next. And the layout of texts of other shapes against its layout of
// ordinary text of the same size, since the line structure is what it follows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "print/layout.h"

namespace {

constexpr std::size_t piece = std::size_t{1} << 16;

// Feed_Text on 64 KiB pieces, as the estimate runs it with its read buffer.
void Lay_Out(benchmark::State& state, const std::vector<unsigned char>& text) {
  for (auto _ : state) {
    Layout layout;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      layout.Feed_Text(text.data() + at, std::min(piece, text.size() - at));
    }
    benchmark::DoNotOptimize(layout);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

void BM_Layout(benchmark::State& state) { Lay_Out(state, bench::Sample_Text_64MiB()); }
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond)->UseRealTime();

enum class Shape { line_feeds, one_word, short_lines };

// 64 MiB of one shape: only line feeds; one word of letters with no white space at all; lines of
// "ab" each. Each is the far end of what the layout follows: every byte ends a line, no byte
// does, or a line ends every third byte.
const std::vector<unsigned char>& Shaped_Text(Shape shape) {
  static std::vector<unsigned char> texts[3];
  std::vector<unsigned char>& text = texts[static_cast<int>(shape)];
  if (text.empty()) {
    const std::size_t size = bench::Sample_Text_64MiB().size();
    text.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
      switch (shape) {
        case Shape::line_feeds: text[i] = '\n'; break;
        case Shape::one_word: text[i] = static_cast<unsigned char>('a' + i % 26); break;
        case Shape::short_lines: text[i] = "ab\n"[i % 3]; break;
      }
    }
  }
  return text;
}

void BM_Layout_Shape(benchmark::State& state, Shape shape) { Lay_Out(state, Shaped_Text(shape)); }
BENCHMARK_CAPTURE(BM_Layout_Shape, line_feeds, Shape::line_feeds)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Layout_Shape, one_word, Shape::one_word)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Layout_Shape, short_lines, Shape::short_lines)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: the plain count of the byte classes over the text, in the same 64 KiB pieces as the
// layout.
void BM_Layout_Floor(benchmark::State& state) {
  const std::vector<unsigned char>& text = bench::Sample_Text_64MiB();
  for (auto _ : state) {
    bench::Byte_Class_Counts counts;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      bench::Count_Byte_Classes(text.data() + at, std::min(piece, text.size() - at), counts);
    }
    benchmark::DoNotOptimize(counts);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Layout_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
