// Peak memory of the real program: once idle at its first prompt (the floor), once while it
// prints a 1 MiB text. A real print paces its pages at one a second, so the 1 MiB job would run
// for hours; the program is watched for a few seconds of printing, which repeats the same steps
// page after page, and then ended.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "support/process.h"
#include "support/scratch.h"

namespace bench {
namespace {

using testing_support::Program_Run;
using testing_support::Program_Session;
using testing_support::Write_File;

// The "VmHWM" (peak) or "VmRSS" (now) line of /proc/PID/status, in KiB; -1 when it is gone.
long Status_Kib(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == std::string(field) + ":") {
      long kib = -1;
      status >> kib;
      return kib;
    }
    std::getline(status, key);
  }
  return -1;
}

// Samples the peak resident set of the program every 250 ms for `seconds`, reading its console
// output meanwhile; the largest reading. (Its ru_maxrss would not serve: the kernel counts the
// pages the child shared with this large process between fork and exec.)
long Watch(Program_Session& program, double seconds) {
  long peak = -1;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    program.Read_For(std::chrono::milliseconds(250));
    long hwm = Status_Kib(program.Pid(), "VmHWM");
    long rss = Status_Kib(program.Pid(), "VmRSS");
    if (hwm > peak) peak = hwm;
    if (rss > peak) peak = rss;
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() >= seconds) break;
  }
  return peak;
}

// Ends the program and keeps what it wrote in the folder, for a look after a failure.
void End(Program_Session& program, const std::string& folder) {
  Program_Run run = program.Stop();
  Write_File(folder + "/console_out.txt", run.out);
  Write_File(folder + "/console_err.txt", run.err);
}

}  // namespace

Peak_Memory Measure_Peak_Memory(const std::string& program, const std::string& scratch) {
  Peak_Memory result;
  const std::string folder = scratch + "/peak_memory";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    result.error = "cannot make " + folder;
    return result;
  }
  // Stock enough for the whole job, so it is admitted and starts printing.
  Write_File(folder + "/consumables.txt", "100000000 100000000");
  Write_File(folder + "/registereduser.txt", "kim");
  Write_File(folder + "/waitqueue.txt", "");
  Write_File(folder + "/big.txt", As_Text(Sample_Text(mebibyte)));
  const testing_support::Program_Call call = {.dir = folder, .program = program};

  try {
    // The floor: the program started, its greeting written, waiting for an ID.
    Program_Session idle(call);
    result.idle_kib = Watch(idle, 1.0);
    End(idle, folder);

    Program_Session printing(call);
    printing.Type("kim big.txt\n");
    printing.End_Input();  // end of input: the program waits for its job to finish printing
    result.seconds = 5.0;
    result.printing_kib = Watch(printing, result.seconds);
    struct stat info {};
    const std::string result_file = folder + "/result_of_big.txt";
    result.printed_bytes = ::stat(result_file.c_str(), &info) == 0 ? info.st_size : 0;
    End(printing, folder);
  } catch (const std::exception& error) {
    result.error = error.what();
    return result;
  }

  if (result.printed_bytes <= 0) {
    result.error = "the program printed nothing (see " + folder + "/console_*.txt)";
    return result;
  }
  result.ok = result.idle_kib > 0 && result.printing_kib > 0;
  if (!result.ok) result.error = "no reading of /proc/PID/status";
  return result;
}

}  // namespace bench
