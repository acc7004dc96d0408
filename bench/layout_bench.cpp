// The layout rules against the least a pass over the same bytes can cost: a loop that counts line
// feeds and printing characters and keeps no state from one byte to the next.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "print/layout.h"

namespace {

// The layout as the estimate runs it: Feed_Text on 64 KiB pieces, the size of its read buffer.
void BM_Layout(benchmark::State& state) {
  const std::vector<unsigned char>& text = bench::Sample_Text_64MiB();
  constexpr std::size_t piece = std::size_t{1} << 16;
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
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond)->UseRealTime();

// For information: Feed byte by byte, as the page worker runs it (there the three system calls
// a byte cost far more).
void BM_Layout_Per_Byte(benchmark::State& state) {
  const std::vector<unsigned char>& text = bench::Sample_Text_64MiB();
  for (auto _ : state) {
    Layout layout;
    for (unsigned char byte : text) layout.Feed(byte);
    benchmark::DoNotOptimize(layout);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Layout_Per_Byte)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Layout_Floor(benchmark::State& state) {
  const std::vector<unsigned char>& text = bench::Sample_Text_64MiB();
  for (auto _ : state) {
    std::int64_t line_feeds = 0;
    std::int64_t printing = 0;
    for (unsigned char byte : text) {
      line_feeds += byte == '\n';
      printing += byte >= 0x21 && byte <= 0x7E;
    }
    benchmark::DoNotOptimize(line_feeds);
    benchmark::DoNotOptimize(printing);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Layout_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
