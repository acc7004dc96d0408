// Abrupt ends: the program runs a long scripted session (prints, refills of small and negative
// amounts, registry adds and deletes, stops) and is killed with SIGKILL at a random moment, again
// and again in the same folder, so each run starts from what the killed one left behind. After
// every kill the data files must be whole:
//   - "consumables.txt" holds two whole numbers, written as "%d %d";
//   - the job table, once there, reads as a job table;
//   - the registry and the wait queue read as token lists holding only names the script uses,
//     and every "keeper" name (registered at the start, never deleted) is there exactly once;
//   - no file is there but the data files, the texts, their result files and the temporaries of
//     an interrupted rewrite ("<data file>.netprinter-<pid>-<n>.tmp"), which a kill may leave
//     behind;
//   - no temporary of an earlier run is left once the run has shown a banner: the first hold of
//     the folder lock, before any banner, removes them. A clean run at the end leaves none.
// The kills are spread over the first tens of milliseconds after the greeting, where the script
// keeps the program busy rewriting files.
//
// Kill_At_Every_Rename kills the program at each rename of its console in turn (strace injects
// SIGKILL at the Nth), N = 1, 2, ... until a run ends by itself: every rename of admissions,
// of a stopped job's end, of the start of a waiting job and of a cancel. After each kill the
// views show every job it left as lost, --clear-queue settles them, and the stock is what it was
// less the charges that the job table records: no charge is ever made without its record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "store/job_table.h"
#include "support/case_names.h"
#include "support/data_checks.h"
#include "support/expected_text.h"
#include "support/json_checks.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> keepers = {"keep1", "keep2", "keep3"};
const std::vector<std::string> transients = {"tmp1", "tmp2", "tmp3", "tmp4"};
const std::vector<std::string> texts = {"t1.txt", "t2.txt", "t3.txt"};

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

// The process that wrote the temporary "<data file>.netprinter-<pid>-<n>.tmp".
pid_t Writer_Of(const std::string& temporary) {
  const std::size_t dash = temporary.rfind('-');
  const std::size_t start = temporary.rfind('-', dash - 1) + 1;
  return static_cast<pid_t>(std::stol(temporary.substr(start, dash - start)));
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
    Parse_Written_Stock(Read_File("consumables.txt").value_or(""), ink, paper);
    if (ink < 500 || ink > 2500 || paper < 20 || paper > 80)
      Write_File("consumables.txt", "1500 50");
    if (Tokens(Read_File("waitqueue.txt").value_or("")).size() > 2) Write_File("waitqueue.txt", "");

    std::string script;
    for (int r = 0; r < requests_per_run; ++r) script += Random_Request(random) + "\n";
    auto delay = std::chrono::microseconds(
        std::uniform_int_distribution<int>(0, longest_delay_ms * 1000)(random));
    // Killed `delay` after the greeting (unless it ends first). Its output is read all along,
    // so the program never blocks on a full pipe.
    Program_Session session(
        {.input = script,
         .dir = dir.path(),
         .time_limit_seconds = 20,
         .kill = Planned_Kill{.signal = SIGKILL, .once_output_holds = greeting, .delay = delay}});
    session.End_Input();
    Program_Run run = session.Wait();

    ASSERT_NE(run.out.find(greeting), std::string::npos)
        << "the program did not start: " << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
    if (run.signal == SIGKILL) {
      ++killed;
    } else {
      ++ended;
      EXPECT_EQ(run.status, 0) << run.err;
    }

    std::optional<std::string> stock = Read_File("consumables.txt");
    ASSERT_TRUE(stock.has_value()) << "consumables.txt is gone";
    EXPECT_TRUE(Parse_Written_Stock(*stock, ink, paper))
        << "consumables.txt holds " << Visible(*stock);

    if (std::optional<std::string> jobs = Read_File("jobs.json")) {
      Job_Table table;
      EXPECT_TRUE(Read_Job_Table(table).Ok()) << "jobs.json holds " << Visible(*jobs);
    }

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
    // The printing banner comes after the admission's hold of the folder lock.
    const bool took_the_lock = run.out.find("3.Printing") != std::string::npos;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      if (Is_One_Of(name, data_file_names) || Is_One_Of(name, texts)) continue;
      if (name.starts_with("result_of_") && Is_One_Of(name.substr(10), texts)) continue;
      if (Is_Rewrite_Temporary(name)) {
        new_temporary |= temporaries.insert(name).second;
        // The first hold of the lock removed what earlier runs left: from then on only this
        // run's own temporaries may be there.
        if (took_the_lock && Writer_Of(name) != session.Pid()) {
          ADD_FAILURE() << "a temporary of an earlier run is left: " << name;
        }
        continue;
      }
      // The record of who holds the folder's lock stays once made; the job table is a data file.
      if (name == ".netprinter.lock" || name == "jobs.json") continue;
      ADD_FAILURE() << "unexpected file " << Visible(name);
    }
    if (new_temporary) ++rounds_leaving_temporaries;
    if (HasFailure()) break;
  }
  // The next program that changes a data file removes every temporary that a kill left, and
  // leaves none of its own.
  Program_Run clean = Run_Program({.input = "chief ink 1\n", .dir = dir.path()});
  EXPECT_EQ(clean.status, 0) << clean.err;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(Is_Rewrite_Temporary(name)) << "left after a clean run: " << name;
  }

  std::cout << "kills " << killed << ", runs that ended by themselves " << ended
            << ", kills that left a rewrite temporary " << rounds_leaving_temporaries
            << ", temporaries left " << temporaries.size() << "\n";
  RecordProperty("kills", killed);
  RecordProperty("temporaries_left", static_cast<int>(temporaries.size()));
  EXPECT_EQ(killed, kills_per_shard) << "too many runs ended before their kill";
}

