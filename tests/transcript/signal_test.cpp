// A signal ends the console within a second, whatever it waits for: a refill's pause, the folder
// lock that another process holds (at an admission, at a refill's step), the next prompt, or its
// printing jobs. The program runs on a pseudo-terminal, as a person runs it; each case sends
// SIGINT, SIGTERM and SIGHUP in turn, measures from the signal to the end, and reads the folder
// afterwards: a refill cut short adds nothing, a request that waited for the lock is dropped
// uncharged, a line typed ahead is never read as a request, and printing jobs are cancelled.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "store/job_table.h"
#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// A text of `pages` pages of nine lines "abcdefghi": ink 81 a page.
std::string Pages(int pages) { return Repeat("abcdefghi\n", 9 * pages); }

// What is typed ahead while the console is busy: a request that must never be served.
constexpr const char* typed_ahead = "kim ahead.txt\n";

struct Signal_Case {
  std::string name;
  std::string stock;  // consumables.txt before
  bool lock_held;     // another process holds the folder lock from the start
  std::string typed;  // the request the console is busy with when the signal comes
  // What the terminal shows once the console is at the moment the case is about.
  std::function<bool(const std::string& shown)> busy;
  bool jobs_print;  // the console has admitted jobs that print when the signal comes
  // Another process takes the folder lock once the console is busy, and holds it past the end:
  // the ends of the jobs cannot be recorded then.
  bool lock_taken_when_busy = false;
  // The input ends once the jobs are admitted: the console waits for them to print.
  bool input_ends = false;
};

struct Signal_Row {
  Signal_Case at;
  int signal;
  std::string name;
};

bool Shows(const std::string& shown, const std::string& what) {
  return shown.find(what) != std::string::npos;
}

std::vector<Signal_Case> Cases() {
  return {
      {.name = "refilling",
       .stock = "1000 100",
       .lock_held = false,
       .typed = "chief ink\n1000\n",
       // The first step is on the file, and the refill pauses before the next.
       .busy = [](const std::string& shown) { return Shows(shown, "refilling ink: 1100 of 2000"); },
       .jobs_print = false},
      {.name = "admission_waiting_for_the_lock",
       .stock = "3000 100",
       .lock_held = true,
       .typed = "kim job.txt\n",
       .busy = [](const std::string& shown) { return Shows(shown, "waiting for the lock of"); },
       .jobs_print = false},
      {.name = "refill_waiting_for_the_lock",
       .stock = "1000 100",
       .lock_held = true,
       .typed = "chief ink\n500\n",
       .busy = [](const std::string& shown) { return Shows(shown, "waiting for the lock of"); },
       .jobs_print = false},
      {.name = "at_the_prompt",
       .stock = "3000 100",
       .lock_held = false,
       .typed = "",
       .busy = [](const std::string& shown) { return shown.ends_with(id_prompt); },
       .jobs_print = false},
      {.name = "jobs_printing",
       .stock = "3000 100",
       .lock_held = false,
       .typed = "kim a.txt\nkim b.txt\n",
       // Both are admitted when the next prompt is out.
       .busy = [](const std::string& shown) { return Count_Of(shown, id_prompt) == 3; },
       .jobs_print = true},
      {.name = "jobs_printing_lock_held",
       .stock = "3000 100",
       .lock_held = false,
       .typed = "kim a.txt\nkim b.txt\n",
       // Both are admitted when the next prompt is out.
       .busy = [](const std::string& shown) { return Count_Of(shown, id_prompt) == 3; },
       .jobs_print = true,
       .lock_taken_when_busy = true},
      {.name = "jobs_printing_after_the_input_ended",
       .stock = "3000 100",
       .lock_held = false,
       .typed = "kim a.txt\nkim b.txt\n",
       .busy = [](const std::string& shown) { return Count_Of(shown, id_prompt) == 3; },
       .jobs_print = true,
       .input_ends = true},
  };
}

