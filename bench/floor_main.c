/* The floor program of the memory measurement: one registry floor (registry_floor.h) as a small
 * process of its own, so that its peak resident set can stand beside the program's.
 *
 *   netprinter_floor admission|current|add|delete NAME WARM_UP_FOLDER
 *
 * Does the work once in WARM_UP_FOLDER (a registry of two names), so that what the work touches
 * whatever the size (code, stack, the buffers) is in, as it is in the program at its prompt after
 * the same warm-up; then in the working folder. The console text of both goes to standard output.
 * Then it writes "BEFORE PEAK" to the standard error stream: its resident set before the second
 * work and its peak resident set during it, in KiB (the peak is reset to the resident set just
 * before). Exit status 1 when the work fails. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "registry_floor.h"

/* A "VmRSS" or "VmHWM" line of /proc/self/status, in KiB; -1 when there is none. */
static long status_kib(const char *field) {
  FILE *status = fopen("/proc/self/status", "r");
  char line[256];
  long kib = -1;
  const size_t length = strlen(field);
  if (!status) return -1;
  while (fgets(line, sizeof line, status)) {
    if (strncmp(line, field, length) == 0 && line[length] == ':') {
      sscanf(line + length + 1, "%ld", &kib);
      break;
    }
  }
  fclose(status);
  return kib;
}

static void reset_peak(void) {
  FILE *clear = fopen("/proc/self/clear_refs", "w");
  if (clear) {
    fputs("5", clear);
    fclose(clear);
  }
}

static void to_stdout(const char *text, size_t size) {
  fwrite(text, 1, size, stdout);
  fflush(stdout);
}

static int work(const char *operation, const char *name) {
  if (strcmp(operation, "admission") == 0) return floor_admission(name, to_stdout);
  if (strcmp(operation, "current") == 0) return floor_current(to_stdout);
  if (strcmp(operation, "add") == 0) return floor_add(name, to_stdout);
  if (strcmp(operation, "delete") == 0) return floor_delete(name, to_stdout);
  return 0;
}

int main(int argc, char **argv) {
  int here;
  long before, peak;
  int done;
  if (argc != 4) {
    fputs("usage: netprinter_floor admission|current|add|delete NAME WARM_UP_FOLDER\n", stderr);
    return 2;
  }
  here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0 || chdir(argv[3]) != 0 || !work(argv[1], argv[2]) || fchdir(here) != 0) {
    fputs("netprinter_floor: the warm-up failed\n", stderr);
    return 1;
  }
  close(here);
  before = status_kib("VmRSS");
  reset_peak();
  done = work(argv[1], argv[2]);
  peak = status_kib("VmHWM");
  fprintf(stderr, "%ld %ld\n", before, peak);
  return done ? 0 : 1;
}