INSTANTIATE_TEST_SUITE_P(Shards, Crash_Safety, ::testing::Range(0, 4));

constexpr const char* strace = "/usr/bin/strace";

struct Rename_Kill_Case {
  std::string name;
  Files files;                    // the folder before each run
  std::vector<std::string> args;  // the program's arguments
  std::string input;
  int console_renames;  // how many renames the console makes in a run that is not killed
};

void PrintTo(const Rename_Kill_Case& c, std::ostream* os) { *os << c.name; }

// A text that takes its worker a while (a tab takes no column) and prints no page, so that
// nothing waits for the pacing.
const std::string slow_text = std::string(12000, '\t') + "ab\n";

// A job table left by a process that has ended: job 1 printed part of a.txt (charged), job 2
// waited for b.txt.
std::string Table_Left_Behind() {
  Job_Table table;
  table.next = 3;
  const platform::Process_Identity gone{.pid = 999999, .start = 1};
  table.jobs.push_back({.number = 1,
                        .id = "kim",
                        .file = "a.txt",
                        .result = "result_of_a.txt",
                        .admitted = "2026-12-25T09:00:00+01:00",
                        .ink = 40,
                        .pages = 2,
                        .state = Job_State::printing,
                        .owner = gone,
                        .charged = true});
  table.jobs.push_back({.number = 2,
                        .id = "kim",
                        .file = "b.txt",
                        .result = "result_of_b.txt",
                        .admitted = "2026-12-25T09:00:01+01:00",
                        .ink = 6,
                        .pages = 1,
                        .state = Job_State::waiting,
                        .owner = gone});
  return Job_Table_Text(table);
}

std::vector<Rename_Kill_Case> Rename_Kill_Cases() {
  const Files folder = {{"consumables.txt", "3000 100"},
                        {"registereduser.txt", "kim"},
                        {"waitqueue.txt", ""},
                        {"slow.txt", slow_text},
                        {"p4.txt", "hello\n"}};
  Files left_behind = folder;
  left_behind["consumables.txt"] = "2960 98";
  left_behind["waitqueue.txt"] = "a.txt\nb.txt";
  left_behind["jobs.json"] = Table_Left_Behind();
  return {
      // Two admissions that print at once, one that waits, a stop that ends the first job and
      // starts the waiting one: 4 + 4 + 2 + 2 + 3 renames.
      {"admit_end_and_start",
       folder,
       {},
       "kim slow.txt\nkim slow.txt\nkim p4.txt\nstop none.txt\n",
       15},
      // A cancel of the waiting job of a process that has ended: the table, then the queue.
      {"cancel", left_behind, {"--cancel", "2"}, "", 2},
  };
}

class Kill_At_Every_Rename : public ::testing::TestWithParam<Rename_Kill_Case> {};

