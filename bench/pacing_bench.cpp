// The pacing of the pages, spinning (the default) against sleeping on a timer (--pacing=sleep):
// the same job printed with the real clock, its wall time and the CPU time of the thread that
// prints it. The spinning wait is the floor of the page timing (the sleeping one must keep its
// pace, a second a page, within a few milliseconds); the CPU time says what each costs.
//
// The worker runs on the benchmark's thread in the scratch folder, as in the page worker's
// benchmark. Every page waits its second: the page need is 0, as when another request came
// after the job. A tick source that is the real clock counts its readings, the polls of a wait.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/console_io.h"
#include "print/worker.h"
#include "state/state.h"
#include "support/scratch.h"

namespace {

constexpr int pages = 2;  // each followed by a timed wait
const char* const pacing_job = "pacing_job.txt";

std::atomic<std::uint64_t> readings{0};
std::uint32_t Counted_Tick() {
  ++readings;
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void Console_Sink(std::string_view) {}

double Thread_Cpu_Ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void Print_Paced(benchmark::State& state, Pacing how) {
  std::string text;
  for (int line = 0; line < 9 * pages; ++line) text += "ab\n";
  testing_support::Write_File(pacing_job, text);
  testing_support::Write_File("consumables.txt", "3000 100");
  testing_support::Write_File("registereduser.txt", "kim");
  platform::Set_Tick_Source(Counted_Tick);
  platform::Set_Output_Sink(Console_Sink);
  Set_Pacing(how);
  double cpu_ms = 0;
  double wall_ms = 0;
  std::uint64_t polls = 0;
  for (auto _ : state) {
    testing_support::Write_File("waitqueue.txt", pacing_job);
    current_page_info = 0;
    current_print = 1;
    readings = 0;
    const double cpu_before = Thread_Cpu_Ms();
    const auto start = std::chrono::steady_clock::now();
    Make_Onpage(pacing_job, static_cast<std::int64_t>(text.size()),
                std::make_shared<Worker_Control>());
    wall_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    cpu_ms += Thread_Cpu_Ms() - cpu_before;
    polls += readings.load();
  }
  Set_Pacing(Pacing::spin);
  platform::Set_Output_Sink(nullptr);
  platform::Set_Tick_Source(nullptr);
  const auto runs = static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = cpu_ms / runs;
  state.counters["cpu_share"] = cpu_ms / wall_ms;  // of one core, over the whole job
  // How far each wait ran past its second, the copying of its page included.
  state.counters["late_ms_per_page"] = (wall_ms / runs - 1000.0 * pages) / pages;
  state.counters["clock_reads"] = static_cast<double>(polls) / runs;
}

// The floor: the spinning wait.
void BM_Pacing_Spin(benchmark::State& state) { Print_Paced(state, Pacing::spin); }
BENCHMARK(BM_Pacing_Spin)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Pacing_Sleep(benchmark::State& state) { Print_Paced(state, Pacing::sleep); }
BENCHMARK(BM_Pacing_Sleep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
