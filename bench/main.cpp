// Runs the benchmarks, each beside its floor, and prints every one as a ratio to its floor; then
// measures the real program's peak memory: while it prints, and during each registry operation
// against the floor program doing the floor's work.
//
//   netprinter_bench [--program=PATH] [--floor-program=PATH] [--skip-memory]
//                    [--memory-rounds=N] [Google Benchmark flags]
//
// By default every benchmark runs 5 times, the repetitions of all benchmarks interleaved in random
// order, so a slow moment of the machine falls on subject and floor alike. The ratio is the
// median time of the subject over the median time of its floor; the range beside it is the
// smallest and largest ratio of one round (repetition i of the subject over repetition i of the
// floor).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "support/process.h"
#include "support/scratch.h"

#ifndef NETPRINTER_FLOOR_BINARY
#define NETPRINTER_FLOOR_BINARY "netprinter_floor"
#endif

namespace {

enum class Unit { per_byte, per_operation };

struct Pair {
  std::string what;
  std::string subject;  // benchmark name: function, then "/" and its argument if it has one
  std::string floor;
  std::string floor_what;
  double goal;  // the ratio to stay within; 0 when there is none
  Unit unit;
};

std::vector<Pair> Pairs() {
  std::vector<Pair> pairs = {
      {"layout (Feed_Text, 64 KiB pieces), 64 MiB of ordinary text", "BM_Layout", "BM_Layout_Floor",
       "plain count of the three byte classes", 3.0, Unit::per_byte},
      {"layout, 64 MiB of line feeds only", "BM_Layout_Shape/line_feeds", "BM_Layout",
       "the layout of ordinary text", 2.0, Unit::per_byte},
      {"layout, 64 MiB of one word", "BM_Layout_Shape/one_word", "BM_Layout",
       "the layout of ordinary text", 2.0, Unit::per_byte},
      {"layout, 64 MiB of \"ab\\n\" lines", "BM_Layout_Shape/short_lines", "BM_Layout",
       "the layout of ordinary text", 2.0, Unit::per_byte},
      {"page worker, 32 KiB text, per byte", "BM_Page_Worker", "BM_Page_Worker_Floor",
       "open(O_WRONLY|O_APPEND|O_CREAT), write 1 byte, close, per byte", 1.25, Unit::per_byte},
      {"the same, for information", "BM_Page_Worker", "BM_Page_Worker_Floor_Checked",
       "the same with O_NOFOLLOW|O_NONBLOCK and a statx of type, mode, owner and inode", 0,
       Unit::per_byte},
      {"the floor's look, for information", "BM_Page_Worker_Floor_Fstat",
       "BM_Page_Worker_Floor_Checked", "the look made with statx instead of fstat", 0,
       Unit::per_byte},
      {"estimate of a 64 MiB file in the page cache", "BM_Estimate_File", "BM_Estimate_Floor",
       "read() into the same 64 KiB buffer, plus the plain count", 3.0, Unit::per_byte},
  };
  const struct {
    const char* name;
    const char* what;
  } operations[] = {
      {"Admission", "admission (registry check, queue full)"},
      {"Current", "`current`"},
      {"Add", "`add` of a new name"},
      {"Delete", "`delete` of a name"},
  };
  for (const char* names : {"1000", "100000", "1000000"}) {
    for (const auto& operation : operations) {
      const std::string subject = std::string("BM_") + operation.name;
      pairs.push_back({std::string(operation.what) + ", " + names + " names", subject + "/" + names,
                       subject + "_Floor/" + names,
                       "C: the file streamed through a 64 KiB buffer, the ID found with memmem",
                       1.5, Unit::per_operation});
    }
  }
  return pairs;
}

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
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      Timing& timing = timings[name];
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

// A time per byte or per operation, in the unit that keeps it readable.
std::string Shown(double seconds, double bytes, Unit unit) {
  if (unit == Unit::per_byte) {
    double ns = seconds / bytes * 1e9;
    return ns >= 1000 ? Format("%.2f us/byte", ns / 1000) : Format("%.3f ns/byte", ns);
  }
  double us = seconds * 1e6;
  return us >= 1000 ? Format("%.2f ms", us / 1000) : Format("%.1f us", us);
}

std::string Goal(double goal, double ratio) {
  if (goal <= 0) return "none";
  return Format("%gx", goal) + (ratio <= goal ? " (met)" : " (missed)");
}

// Prints the timed pairs; false when one of them failed.
bool Print_Timings(const Ratio_Reporter& reporter) {
  std::printf("| Measurement | Subject | Floor | Ratio (range) | Goal |\n");
  std::printf("|---|---|---|---|---|\n");
  bool failed = false;
  for (const Pair& pair : Pairs()) {
    auto subject = reporter.timings.find(pair.subject);
    auto floor = reporter.timings.find(pair.floor);
    if (subject == reporter.timings.end() || floor == reporter.timings.end()) continue;
    const Timing& s = subject->second;
    const Timing& f = floor->second;
    if (s.failed || f.failed || s.seconds.empty() || f.seconds.empty()) {
      std::printf("| %s | failed | failed | - | - |\n", pair.what.c_str());
      failed = true;
      continue;
    }
    double ratio = Median(s.seconds) / Median(f.seconds);
    double low = 1e300, high = 0;
    for (std::size_t i = 0; i < std::min(s.seconds.size(), f.seconds.size()); ++i) {
      low = std::min(low, s.seconds[i] / f.seconds[i]);
      high = std::max(high, s.seconds[i] / f.seconds[i]);
    }
    std::printf("| %s | %s | %s: %s | %.2fx (%.2f-%.2f) | %s |\n", pair.what.c_str(),
                Shown(Median(s.seconds), s.bytes, pair.unit).c_str(), pair.floor_what.c_str(),
                Shown(Median(f.seconds), f.bytes, pair.unit).c_str(), ratio, low, high,
                Goal(pair.goal, ratio).c_str());
  }
  return !failed;
}

// Prints the memory measurements; false when one of them failed.
bool Print_Memory(const std::string& program, const std::string& floor_program,
                  const std::string& scratch, int rounds) {
  bool failed = false;
  std::printf("\n| Peak memory | Program | Floor | Ratio | Goal |\n");
  std::printf("|---|---|---|---|---|\n");
  bench::Peak_Memory memory = bench::Measure_Peak_Memory(program, scratch);
  if (!memory.ok) {
    std::printf("| printing a 1 MiB text | failed: %s | - | - | - |\n", memory.error.c_str());
    failed = true;
  } else {
    std::printf(
        "| printing a 1 MiB text (%.0f s watched, %ld bytes printed) | %ld KiB "
        "| the idle program at its first prompt: %ld KiB | %.2fx | none |\n",
        memory.seconds, memory.printed_bytes, memory.printing_kib, memory.idle_kib,
        static_cast<double>(memory.printing_kib) / static_cast<double>(memory.idle_kib));
  }

  // What each operation adds to the resident set of the process that does it: the program's peak
  // during the command over its size at the prompt, against the floor process's peak during its
  // work over its size before it. (The program's own size at rest, about 8 MB with the HTTP and
  // TLS libraries it links, is no part of the operation's cost; both sizes are shown.)
  std::vector<bench::Operation_Memory> operations =
      bench::Measure_Registry_Memory(program, floor_program, scratch, rounds);
  for (const bench::Operation_Memory& op : operations) {
    if (!op.ok) {
      std::printf("| %s, %zu names | failed: %s | - | - | - |\n", op.operation.c_str(), op.names,
                  op.error.c_str());
      failed = true;
      continue;
    }
    const long program_adds = op.program_peak_kib - op.program_idle_kib;
    const long floor_adds = op.floor_peak_kib - op.floor_idle_kib;
    const double ratio =
        static_cast<double>(program_adds) / static_cast<double>(std::max(floor_adds, 1L));
    std::printf(
        "| %s, %zu names: added to the resident set | +%ld KiB (peak %ld, at the prompt %ld) "
        "| +%ld KiB (peak %ld, before the work %ld) | %.2fx | %s |\n",
        op.operation.c_str(), op.names, program_adds, op.program_peak_kib, op.program_idle_kib,
        floor_adds, op.floor_peak_kib, op.floor_idle_kib, ratio, Goal(1.5, ratio).c_str());
  }
  bench::Memory_Return back = bench::Measure_Memory_Return(program, scratch);
  if (!back.ok) {
    std::printf("| resident at the prompt after a large report | failed: %s | - | - | - |\n",
                back.error.c_str());
    failed = true;
  } else {
    const double ratio =
        static_cast<double>(back.after_large_kib) / static_cast<double>(back.after_small_kib);
    std::printf(
        "| resident at the prompt after `current` over 1000000 names (its peak %ld KiB; after a "
        "second one %ld KiB) | %ld KiB | after `current` over 1000 names: %ld KiB (%ld KiB when "
        "started) | %.2fx (+%ld KiB) | none kept but fixed buffers: %s |\n",
        back.large_peak_kib, back.after_second_large_kib, back.after_large_kib,
        back.after_small_kib, back.started_kib, ratio, back.after_large_kib - back.after_small_kib,
        back.after_second_large_kib <= back.after_large_kib ? "nothing grows (met)"
                                                            : "it grows (missed)");
  }
  return !failed;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = testing_support::Program_Path();
  std::string floor_program = NETPRINTER_FLOOR_BINARY;
  bool measure_memory = true;
  int memory_rounds = 3;
  std::vector<char*> args{argv[0]};
  std::string repetitions = "--benchmark_repetitions=5";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(repetitions.data());
  args.push_back(interleave.data());
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--program=", 10) == 0) {
      program = argv[i] + 10;
    } else if (std::strncmp(argv[i], "--floor-program=", 16) == 0) {
      floor_program = argv[i] + 16;
    } else if (std::strcmp(argv[i], "--skip-memory") == 0) {
      measure_memory = false;
    } else if (std::strncmp(argv[i], "--memory-rounds=", 16) == 0) {
      memory_rounds = std::max(1, std::atoi(argv[i] + 16));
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
  bool ok = Print_Timings(reporter);
  if (measure_memory)
    ok = Print_Memory(program, floor_program, scratch.path(), memory_rounds) && ok;
  if (!ok) {
    std::printf("\nSomething failed; its files are kept in %s\n", scratch.path().c_str());
    scratch.Keep();
    return 1;
  }
  return 0;
}