// The views' word for every job the run left (no job of a process that has ended waits or
// prints); and once --clear-queue has settled them, nothing unfinished, nothing queued, and the
// stock what it was less the charges the table records.
void Check_The_Charges_Left(const std::string& dir, long long start_ink, long long start_paper) {
  {
    Program_Run status = Run_Program({.args = {"--status", "--json"}, .dir = dir});
    const std::optional<nlohmann::json> shown = Parse_Json(status.out);
    ASSERT_TRUE(shown.has_value()) << status.out << status.err;
    for (const nlohmann::json& job : shown->at("jobs")) {
      const std::string state = job.value("state", "");
      EXPECT_NE(state, "waiting") << job.dump();
      EXPECT_NE(state, "printing") << job.dump();
    }
    Program_Run cleared = Run_Program({.args = {"--clear-queue"}, .dir = dir});
    EXPECT_EQ(cleared.status, 0) << cleared.err;
  }
  long long ink = 0, paper = 0;
  const std::optional<std::string> stock = Read_File("consumables.txt");
  ASSERT_TRUE(stock && Parse_Written_Stock(*stock, ink, paper)) << stock.value_or("");
  Job_Table table;
  ASSERT_TRUE(Read_Job_Table(table).Ok()) << Read_File("jobs.json").value_or("");
  long long charged_ink = 0, charged_paper = 0;
  for (const Job& job : table.jobs) {
    EXPECT_FALSE(job.charging_from.has_value()) << "job " << job.number << " is left charging";
    EXPECT_FALSE(Is_Unfinished(job.state)) << "job " << job.number << " is left unfinished";
    if (!job.charged) continue;
    charged_ink += job.ink;
    charged_paper += job.pages;
  }
  EXPECT_EQ(ink, start_ink - charged_ink) << Read_File("jobs.json").value_or("");
  EXPECT_EQ(paper, start_paper - charged_paper) << Read_File("jobs.json").value_or("");
  EXPECT_EQ(Tokens(Read_File("waitqueue.txt").value_or("")), std::vector<std::string>{});
}

TEST_P(Kill_At_Every_Rename, NoChargeWithoutItsRecord) {
  if (::access(strace, X_OK) != 0) GTEST_SKIP() << "no " << strace;
  const Rename_Kill_Case& c = GetParam();
  Scratch_Dir dir;
  int kills = 0;
  for (int n = 1; n <= c.console_renames + 5; ++n) {
    SCOPED_TRACE("killed at rename " + std::to_string(n));
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    Write_Files(c.files);
    // The stock before any job of the table was charged.
    long long start_ink = 0, start_paper = 0;
    ASSERT_TRUE(Parse_Written_Stock(c.files.at("consumables.txt"), start_ink, start_paper));
    Job_Table before;
    ASSERT_TRUE(Read_Job_Table(before).Ok());
    for (const Job& job : before.jobs) {
      start_ink += job.charged ? job.ink : 0;
      start_paper += job.charged ? job.pages : 0;
    }
    // The count is strace's for each thread: the console's own renames, N of them at most.
    std::vector<std::string> args = {"-f",
                                     "-o",
                                     "/dev/null",
                                     "-e",
                                     "trace=rename",
                                     "-e",
                                     "inject=rename:signal=SIGKILL:when=" + std::to_string(n),
                                     Program_Path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // LeakSanitizer cannot look for leaks under ptrace: a leak check would end the run.
    const char* asan_options = std::getenv("ASAN_OPTIONS");
    Program_Run run =
        Run_Program({.args = args,
                     .input = c.input,
                     .dir = dir.path(),
                     .env = {{"ASAN_OPTIONS",
                              std::string(asan_options ? asan_options : "") + ":detect_leaks=0"}},
                     .time_limit_seconds = 30,
                     .program = strace});
    ASSERT_FALSE(run.timed_out);
    const bool killed = run.signal == SIGKILL;
    ASSERT_TRUE(killed || run.signal == 0) << "signal " << run.signal << ": " << run.err;
    Check_The_Charges_Left(dir.path(), start_ink, start_paper);
    if (HasFailure()) break;
    if (!killed) {
      EXPECT_EQ(run.status, 0) << run.err;
      break;
    }
    ++kills;
  }
  // Every rename of the console was cut once, and then the run ended by itself.
  EXPECT_EQ(kills, c.console_renames);
}

INSTANTIATE_TEST_SUITE_P(, Kill_At_Every_Rename, ::testing::ValuesIn(Rename_Kill_Cases()),
                         Case_Name());

}  // namespace
