// Abrupt ends: the program runs a long scripted session (prints, refills of small and negative
// amounts, registry adds and deletes, stops) and is killed with SIGKILL at a random moment, again
// and again in the same folder, so each run starts from what the killed one left behind. After
// every kill the data files must be whole:
//   - "consumables.txt" holds two whole numbers, written as "%d %d";
//   - the registry and the wait queue read as token lists holding only names the script uses,
//     and every "keeper" name (registered at the start, never deleted) is there exactly once;
//   - no file is there but the data files, the texts, their result files and the temporaries of
//     an interrupted rewrite ("<data file>.<pid>-<n>.tmp"), which a kill may leave behind.
// The kills are spread over the first tens of milliseconds after the greeting, where the script
// keeps the program busy rewriting files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> keepers = {"keep1", "keep2", "keep3"};
const std::vector<std::string> transients = {"tmp1", "tmp2", "tmp3", "tmp4"};
const std::vector<std::string> texts = {"t1.txt", "t2.txt", "t3.txt"};
const std::vector<std::string> data_files = {"consumables.txt", "registereduser.txt",
                                             "waitqueue.txt"};

constexpr int kills_per_shard = 55;  // four shards: 220 kills
constexpr int requests_per_run = 120;
constexpr int longest_delay_ms = 40;

// One request of the session, chosen at random; no refill ever pauses (amounts stay below one
// step of 100 ink units or 10 sheets) and no text is long enough to pace its pages.
std::string Random_Request(std::mt19937& random) {
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  auto amount = [&](int low, int high) {
    return std::to_string(std::uniform_int_distribution<int>(low, high)(random));
  };
  switch (std::uniform_int_distribution<int>(0, 9)(random)) {
    case 0:
    case 1: return pick(keepers) + " " + pick(texts);
    case 2: return pick(transients) + " " + pick(texts);
    case 3: return "chief ink " + amount(-30, 60);
    case 4: return "chief paper " + amount(-3, 8);
    case 5: return "chief add " + pick(transients);
    case 6: return "chief delete " + pick(transients);
    case 7: return "chief add " + pick(keepers);  // refused: already registered
    case 8: return "stop none.txt";
    default: return "chief current";
  }
}

struct Run_Outcome {
  bool greeted = false;
  bool ended_by_itself = false;
  int status = 0;
  std::string err;
};

// Starts the program in `dir` with `script` on its standard input, waits for the greeting, lets
// it run for `delay` more and kills it (unless it ended first). Standard output is drained all
// along, so the program never blocks on a full pipe.
Run_Outcome Run_And_Kill(const std::string& dir, const std::string& script,
                         std::chrono::microseconds delay) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  std::string program = Program_Path();
  char* argv[] = {program.data(), nullptr};
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::unsetenv("NETPRINTER_ADMIN_PREFIX");
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  int to_child = in_pipe[1], from_out = out_pipe[0], from_err = err_pipe[0];
  ::fcntl(to_child, F_SETFL, O_NONBLOCK);

  Run_Outcome outcome;
  std::string out;
  std::size_t sent = 0;
  const auto greeting_deadline = Clock::now() + std::chrono::seconds(20);
  Clock::time_point kill_at = Clock::time_point::max();
  char buffer[65536];
  while (from_out >= 0 || from_err >= 0) {
    auto now = Clock::now();
    if (!outcome.greeted && now >= greeting_deadline) break;
    if (now >= kill_at) break;
    auto until = std::min(kill_at, outcome.greeted ? kill_at : greeting_deadline);
    int wait_ms = static_cast<int>(
        std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
    pollfd fds[3];
    int count = 0;
    if (from_out >= 0) fds[count++] = {from_out, POLLIN, 0};
    if (from_err >= 0) fds[count++] = {from_err, POLLIN, 0};
    if (to_child >= 0) fds[count++] = {to_child, POLLOUT, 0};
    // A short poll near the kill moment, so the kill lands close to its delay.
    if (::poll(fds, static_cast<nfds_t>(count), std::min(wait_ms, 1)) < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == to_child) {
        ssize_t n = ::write(to_child, script.data() + sent, script.size() - sent);
        if (n > 0) sent += static_cast<std::size_t>(n);
        if ((n < 0 && errno != EAGAIN) || sent == script.size()) {
          ::close(to_child);
          to_child = -1;
        }
        continue;
      }
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (fds[i].fd == from_out ? out : outcome.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (fds[i].fd == from_out ? from_out : from_err) = -1;
      }
    }
    if (!outcome.greeted && out.find("Welcome to Network Printer\n") != std::string::npos) {
      outcome.greeted = true;
      kill_at = Clock::now() + delay;
    }
  }
  int status = 0;
  if (::waitpid(child, &status, WNOHANG) == child) {
    outcome.ended_by_itself = true;
  } else {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    outcome.ended_by_itself = !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  for (int fd : {to_child, from_out, from_err}) {
    if (fd >= 0) ::close(fd);
  }
  return outcome;
}

std::vector<std::string> Tokens(const std::string& text) {
  std::istringstream words(text);
  std::vector<std::string> tokens;
  for (std::string word; words >> word;) tokens.push_back(word);
  return tokens;
}

