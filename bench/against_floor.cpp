/*
 * Sums the floor's and the subject's seconds over the run, hands the subject's part to the library
 * as manual time, and makes counters of the sums after the loop; callers register with
 * UseManualTime for that time to count.
 */
#include "against_floor.h"

#include <chrono>

namespace bench {

void Against_Floor(benchmark::State& state, const std::function<std::size_t()>& floor,
                   const std::function<std::size_t()>& subject, const char* bytes_counter,
                   const std::function<bool()>& after) {
  using Clock = std::chrono::steady_clock;
  double floor_seconds = 0;
  double subject_seconds = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (floor() == 0) {
      state.SkipWithError("the floor failed");
      break;
    }
    const Clock::time_point between = Clock::now();
    bytes = subject();
    const Clock::time_point end = Clock::now();
    if (bytes == 0) {
      state.SkipWithError("no answer came");
      break;
    }
    // Reached only when both gave bytes, so the two sums cover the same iterations.
    floor_seconds += std::chrono::duration<double>(between - start).count();
    const double subject_part = std::chrono::duration<double>(end - between).count();
    subject_seconds += subject_part;
    state.SetIterationTime(subject_part);
    if (after && !after()) {
      state.SkipWithError("what the subject changed could not be put back");
      break;
    }
  }
  // Zero when the first floor or subject call failed; the ratio would then divide by zero.
  if (floor_seconds > 0) {
    // The library divides by the iterations: 0.006 s over 3 gives 6000 / 3 = 2000.
    state.counters["floor_us"] =
        benchmark::Counter(floor_seconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["x_floor"] = subject_seconds / floor_seconds;
    state.counters[bytes_counter] = static_cast<double>(bytes);
  }
}

}  // namespace bench
