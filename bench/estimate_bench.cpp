// The estimate of a whole 64 MiB file already in the page cache, against reading the same file
// with read() into the same 64 KiB buffer and counting its byte classes with the layout's floor
// (the plain count).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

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
    if (!Estimate_File(path, estimate).Ok()) {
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      state.SkipWithError("cannot open the estimate's file");
      break;
    }
    bench::Byte_Class_Counts counts;
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
      bench::Count_Byte_Classes(buffer, static_cast<std::size_t>(n), counts);
    }
    ::close(fd);
    benchmark::DoNotOptimize(counts);
  }
  std::size_t size = bench::Sample_Text_64MiB().size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["text_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Estimate_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
