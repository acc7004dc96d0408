// The page worker's cost per byte printed, against the three system calls that every byte needs
// (open for appending, write one byte, close) and nothing else.
//
// The worker runs on the benchmark's thread in the scratch folder, with the data files its end
// steps read. A tick source that jumps 1000 ms at every reading ends each pacing wait at its first
// look, and the done banner goes to a sink, so what is timed is the copying.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "platform/clock.h"
#include "platform/console_io.h"
#include "platform/process.h"
#include "print/worker.h"
#include "state/state.h"
#include "store/job_table.h"
#include "support/scratch.h"

namespace {

constexpr std::size_t text_size = 32 * 1024;
const char* const job_file = "worker_job.txt";
const char* const job_result = "result_of_worker_job.txt";
const char* const floor_result = "floor_result.txt";

std::atomic<std::uint32_t> fake_tick{0};
std::uint32_t Jumping_Tick() { return fake_tick.fetch_add(1000) + 1000; }

std::atomic<std::size_t> console_bytes{0};
void Console_Sink(std::string_view text) { console_bytes += text.size(); }

const std::vector<unsigned char>& Job_Text() {
  static const std::vector<unsigned char> text = bench::Sample_Text(text_size);
  return text;
}

long File_Size(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

void BM_Page_Worker(benchmark::State& state) {
  const std::vector<unsigned char>& text = Job_Text();
  testing_support::Write_File(job_file, bench::As_Text(text));
  testing_support::Write_File("consumables.txt", "3000 100");
  testing_support::Write_File("registereduser.txt", "kim");
  platform::Set_Tick_Source(Jumping_Tick);
  platform::Set_Output_Sink(Console_Sink);
  current_page_info = 0;  // another request's need: every page takes its (instant) timed wait

  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(job_result);
    testing_support::Write_File("waitqueue.txt", job_file);
    // A job of the table, as every printed job is: the worker looks at the table after each
    // page, and notes its pages there once a second.
    Job_Table table;
    table.next = 2;
    table.jobs.push_back({.number = 1,
                          .id = "kim",
                          .file = job_file,
                          .result = job_result,
                          .state = Job_State::printing,
                          .owner = platform::This_Process()});
    testing_support::Write_File("jobs.json", Job_Table_Text(table));
    auto control = std::make_shared<Worker_Control>();
    control->number = 1;
    current_print = 1;
    state.ResumeTiming();
    Make_Onpage(job_file, static_cast<std::int64_t>(text.size()), control);
  }

  platform::Set_Output_Sink(nullptr);
  platform::Set_Tick_Source(nullptr);
  // Every byte printed, with wrap line feeds and page banners, and the job settled.
  if (File_Size(job_result) <= static_cast<long>(text.size()) || current_print != 0 ||
      File_Size("waitqueue.txt") != 0 || console_bytes == 0) {
    state.SkipWithError("the worker did not print and settle its job");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Page_Worker)->Unit(benchmark::kMillisecond)->UseRealTime();

// How the floor looks at the file it opened, if at all.
enum class Look { none, statx, fstat };

// The text appended a byte at a time, each byte with an open, a write and a close of its own.
// A look adds what every open of a result file makes sure of: that it reached a regular file
// (one system call more for every byte), opened relative to the folder, following no link and
// without blocking. The worker asks statx for the four fields its checks need; fstat, which also
// fills in the timestamps, is shown beside it for what it would cost.
template <Look look>
void Append_Byte_By_Byte(benchmark::State& state) {
  constexpr int flags =
      O_WRONLY | O_APPEND | O_CREAT | (look != Look::none ? O_NOFOLLOW | O_NONBLOCK : 0);
  const int folder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  const std::vector<unsigned char>& text = Job_Text();
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(floor_result);
    state.ResumeTiming();
    for (unsigned char byte : text) {
      int fd = ::openat(folder, floor_result, flags, 0666);
      bool regular = true;
      if (fd >= 0 && look == Look::statx) {
        struct statx info {};
        regular = ::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO,
                          &info) == 0 &&
                  S_ISREG(info.stx_mode);
      } else if (fd >= 0 && look == Look::fstat) {
        struct stat info {};
        regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
      }
      const bool written = fd >= 0 && regular && ::write(fd, &byte, 1) == 1;
      if (fd >= 0) ::close(fd);
      if (!written) {
        state.SkipWithError("cannot append to the floor's file");
        break;
      }
    }
  }
  ::close(folder);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

// The floor.
void BM_Page_Worker_Floor(benchmark::State& state) { Append_Byte_By_Byte<Look::none>(state); }
BENCHMARK(BM_Page_Worker_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// For information: the floor with the result file's look, as the worker makes it.
void BM_Page_Worker_Floor_Checked(benchmark::State& state) {
  Append_Byte_By_Byte<Look::statx>(state);
}
BENCHMARK(BM_Page_Worker_Floor_Checked)->Unit(benchmark::kMillisecond)->UseRealTime();

// For information: the same look made with fstat.
void BM_Page_Worker_Floor_Fstat(benchmark::State& state) {
  Append_Byte_By_Byte<Look::fstat>(state);
}
BENCHMARK(BM_Page_Worker_Floor_Fstat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
