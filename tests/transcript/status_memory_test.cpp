// The status views cost the same memory at any registry size: --status --json writes the users as
// it reads them, and /status.json reads the lists up to the page's 500 names and counts the rest.
// Each is measured at a million names against ten thousand, by the peak resident set (VmHWM) of the
// program while it runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/panel_client.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

// Ten thousand names are more than the pipe holds, so the small run too is looked at while it
// writes.
constexpr int small_registry = 10000;
constexpr int large_registry = 1000000;
// What the large registry may cost beyond the small one. Holding its names, or the JSON of them,
// would take far more: the file alone is 12 MB.
constexpr long allowed_growth_kib = 8 * 1024;

// "VmHWM" of /proc/PID/status in KiB, or -1 once the process is gone.
long Peak_Kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      long kib = -1;
      status >> kib;
      return kib;
    }
    std::getline(status, key);
  }
  return -1;
}

std::string Registry_Of(int names) {
  std::string text;
  text.reserve(static_cast<std::size_t>(names) * 12);
  for (int i = 0; i < names; ++i) text += "user" + std::to_string(1000000 + i) + "\n";
  return text;
}

// Address sanitizer keeps freed memory from being used again for a while; here the peak should
// show what the program holds, not what the sanitizer keeps.
std::string Asan_Options() {
  const char* set = std::getenv("ASAN_OPTIONS");
  return std::string(set && *set ? std::string(set) + ":" : "") + "quarantine_size_mb=0";
}

struct Streamed {
  std::string out;
  int status = -1;
  long peak_kib = -1;  // the largest VmHWM seen while it wrote
};

// Runs --status --json in `dir` and reads what it writes a piece at a time. The pipe fills
// between the reads, so the program waits in the middle of its output when its peak is read.
Streamed Stream_Status(const std::string& dir) {
  Streamed run;
  int out[2];
  if (::pipe(out) != 0) return run;
  const std::string asan = Asan_Options();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ::execl(Program_Path(), Program_Path(), "--status", "--json", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  char buffer[1 << 16];
  std::size_t next_look = 0;
  for (;;) {
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    run.out.append(buffer, static_cast<std::size_t>(got));
    if (run.out.size() >= next_look) {
      run.peak_kib = std::max(run.peak_kib, Peak_Kib(pid));
      next_look = run.out.size() + (1 << 18);
    }
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// --status --json of a million names is the object nlohmann writes, byte for byte, and costs
// no more memory than that of ten thousand.
TEST(Status_Memory, StatusJsonStreamsTheRegistry) {
  long peaks[2] = {-1, -1};
  for (int size : {small_registry, large_registry}) {
    Scratch_Dir dir;
    Write_File("consumables.txt", "3000 100");
    Write_File("registereduser.txt", Registry_Of(size));
    Write_File("waitqueue.txt", "a.txt\nb.txt");
    const Streamed run = Stream_Status(dir.path());
    ASSERT_EQ(run.status, 0);
    const nlohmann::json parsed = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    ASSERT_EQ(parsed["users"].size(), static_cast<std::size_t>(size));
    EXPECT_EQ(parsed["users"][size - 1], "user" + std::to_string(1000000 + size - 1));
    EXPECT_EQ(parsed["queue"], nlohmann::json::parse(R"(["a.txt","b.txt"])"));
    EXPECT_EQ(parsed["admissible"], 4);
    EXPECT_TRUE(run.out == parsed.dump(2) + "\n") << "not as nlohmann writes the whole object";
    peaks[size == large_registry] = run.peak_kib;
  }
  ASSERT_GT(peaks[0], 0);
  ASSERT_GT(peaks[1], 0);
  EXPECT_LT(peaks[1] - peaks[0], allowed_growth_kib)
      << "ten thousand names: " << peaks[0] << " KiB, a million: " << peaks[1] << " KiB";
}

struct Page_Run {
  long peak_kib = -1;
  std::size_t largest_body = 0;
  nlohmann::json last;
};

// Polls /status.json of a console in `dir` a few times; its peak afterwards and what it served.
Page_Run Poll_Page(const std::string& dir) {
  Page_Run result;
  Program_Session session({.args = {"--panel=0"},
                           .dir = dir,
                           .env = {{"ASAN_OPTIONS", Asan_Options()}},
                           .time_limit_seconds = 120});
  const std::optional<std::uint16_t> port = Wait_For_Panel(session);
  EXPECT_TRUE(port) << session.Err();
  if (!port) return result;
  Http_Client client("127.0.0.1", *port, std::chrono::seconds(60));
  for (int poll = 0; poll < 5; ++poll) {
    const std::optional<Http_Answer> got = client.Get("/status.json");
    EXPECT_TRUE(got);
    if (!got) break;
    EXPECT_EQ(got->status, 200);
    result.largest_body = std::max(result.largest_body, got->body.size());
    result.last = nlohmann::json::parse(got->body, nullptr, false);
  }
  result.peak_kib = Peak_Kib(session.Pid());
  session.End_Input();
  EXPECT_EQ(session.Wait().status, 0);
  return result;
}

// /status.json of a million users and a queue grown by hand to 600 names holds the first 500 of
// each with their counts (the queue's names, which no job claims in a folder without a job
// table, are lost entries of the job list): a few kilobytes a poll, and no more memory than ten
// thousand users take.
TEST(Status_Memory, StatusPageCapsItsLists) {
  std::string queue;
  for (int i = 1; i <= 600; ++i) queue += "file" + std::to_string(i) + ".txt\n";
  Page_Run runs[2];
  for (int size : {small_registry, large_registry}) {
    Scratch_Dir dir;
    Write_File("consumables.txt", "3000 100");
    Write_File("registereduser.txt", Registry_Of(size));
    Write_File("waitqueue.txt", queue);
    runs[size == large_registry] = Poll_Page(dir.path());
  }
  const nlohmann::json& status = runs[1].last;
  ASSERT_TRUE(status.is_object());
  ASSERT_EQ(status["users"].size(), 500u);
  EXPECT_EQ(status["users"][499], "user1000499");
  EXPECT_EQ(status["users_count"], large_registry);
  ASSERT_EQ(status["queue"].size(), 500u);
  EXPECT_EQ(status["queue"][499], "file500.txt");
  EXPECT_EQ(status["queue_count"], 600);
  EXPECT_EQ(status["admissible"], 0);
  ASSERT_EQ(status["jobs"].size(), 500u);
  EXPECT_EQ(
      status["jobs"][499],
      nlohmann::json::parse(
          R"({"number":null,"position":500,"file":"file500.txt","state":"lost","reason":"unclaimed"})"));
  EXPECT_LT(runs[1].largest_body, 64u * 1024) << "bytes a poll";
  ASSERT_GT(runs[0].peak_kib, 0);
  ASSERT_GT(runs[1].peak_kib, 0);
  EXPECT_LT(runs[1].peak_kib - runs[0].peak_kib, allowed_growth_kib)
      << "ten thousand names: " << runs[0].peak_kib << " KiB, a million: " << runs[1].peak_kib
      << " KiB";
}

}  // namespace
