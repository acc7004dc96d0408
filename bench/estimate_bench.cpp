// The estimate of a whole 64 MiB file already in the page cache, against reading the same file
// with the same 64 KiB buffer and counting nothing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "admission/estimate.h"
#include "bench_support.h"
#include "support/scratch.h"

namespace {

const char* const estimate_file = "estimate_64mib.txt";

// Writes the sample once and reads it through, so both benchmarks find it in the page cache.
const std::string& Cached_File() {
  static const std::string path = [] {
    const std::vector<unsigned char>& text = bench::Sample_Text_64MiB();
    testing_support::Write_File(estimate_file, bench::As_Text(text));
    Estimate warm;
    Estimate_File(estimate_file, warm);
    return std::string(estimate_file);
  }();
  return path;
}

void BM_Estimate_File(benchmark::State& state) {
  const std::string& path = Cached_File();
  for (auto _ : state) {
    Estimate estimate;
    if (!Estimate_File(path, estimate)) {
      state.SkipWithError("cannot open the estimate's file");
      break;
    }
    benchmark::DoNotOptimize(estimate);
  }
  std::size_t size = bench::Sample_Text_64MiB().size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["text_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Estimate_File)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Estimate_Floor(benchmark::State& state) {
  const std::string& path = Cached_File();
  static unsigned char buffer[1 << 16];
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "r+");
    if (!file) {
      state.SkipWithError("cannot open the estimate's file");
      break;
    }
    while (std::fread(buffer, 1, sizeof buffer, file) > 0) benchmark::ClobberMemory();
    std::fclose(file);
  }
  std::size_t size = bench::Sample_Text_64MiB().size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["text_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Estimate_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
