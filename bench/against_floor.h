// A benchmark that times its floor and its subject in every iteration, one after the other, so
// that a busy moment of the machine falls on both alike.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>

namespace bench {

// Runs `floor` and then `subject` in every iteration, each giving the bytes it handled (0 ends
// the run as a failure). The time reported is the subject's; the counters give the floor's time
// per iteration (floor_us), the ratio x_floor = subject / floor, and the subject's last size in
// bytes under the name `bytes_counter`. `after`, when given, runs once the subject is timed, and
// is timed with neither (it puts back what the subject changed).
void Against_Floor(benchmark::State& state, const std::function<std::size_t()>& floor,
                   const std::function<std::size_t()>& subject, const char* bytes_counter,
                   const std::function<bool()>& after = {});

}  // namespace bench
