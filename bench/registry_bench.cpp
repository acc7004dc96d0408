// The operations whose cost grows with the registry, at 1,000, 100,000 and 1,000,000 names, each
// against its floor (registry_floor.h): the registry check of an admission, and the
// administrator's `current`, `add` and `delete`. The program's functions run in this process on
// the data files of the working folder, as the console calls them for a request; their console
// text goes to a sink that counts it, and so does the floor's. Only the operation is timed
// (manual timing): putting the registry back between iterations is not.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "admission/chain.h"
#include "bench_support.h"
#include "platform/console_io.h"
#include "registry_floor.h"
#include "state/state.h"
#include "store/admin_report.h"
#include "store/registry.h"
#include "support/scratch.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const registry = "registereduser.txt";
const std::string registered = "kim";  // stands once, in the middle of the registry
const std::string new_name = "zed";    // stands nowhere

std::atomic<std::size_t> console_bytes{0};
void Count_Sink(std::string_view text) { console_bytes += text.size(); }

std::string captured;
void Capture_Sink(std::string_view text) { captured += text; }

// The pristine registry of `count` names, written once beside the working files; each run links
// the registry to it afresh, so that a rewrite (which renames a new file over the registry)
// leaves it as it was.
std::string Pristine(std::size_t count) {
  static std::map<std::size_t, std::string> made;
  auto found = made.find(count);
  if (found != made.end()) return found->second;
  const std::string path = "registry_" + std::to_string(count) + ".pristine";
  testing_support::Write_File(path, bench::Sample_Registry(count, registered));
  made.emplace(count, path);
  return path;
}

// The registry is a link to a pristine file only while a benchmark of this file runs, so that
// the other benchmarks, which write a registry of their own, never write through it.
void Unlink_Registry() { ::unlink(registry); }

void Link_Registry(std::size_t count) {
  ::unlink(registry);
  if (::link(Pristine(count).c_str(), registry) != 0) {
    throw std::runtime_error("cannot link the registry");
  }
}

// The working files for an operation on `count` names. The wait queue is full (six names), so
// an admission's registry check ends at the capacity check's refusal.
void Prepare(std::size_t count) {
  testing_support::Write_File("consumables.txt", "3000 100");
  testing_support::Write_File("waitqueue.txt", "a.txt\nb.txt\nc.txt\nd.txt\ne.txt\nf.txt");
  testing_support::Write_File("job.txt", "a small text\n");
  Link_Registry(count);
  cd.id = "chief";
}

enum class Operation { admission, current, add, remove };

void Run_Program(Operation operation) {
  switch (operation) {
    case Operation::admission: Divide_User_Input(registered, "job.txt"); break;
    case Operation::current: Make_Admin_Result('d'); break;
    case Operation::add: Add_User(new_name, "chief"); break;
    case Operation::remove: Delete_User(registered, "chief"); break;
  }
}

bool Run_Floor(Operation operation, bench_floor::Emit emit) {
  switch (operation) {
    case Operation::admission: return bench_floor::Admission(registered, emit);
    case Operation::current: return bench_floor::Current(emit);
    case Operation::add: return bench_floor::Add(new_name, emit);
    case Operation::remove: return bench_floor::Delete(registered, emit);
  }
  return false;
}

std::int64_t Registry_Size() {
  struct stat status {};
  if (::stat(registry, &status) != 0) throw std::runtime_error("no registry");
  return status.st_size;
}

// Puts back what an iteration changed: the name that an addition appended, or the registry that a
// delete replaced.
void Restore(Operation operation, std::size_t count, std::int64_t size) {
  if (operation == Operation::add && ::truncate(registry, size) != 0) {
    throw std::runtime_error("cannot cut the registry back");
  }
  if (operation == Operation::remove) Link_Registry(count);
}

// Both sides once, outside the timing: they must print the same text (the banner's clock line
// aside) and leave the same registry.
bool Same_Work(Operation operation, std::size_t count, std::string& why) {
  const std::int64_t size = Registry_Size();
  const auto clockless = [](std::string text) {
    const std::size_t at = text.find("1. Time ");
    if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
    return text;
  };
  captured.clear();
  platform::Set_Output_Sink(Capture_Sink);
  Run_Program(operation);
  const std::string program_out = clockless(captured);
  const std::string program_file = testing_support::Read_File(registry).value_or("<missing>");
  Restore(operation, count, size);
  captured.clear();
  const bool floor_ok = Run_Floor(operation, Capture_Sink);
  const std::string floor_out = clockless(captured);
  const std::string floor_file = testing_support::Read_File(registry).value_or("<missing>");
  Restore(operation, count, size);
  platform::Set_Output_Sink(Count_Sink);
  captured.clear();
  if (!floor_ok)
    why = "the floor failed";
  else if (program_out != floor_out)
    why = "the floor's console text differs from the program's";
  else if (program_file != floor_file)
    why = "the floor's registry differs from the program's";
  return why.empty();
}

void Measure(benchmark::State& state, Operation operation, bool floor) {
  const auto count = static_cast<std::size_t>(state.range(0));
  Prepare(count);
  platform::Set_Output_Sink(Count_Sink);
  std::string why;
  if (!Same_Work(operation, count, why)) {
    platform::Set_Output_Sink(nullptr);
    Unlink_Registry();
    state.SkipWithError(why.c_str());
    return;
  }
  const std::int64_t size = Registry_Size();
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (floor) {
      if (!Run_Floor(operation, Count_Sink)) {
        state.SkipWithError("the floor failed");
        break;
      }
    } else {
      Run_Program(operation);
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count());
    Restore(operation, count, size);
  }
  platform::Set_Output_Sink(nullptr);
  Unlink_Registry();
  state.counters["names"] = static_cast<double>(count);
}

void BM_Admission(benchmark::State& state) { Measure(state, Operation::admission, false); }
void BM_Admission_Floor(benchmark::State& state) { Measure(state, Operation::admission, true); }
void BM_Current(benchmark::State& state) { Measure(state, Operation::current, false); }
void BM_Current_Floor(benchmark::State& state) { Measure(state, Operation::current, true); }
void BM_Add(benchmark::State& state) { Measure(state, Operation::add, false); }
void BM_Add_Floor(benchmark::State& state) { Measure(state, Operation::add, true); }
void BM_Delete(benchmark::State& state) { Measure(state, Operation::remove, false); }
void BM_Delete_Floor(benchmark::State& state) { Measure(state, Operation::remove, true); }

#define NETPRINTER_REGISTRY_BENCHMARK(name)                                     \
  BENCHMARK(name)->Arg(1000)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit( \
      benchmark::kMicrosecond)

NETPRINTER_REGISTRY_BENCHMARK(BM_Admission);
NETPRINTER_REGISTRY_BENCHMARK(BM_Admission_Floor);
NETPRINTER_REGISTRY_BENCHMARK(BM_Current);
NETPRINTER_REGISTRY_BENCHMARK(BM_Current_Floor);
NETPRINTER_REGISTRY_BENCHMARK(BM_Add);
NETPRINTER_REGISTRY_BENCHMARK(BM_Add_Floor);
NETPRINTER_REGISTRY_BENCHMARK(BM_Delete);
NETPRINTER_REGISTRY_BENCHMARK(BM_Delete_Floor);

}  // namespace
