// The floor program of the memory measurement: one registry floor (registry_floor.h) as a small
// process of its own, so that its peak resident set can stand beside the program's.
//
//   netprinter_floor admission|current|add|delete NAME WARM_UP_FOLDER
//
// Does the work once in WARM_UP_FOLDER (a registry of two names), so that what the work touches
// whatever the size (code, stack, the allocator's first blocks, the output buffer) is in, as it is
// in the program at its prompt after the same warm-up; then in the working folder. The console
// text of both goes to standard output. Then it writes "BEFORE PEAK" to the standard error
// stream: its resident set before the second work and its peak resident set during it, in KiB
// (the peak is reset to the resident set just before). Exit status 1 when the work fails.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "registry_floor.h"

namespace {

// A "VmRSS" or "VmHWM" line of /proc/self/status, in KiB; -1 when there is none.
long Status_Kib(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      std::sscanf(line + length + 1, "%ld", &kib);
      break;
    }
  }
  std::fclose(status);
  return kib;
}

void Reset_Peak() {
  if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", clear);
    std::fclose(clear);
  }
}

void To_Stdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: netprinter_floor admission|current|add|delete NAME WARM_UP_FOLDER\n",
               stderr);
    return 2;
  }
  const std::string_view operation = argv[1];
  const std::string_view name = argv[2];
  const auto work = [operation, name] {
    if (operation == "admission") return bench_floor::Admission(name, To_Stdout);
    if (operation == "current") return bench_floor::Current(To_Stdout);
    if (operation == "add") return bench_floor::Add(name, To_Stdout);
    if (operation == "delete") return bench_floor::Delete(name, To_Stdout);
    return false;
  };
  const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0 || ::chdir(argv[3]) != 0 || !work() || ::fchdir(here) != 0) {
    std::fputs("netprinter_floor: the warm-up failed\n", stderr);
    return 1;
  }
  ::close(here);
  const long before = Status_Kib("VmRSS");
  Reset_Peak();
  const bool done = work();
  const long peak = Status_Kib("VmHWM");
  std::fprintf(stderr, "%ld %ld\n", before, peak);
  return done ? 0 : 1;
}
