// Runs the benchmarks, each beside its floor, and prints every one as a ratio to its floor; then
// measures the real program's peak memory against its idle size.
//
//   netprinter_bench [--program=PATH] [--skip-memory] [Google Benchmark flags]
//
// By default every benchmark runs 5 times, the repetitions of all benchmarks interleaved in random
// order, so a slow moment of the machine falls on subject and floor alike. The ratio is the
// median time of the subject over the median time of its floor; the range beside it is the
// smallest and largest ratio of one round (repetition i of the subject over repetition i of the
// floor).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

struct Pair {
  const char* what;
  const char* subject;
  const char* floor;
  const char* floor_what;
  double target;  // the ratio to stay within; 0 when there is none
};

const Pair pairs[] = {
    {"layout state machine, 64 MiB in memory", "BM_Layout", "BM_Layout_Floor",
     "one pass counting line feeds and printing characters", 1.5},
    {"page worker, 32 KiB text, per byte", "BM_Page_Worker", "BM_Page_Worker_Floor",
     "open(O_WRONLY|O_APPEND|O_CREAT), write 1 byte, close, per byte", 1.2},
    {"estimate of a 64 MiB file in the page cache", "BM_Estimate_File", "BM_Estimate_Floor",
     "fread loop with the same 64 KiB buffer, no counting", 0},
};

struct Timing {
  std::vector<double> seconds;  // per iteration, one entry per repetition, in repetition order
  double bytes = 0;             // text bytes one iteration handles
  bool failed = false;
};

// The console reporter, keeping each repetition's time per iteration for the ratios.
class Ratio_Reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, Timing> timings;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      Timing& timing = timings[run.run_name.function_name];
      if (run.error_occurred || run.iterations == 0) {
        timing.failed = true;
        continue;
      }
      auto repetition = static_cast<std::size_t>(std::max<std::int64_t>(run.repetition_index, 0));
      if (timing.seconds.size() <= repetition) timing.seconds.resize(repetition + 1, 0);
      timing.seconds[repetition] = run.real_accumulated_time / static_cast<double>(run.iterations);
      auto bytes = run.counters.find("text_bytes");
      if (bytes != run.counters.end()) timing.bytes = bytes->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Time per byte, in the unit that keeps it readable.
std::string Per_Byte(double seconds, double bytes) {
  double ns = seconds / bytes * 1e9;
  return ns >= 1000 ? Format("%.2f us/byte", ns / 1000) : Format("%.3f ns/byte", ns);
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = testing_support::Program_Path();
  bool measure_memory = true;
  std::vector<char*> args{argv[0]};
  std::string repetitions = "--benchmark_repetitions=5";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(repetitions.data());
  args.push_back(interleave.data());
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--program=", 10) == 0) {
      program = argv[i] + 10;
    } else if (std::strcmp(argv[i], "--skip-memory") == 0) {
      measure_memory = false;
    } else {
      args.push_back(argv[i]);  // later flags win over the defaults above
    }
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);

  // The product opens its files by name in the working directory.
  testing_support::Scratch_Dir scratch;
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  Ratio_Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf(
      "\nMachine: %u hardware threads. Ratios: median of subject / median of floor; "
      "range over the repetitions.\n\n",
      std::thread::hardware_concurrency());
  std::printf("| Measurement | Subject | Floor | Ratio (range) | Target |\n");
  std::printf("|---|---|---|---|---|\n");
  bool failed = false;
  for (const Pair& pair : pairs) {
    auto subject = reporter.timings.find(pair.subject);
    auto floor = reporter.timings.find(pair.floor);
    if (subject == reporter.timings.end() || floor == reporter.timings.end()) continue;
    const Timing& s = subject->second;
    const Timing& f = floor->second;
    if (s.failed || f.failed || s.seconds.empty() || f.seconds.empty()) {
      std::printf("| %s | failed | failed | - | - |\n", pair.what);
      failed = true;
      continue;
    }
    double ratio = Median(s.seconds) / Median(f.seconds);
    double low = 1e300, high = 0;
    for (std::size_t i = 0; i < std::min(s.seconds.size(), f.seconds.size()); ++i) {
      low = std::min(low, s.seconds[i] / f.seconds[i]);
      high = std::max(high, s.seconds[i] / f.seconds[i]);
    }
    std::string target = pair.target > 0 ? Format("%.1fx", pair.target) : "none";
    if (pair.target > 0) {
      target += ratio <= pair.target ? " (met)" : " (missed)";
    }
    std::printf("| %s | %s | %s: %s | %.2fx (%.2f-%.2f) | %s |\n", pair.what,
                Per_Byte(Median(s.seconds), s.bytes).c_str(), pair.floor_what,
                Per_Byte(Median(f.seconds), f.bytes).c_str(), ratio, low, high, target.c_str());
  }

  if (measure_memory) {
    bench::Peak_Memory memory = bench::Measure_Peak_Memory(program, scratch.path());
    if (!memory.ok) {
      std::printf("| peak memory printing a 1 MiB text | failed: %s | - | - | - |\n",
                  memory.error.c_str());
      failed = true;
    } else {
      std::printf(
          "| peak memory printing a 1 MiB text (%.0f s watched, %ld bytes printed) | %ld KiB "
          "| the idle program at its first prompt: %ld KiB | %.2fx | none |\n",
          memory.seconds, memory.printed_bytes, memory.printing_kib, memory.idle_kib,
          static_cast<double>(memory.printing_kib) / static_cast<double>(memory.idle_kib));
    }
  }
  if (failed) {
    std::printf("\nSomething failed; its files are kept in %s\n", scratch.path().c_str());
    scratch.Keep();
    return 1;
  }
  return 0;
}
