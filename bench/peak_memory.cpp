// Peak memory of the real program: once idle at its first prompt (the floor), once while it
// prints a 1 MiB text. A real print paces its pages at one a second, so the 1 MiB job would run
// for hours; the program is watched for a few seconds of printing, which repeats the same steps
// page after page, and then ended.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "bench_support.h"

namespace bench {
namespace {

struct Child {
  pid_t pid = -1;
  int input = -1;  // the write end of the program's standard input
};

// Starts `program` in `folder`, its standard input a pipe, its output into files there.
Child Start(const std::string& program, const std::string& folder) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    int out = ::open("console_out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = ::open("console_err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || err < 0) ::_exit(127);
    ::dup2(pipe_ends[0], 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(out);
    ::close(err);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), argv);
    ::_exit(127);
  }
  ::close(pipe_ends[0]);
  if (pid < 0) {
    ::close(pipe_ends[1]);
    return {};
  }
  return {pid, pipe_ends[1]};
}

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

// Ends the child and collects it. (Its ru_maxrss would not serve: the kernel counts the pages
// the child shared with this large process between fork and exec.)
void End(Child& child) {
  if (child.input >= 0) ::close(child.input);
  ::kill(child.pid, SIGKILL);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  child.pid = -1;
}

// Samples the peak resident set of `child` every 250 ms for `seconds`; the largest reading.
long Watch(const Child& child, double seconds, const char* result_file, long& printed) {
  long peak = -1;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    long hwm = Status_Kib(child.pid, "VmHWM");
    long rss = Status_Kib(child.pid, "VmRSS");
    if (hwm > peak) peak = hwm;
    if (rss > peak) peak = rss;
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() >= seconds) break;
  }
  if (result_file) {
    struct stat info {};
    printed = ::stat(result_file, &info) == 0 ? static_cast<long>(info.st_size) : 0;
  }
  return peak;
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
  Write_Text(folder + "/consumables.txt", "100000000 100000000");
  Write_Text(folder + "/registereduser.txt", "kim");
  Write_Text(folder + "/waitqueue.txt", "");
  std::vector<unsigned char> big = Sample_Text(mebibyte);
  Write_Bytes(folder + "/big.txt", big.data(), big.size());

  // The floor: the program started, its greeting written, waiting for an ID.
  Child idle = Start(program, folder);
  if (idle.pid < 0) {
    result.error = "cannot start " + program;
    return result;
  }
  long unused = 0;
  result.idle_kib = Watch(idle, 1.0, nullptr, unused);
  End(idle);

  Child printing = Start(program, folder);
  if (printing.pid < 0) {
    result.error = "cannot start " + program;
    return result;
  }
  const std::string request = "kim big.txt\n";
  if (::write(printing.input, request.data(), request.size()) !=
      static_cast<ssize_t>(request.size())) {
    End(printing);
    result.error = "cannot write the request";
    return result;
  }
  ::close(printing.input);  // end of input: the program waits for its job to finish printing
  printing.input = -1;
  result.seconds = 5.0;
  const std::string result_file = folder + "/result_of_big.txt";
  result.printing_kib = Watch(printing, result.seconds, result_file.c_str(), result.printed_bytes);
  End(printing);

  if (result.printed_bytes <= 0) {
    result.error = "the program printed nothing (see " + folder + "/console_*.txt)";
    return result;
  }
  result.ok = result.idle_kib > 0 && result.printing_kib > 0;
  if (!result.ok) result.error = "no reading of /proc/PID/status";
  return result;
}

}  // namespace bench