// "%d %d" exactly: an optional minus, digits, one space, again; both in the signed 32-bit range.
bool Parse_Stock(const std::string& text, long long& ink, long long& paper) {
  std::size_t at = 0;
  long long* values[2] = {&ink, &paper};
  for (int number = 0; number < 2; ++number) {
    if (number == 1 && (at >= text.size() || text[at++] != ' ')) return false;
    bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    std::size_t first = at;
    long long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value <= (1LL << 32)) {
      value = value * 10 + (text[at++] - '0');
    }
    if (at == first) return false;
    value = negative ? -value : value;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
      return false;
    }
    *values[number] = value;
  }
  return at == text.size();
}

bool Is_Temporary(const std::string& name) {
  for (const std::string& data : data_files) {
    if (name.starts_with(data + ".") && name.ends_with(".tmp")) return true;
  }
  return false;
}

bool Is_One_Of(const std::string& name, const std::vector<std::string>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class Crash_Safety : public ::testing::TestWithParam<int> {};

TEST_P(Crash_Safety, EveryKillLeavesWholeDataFiles) {
  Scratch_Dir dir;
  Write_File("consumables.txt", "1500 50");
  Write_File("registereduser.txt", "keep1\nkeep2\nkeep3");
  Write_File("waitqueue.txt", "");
  Write_File("t1.txt", "one\n");
  Write_File("t2.txt", "two lines\nof text\n");
  Write_File("t3.txt", "0123456789abc\n\n\nend\n");

  std::mt19937 random(20260305u + static_cast<unsigned>(GetParam()));
  std::set<std::string> temporaries;
  int killed = 0, ended = 0, rounds_leaving_temporaries = 0;
  // Runs that end before their kill do not count; the rounds go on until enough were killed.
  for (int round = 0; killed < kills_per_shard && round < 2 * kills_per_shard; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The administrator's housekeeping between runs: stock back to the middle of its range and
    // the names of jobs that a kill cut off out of the wait queue, so prints keep being taken.
    long long ink = 0, paper = 0;
    Parse_Stock(Read_File("consumables.txt").value_or(""), ink, paper);
    if (ink < 500 || ink > 2500 || paper < 20 || paper > 80) Write_File("consumables.txt", "1500 50");
    if (Tokens(Read_File("waitqueue.txt").value_or("")).size() > 2) Write_File("waitqueue.txt", "");

    std::string script;
    for (int r = 0; r < requests_per_run; ++r) script += Random_Request(random) + "\n";
    auto delay = std::chrono::microseconds(
        std::uniform_int_distribution<int>(0, longest_delay_ms * 1000)(random));
    Run_Outcome run = Run_And_Kill(dir.path(), script, delay);

    ASSERT_TRUE(run.greeted) << "the program did not start: " << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
    if (run.ended_by_itself) {
      ++ended;
      EXPECT_EQ(run.status, 0) << run.err;
    } else {
      ++killed;
    }

    std::optional<std::string> stock = Read_File("consumables.txt");
    ASSERT_TRUE(stock.has_value()) << "consumables.txt is gone";
    EXPECT_TRUE(Parse_Stock(*stock, ink, paper)) << "consumables.txt holds " << Visible(*stock);

    std::optional<std::string> registry = Read_File("registereduser.txt");
    ASSERT_TRUE(registry.has_value()) << "registereduser.txt is gone";
    std::vector<std::string> users = Tokens(*registry);
    for (const std::string& keeper : keepers) {
      EXPECT_EQ(std::count(users.begin(), users.end(), keeper), 1)
          << keeper << " in the registry " << Visible(*registry);
    }
    for (const std::string& user : users) {
      EXPECT_TRUE(Is_One_Of(user, keepers) || Is_One_Of(user, transients))
          << "registry entry " << Visible(user);
      EXPECT_LE(std::count(users.begin(), users.end(), user), 1) << user << " twice";
    }

    std::optional<std::string> queue = Read_File("waitqueue.txt");
    ASSERT_TRUE(queue.has_value()) << "waitqueue.txt is gone";
    for (const std::string& name : Tokens(*queue)) {
      EXPECT_TRUE(Is_One_Of(name, texts)) << "wait-queue entry " << Visible(name);
    }

    bool new_temporary = false;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      if (Is_One_Of(name, data_files) || Is_One_Of(name, texts)) continue;
      if (name.starts_with("result_of_") && Is_One_Of(name.substr(10), texts)) continue;
      if (Is_Temporary(name)) {
        new_temporary |= temporaries.insert(name).second;
        continue;
      }
      ADD_FAILURE() << "unexpected file " << Visible(name);
    }
    if (new_temporary) ++rounds_leaving_temporaries;
    if (HasFailure()) break;
  }
  std::cout << "kills " << killed << ", runs that ended by themselves " << ended
            << ", kills that left a rewrite temporary " << rounds_leaving_temporaries
            << ", temporaries left " << temporaries.size() << "\n";
  RecordProperty("kills", killed);
  RecordProperty("temporaries_left", static_cast<int>(temporaries.size()));
  EXPECT_EQ(killed, kills_per_shard) << "too many runs ended before their kill";
}

INSTANTIATE_TEST_SUITE_P(Shards, Crash_Safety, ::testing::Range(0, 4));

}  // namespace