std::vector<Signal_Row> Rows() {
  std::vector<Signal_Row> rows;
  for (const Signal_Case& at : Cases()) {
    for (const auto& [signal, name] : std::vector<std::pair<int, std::string>>{
             {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
      rows.push_back({at, signal, at.name + "_" + name});
    }
  }
  return rows;
}

// A failure names the row, not its bytes.
[[maybe_unused]] void PrintTo(const Signal_Row& row, std::ostream* out) { *out << row.name; }

class Signal_Ends_Console : public ::testing::TestWithParam<Signal_Row> {};

TEST_P(Signal_Ends_Console, WithinASecondLeavingNothingHalfDone) {
  const Signal_Row& row = GetParam();
  Scratch_Dir dir;
  Write_Files({{"consumables.txt", row.at.stock},
               {"registereduser.txt", "kim"},
               {"waitqueue.txt", ""},
               {"job.txt", "abc\n"},
               {"ahead.txt", "typed ahead\n"},
               {"a.txt", Pages(10)},
               {"b.txt", Pages(10)}});
  const Files before = Files_In(dir.path());
  std::optional<Folder_Lock_Held> lock;
  if (row.at.lock_held) {
    lock.emplace(dir.path());
    ASSERT_TRUE(lock->Locked());
  }

  Program_Session session({.dir = dir.path(),
                           .time_limit_seconds = 20,
                           .in = Stream::terminal,
                           .out = Stream::terminal,
                           .err = Stream::terminal});
  ASSERT_TRUE(
      session.Read_Until([](const std::string& shown) { return shown.ends_with(id_prompt); }, 10s));
  session.Type(row.at.typed);
  ASSERT_TRUE(session.Read_Until(row.at.busy, 10s)) << Visible(session.Out());
  if (row.at.input_ends) {
    session.End_Input();
    ASSERT_TRUE(session.Read_Until(
        [](const std::string& shown) { return Shows(shown, "waiting for 2 jobs"); }, 10s))
        << Visible(session.Out());
  }
  if (row.at.lock_taken_when_busy) {
    lock.emplace(dir.path());
    ASSERT_TRUE(lock->Locked());
  }
  if (!row.at.jobs_print && !row.at.typed.empty()) session.Type(typed_ahead);
  session.Read_For(100ms);  // what was typed ahead reaches the terminal's input
  const std::string shown_before = session.Out();

  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(session.Pid(), row.signal), 0);
  const Program_Run run = session.Wait();
  const auto took = std::chrono::steady_clock::now() - sent;

  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 128 + row.signal);
  EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms from the signal to the end";
  // Nothing more of the dialogue: no report, no banner, no prompt, no request read.
  const std::string after = run.out.substr(std::min(shown_before.size(), run.out.size()));
  for (const char* never : {"Input Your", "Welcome", "Admin Result", "Print Condition"}) {
    EXPECT_FALSE(Shows(after, never)) << never << " in " << Visible(after);
  }

  if (lock) lock->Release();
  EXPECT_FALSE(File_Exists("result_of_ahead.txt")) << "the request typed ahead was served";
  if (!row.at.jobs_print) {
    // The stock as it was, nothing queued, no result file, no job.
    EXPECT_EQ(Files_In(dir.path()), before);
    Job_Table table;
    if (File_Exists("jobs.json")) {
      ASSERT_TRUE(Read_Job_Table(table).Ok());
      EXPECT_TRUE(table.jobs.empty());
    }
    return;
  }
  // Both jobs were charged at their admission. They are cancelled now and left the queue; or,
  // where the lock could not be had, they stay as they were, which the views show as lost.
  EXPECT_EQ(Read_File("consumables.txt"), "1380 80");
  const bool recorded = !row.at.lock_taken_when_busy;
  EXPECT_EQ(Read_File("waitqueue.txt"), recorded ? "" : "a.txt\nb.txt");
  Job_Table table;
  ASSERT_TRUE(Read_Job_Table(table).Ok());
  ASSERT_EQ(table.jobs.size(), 2u);
  for (const Job& job : table.jobs) {
    EXPECT_EQ(Job_State_Name(Shown_State(job)), std::string(recorded ? "cancelled" : "lost"))
        << job.file;
  }
  // Nothing more is printed once the program has ended.
  const std::string printed = Read_File("result_of_a.txt").value_or("");
  EXPECT_LT(printed.size(), Pages(10).size());
  session.Read_For(1100ms);
  EXPECT_EQ(Read_File("result_of_a.txt").value_or(""), printed);
}

INSTANTIATE_TEST_SUITE_P(Cases, Signal_Ends_Console, ::testing::ValuesIn(Rows()), Case_Name());

}  // namespace
