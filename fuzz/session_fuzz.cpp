// Fuzz target: arbitrary console input for the built program.
//
// Each input runs the program in a fresh scratch folder holding a stock, a registry, a wait
// queue and two texts, with the input on standard input. Refills pause a second a step and
// prints pace a page a second, so a run is killed after a time limit; that is no failure. What
// must hold, killed or not:
//   - the program ends with status 0 or 1 (or by our own kill), never by another signal, and no
//     sanitizer report appears on the standard error stream;
//   - "consumables.txt" still holds two whole numbers in the signed 32-bit range, "%d %d";
//   - the registry and the wait queue are still there and readable;
//   - no file appears but result files and, after a kill only, rewrite temporaries.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "support/data_checks.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr std::size_t max_input = 2048;  // enough for a few dozen requests
constexpr double time_limit_seconds = 1.5;

// Sanitizer reports exit with these, so they never pass for the program's own status 1.
constexpr int asan_status = 86;
constexpr int ubsan_status = 87;

// Ends the fuzz run; libFuzzer keeps the input as the crash's artifact, and the run's folder
// stays where it is (the abort runs no destructor) for a look.
[[noreturn]] void Fail(const std::string& what, const std::string& folder) {
  std::fprintf(stderr, "session_fuzz: %s\nthe run's files are kept in %s\n", what.c_str(),
               folder.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), std::min(size, max_input));
  Scratch_Dir run;

  const std::set<std::string> starting = {"consumables.txt", "registereduser.txt", "waitqueue.txt",
                                          "a.txt", "b.txt"};
  // Close to the limits, so that most refills reach them within a step or two and pause little.
  Write_File("consumables.txt", "2990 95");
  Write_File("registereduser.txt", "\nkim\nlee");
  Write_File("waitqueue.txt", "old.txt");
  Write_File("a.txt", "hello\nworld\n");
  Write_File("b.txt", "0123456789\n0123456789abc\n\t\r\xFF\n1\n2\n3\n4\n5\n6\n7\n8\n9\n");

  Program_Run result = Run_Program(
      {.input = input,
       .dir = run.path(),
       .env = {{"ASAN_OPTIONS", "exitcode=" + std::to_string(asan_status) + ":detect_leaks=1"},
               {"UBSAN_OPTIONS",
                "halt_on_error=1:print_stacktrace=1:exitcode=" + std::to_string(ubsan_status)}},
       .time_limit_seconds = time_limit_seconds,
       .out = Stream::null_device});
  const bool killed = result.timed_out;

  const std::string& err = result.err;
  if (err.find("Sanitizer") != std::string::npos ||
      err.find("runtime error") != std::string::npos) {
    Fail("sanitizer report:\n" + err, run.path());
  }
  if (!killed) {
    if (result.signal != 0) {
      Fail("ended by signal " + std::to_string(result.signal), run.path());
    }
    if (result.status != 0 && result.status != 1) {
      Fail("exit status " + std::to_string(result.status) + "\n" + err, run.path());
    }
  }

  std::optional<std::string> stock = Read_File("consumables.txt");
  long long ink = 0, paper = 0;
  if (!stock) Fail("consumables.txt is gone", run.path());
  if (!Parse_Written_Stock(*stock, ink, paper)) {
    Fail("consumables.txt no longer holds two numbers: " + *stock, run.path());
  }
  for (const char* list : {"registereduser.txt", "waitqueue.txt"}) {
    if (!Read_File(list)) Fail(std::string(list) + " is gone or unreadable", run.path());
  }
  for (const auto& entry : fs::directory_iterator(run.path())) {
    std::string name = entry.path().filename().string();
    if (starting.count(name) || name.starts_with("result_of_")) continue;
    if (killed && Is_Rewrite_Temporary(name)) continue;
    if (name == ".netprinter.lock") continue;  // the record of the lock's last holder
    if (name == "jobs.json") continue;         // the job table
    Fail("unexpected file " + name, run.path());
  }
  return 0;
}
