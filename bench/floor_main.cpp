// The floor program of the memory measurement: one registry floor (registry_floor.h) as a small
// process of its own, so that its peak resident set can stand beside the program's.
//
//   netprinter_floor admission|current|add|delete NAME
//
// Works on the data files of the working folder and writes the console text to standard output.
// Then it writes "IDLE PEAK" to the standard error stream: its resident set before the work and
// its peak resident set during it, in KiB (the peak is reset to the resident set just before the
// work, so the start-up of the process does not count). Exit status 1 when the work fails.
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
  if (argc != 3) {
    std::fputs("usage: netprinter_floor admission|current|add|delete NAME\n", stderr);
    return 2;
  }
  const std::string_view operation = argv[1];
  const std::string_view name = argv[2];
  const long idle = Status_Kib("VmRSS");
  Reset_Peak();
  bool done = false;
  if (operation == "admission") done = bench_floor::Admission(name, To_Stdout);
  if (operation == "current") done = bench_floor::Current(To_Stdout);
  if (operation == "add") done = bench_floor::Add(name, To_Stdout);
  if (operation == "delete") done = bench_floor::Delete(name, To_Stdout);
  const long peak = Status_Kib("VmHWM");
  std::fprintf(stderr, "%ld %ld\n", idle, peak);
  return done ? 0 : 1;
}
