// Peak memory of the real program. While it prints: once idle at its first prompt (the floor),
// once while it prints a 1 MiB text; a real print paces its pages at one a second, so the 1 MiB
// job would run for hours, and the program is watched for a few seconds of printing, which
// repeats the same steps page after page, and then ended. During each registry operation: the
// program at its prompt is given the command, against the floor program doing the floor's work.
// And whether its memory goes back after a large report.
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support/expected_text.h"
#include "support/process.h"
#include "support/scratch.h"

namespace bench {
namespace {

using testing_support::id_prompt;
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

// Resets the peak resident set of `pid` to what it holds now; false when the system refuses.
bool Reset_Peak(pid_t pid) {
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// Ends the program and keeps what it wrote in the folder, for a look after a failure.
void End(Program_Session& program, const std::string& folder) {
  Program_Run run = program.Stop();
  Write_File(folder + "/console_out.txt", run.out);
  Write_File(folder + "/console_err.txt", run.err);
}

// What is typed for each operation, and the names the floor takes.
struct Command {
  const char* operation;
  const char* typed;
  const char* name;
};
const Command commands[] = {
    {"admission", "kim job.txt\n", "kim"},
    {"current", "chief current\n", "-"},
    {"add", "chief add zed\n", "zed"},
    {"delete", "chief delete kim\n", "kim"},
};

// The data files of a registry operation on `registry` in `folder`, afresh: the queue full, so
// an admission ends at the capacity check, as in the timed benchmark.
void Prepare_Folder(const std::string& folder, const std::string& registry) {
  Write_File(folder + "/consumables.txt", "3000 100");
  Write_File(folder + "/waitqueue.txt", "a.txt\nb.txt\nc.txt\nd.txt\ne.txt\nf.txt");
  Write_File(folder + "/job.txt", "a small text\n");
  Write_File(folder + "/registereduser.txt", registry);
}

// The registry of the warm-up: the operation's own names and one more.
const char* const warm_up_registry = "kim\nlee";

// Types `command` into the program and waits for the prompt that follows its answer.
bool Answer(Program_Session& session, const char* command) {
  const std::size_t before = session.Out().size();
  session.Type(command);
  return session.Read_Until(
      [before](const std::string& out) {
        return out.size() > before + id_prompt.size() && out.ends_with(id_prompt);
      },
      std::chrono::seconds(60));
}

// One run of the program and one of the floor program. Each first does the operation once on a
// registry of two names, so that what it touches whatever the size (code, stack, the allocator's
// first blocks, the output buffer) is in, and then the operation on the registry to measure, with
// its peak reset just before it.
Operation_Memory Measure_Once(const std::string& program, const std::string& floor_program,
                              const std::string& folder, const std::string& registry,
                              const Command& command) {
  Operation_Memory result;
  Prepare_Folder(folder, warm_up_registry);
  {
    const testing_support::Program_Call call = {.dir = folder, .program = program};
    Program_Session session(call);
    const auto at_prompt = [](const std::string& out) { return out.ends_with(id_prompt); };
    if (!session.Read_Until(at_prompt, std::chrono::seconds(20)) ||
        !Answer(session, command.typed)) {
      End(session, folder);
      result.error = "the program did not answer the warm-up";
      return result;
    }
    Prepare_Folder(folder, registry);
    result.program_idle_kib = Status_Kib(session.Pid(), "VmRSS");
    if (!Reset_Peak(session.Pid())) {
      End(session, folder);
      result.error = "cannot reset the program's peak resident set";
      return result;
    }
    if (!Answer(session, command.typed)) {
      End(session, folder);
      result.error = std::string("the program did not answer ") + command.typed;
      return result;
    }
    result.program_peak_kib = Status_Kib(session.Pid(), "VmHWM");
    session.Read_For(std::chrono::milliseconds(200));
    result.program_after_kib = Status_Kib(session.Pid(), "VmRSS");
    End(session, folder);
  }

  const std::string warm_up = folder + "/warm_up";
  if (::mkdir(warm_up.c_str(), 0700) != 0 && errno != EEXIST) {
    result.error = "cannot make " + warm_up;
    return result;
  }
  Prepare_Folder(warm_up, warm_up_registry);
  Prepare_Folder(folder, registry);
  const testing_support::Program_Call floor_call = {
      .args = {command.operation, command.name, warm_up}, .dir = folder, .program = floor_program};
  const Program_Run floor_run = testing_support::Run_Program(floor_call);
  if (floor_run.status != 0 || std::sscanf(floor_run.err.c_str(), "%ld %ld", &result.floor_idle_kib,
                                           &result.floor_peak_kib) != 2) {
    result.error = "the floor program failed: " + floor_run.err;
    return result;
  }
  result.ok = result.program_idle_kib > 0 && result.program_peak_kib > 0 &&
              result.program_after_kib > 0 && result.floor_peak_kib > 0;
  if (!result.ok) result.error = "no reading of /proc/PID/status";
  return result;
}

long Median_Of(std::vector<long> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

std::vector<Operation_Memory> Measure_Registry_Memory(const std::string& program,
                                                      const std::string& floor_program,
                                                      const std::string& scratch, int rounds) {
  std::vector<Operation_Memory> results;
  const std::string folder = scratch + "/registry_memory";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    Operation_Memory failed;
    failed.error = "cannot make " + folder;
    return {failed};
  }
  for (const std::size_t names : {std::size_t{1000}, std::size_t{100000}, std::size_t{1000000}}) {
    const std::string registry = Sample_Registry(names, "kim");
    for (const Command& command : commands) {
      std::vector<Operation_Memory> runs;
      Operation_Memory result;
      result.operation = command.operation;
      result.names = names;
      try {
        for (int round = 0; round < rounds; ++round) {
          runs.push_back(Measure_Once(program, floor_program, folder, registry, command));
          if (!runs.back().ok) {
            result.error = runs.back().error;
            break;
          }
        }
      } catch (const std::exception& error) {
        result.error = error.what();
      }
      if (result.error.empty() && !runs.empty()) {
        const auto median = [&runs](long Operation_Memory::*field) {
          std::vector<long> values;
          for (const Operation_Memory& run : runs) values.push_back(run.*field);
          return Median_Of(values);
        };
        result.ok = true;
        result.program_idle_kib = median(&Operation_Memory::program_idle_kib);
        result.program_peak_kib = median(&Operation_Memory::program_peak_kib);
        result.program_after_kib = median(&Operation_Memory::program_after_kib);
        result.floor_idle_kib = median(&Operation_Memory::floor_idle_kib);
        result.floor_peak_kib = median(&Operation_Memory::floor_peak_kib);
      }
      results.push_back(result);
    }
  }
  return results;
}

Memory_Return Measure_Memory_Return(const std::string& program, const std::string& scratch) {
  Memory_Return result;
  const std::string folder = scratch + "/memory_return";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    result.error = "cannot make " + folder;
    return result;
  }
  try {
    Prepare_Folder(folder, Sample_Registry(1000, "kim"));
    const testing_support::Program_Call call = {.dir = folder, .program = program};
    Program_Session session(call);
    const auto at_prompt = [](const std::string& out) { return out.ends_with(id_prompt); };
    const auto answer = [&session](const char* command) { return Answer(session, command); };
    if (!session.Read_Until(at_prompt, std::chrono::seconds(20))) {
      result.error = "the program did not prompt";
    } else {
      result.started_kib = Status_Kib(session.Pid(), "VmRSS");
      if (!answer("chief current\n")) result.error = "no answer to the small report";
    }
    if (result.error.empty()) {
      session.Read_For(std::chrono::milliseconds(200));
      result.after_small_kib = Status_Kib(session.Pid(), "VmRSS");
      Write_File(folder + "/registereduser.txt", Sample_Registry(1000000, "kim"));
      Reset_Peak(session.Pid());
      if (!answer("chief current\n")) result.error = "no answer to the large report";
    }
    if (result.error.empty()) {
      result.large_peak_kib = Status_Kib(session.Pid(), "VmHWM");
      session.Read_For(std::chrono::milliseconds(200));
      result.after_large_kib = Status_Kib(session.Pid(), "VmRSS");
      if (!answer("chief current\n")) result.error = "no answer to the second large report";
    }
    if (result.error.empty()) {
      session.Read_For(std::chrono::milliseconds(200));
      result.after_second_large_kib = Status_Kib(session.Pid(), "VmRSS");
    }
    End(session, folder);
  } catch (const std::exception& error) {
    result.error = error.what();
  }
  result.ok = result.error.empty() && result.started_kib > 0 && result.after_small_kib > 0 &&
              result.after_large_kib > 0;
  if (result.error.empty() && !result.ok) result.error = "no reading of /proc/PID/status";
  return result;
}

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
