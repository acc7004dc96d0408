// The lines for a person at a terminal: a refill's progress, "waiting for N jobs" at the end of
// the input, the word about names already in the wait queue, the hint to --init when a data
// file is missing, and why a text that opens cannot be printed. Each case runs twice: with the
// standard error stream on a pseudo-terminal, where the lines must appear exactly, and on a pipe,
// where none of them may; standard output is on a pipe both times and must be the same byte for
// byte, so the console itself never changes. The terminal is an "xterm" unless a case says
// otherwise; without TERM, or with a dumb one, no control sequence may be sent. Every line for
// the person fits an 80-column terminal.

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "support/expected_text.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/transcript.h"

using namespace testing_support;

namespace {

struct Terminal_Case {
  std::string name;
  Files files;
  std::string input;
  std::vector<std::string> args;
  std::optional<std::string> term = "xterm";  // TERM, or nothing to leave it unset
  std::string out;                            // standard output, clock lines masked, on both runs
  std::string piped;                          // the standard error stream on a pipe
  std::string terminal;                       // all that the terminal shows
  int status = 0;
  bool quotes_a_long_name = false;  // its lines for a person may be as wide as the name
};

void PrintTo(const Terminal_Case& c, std::ostream* os) { *os << c.name; }

const std::string cannot_open = "Cannot open input file....\n";
const std::string registry_gone = "Registered File Dismiss.....\n";
const std::string status_missing =
    "netprinter: cannot read consumables.txt: No such file or directory\n"
    "netprinter: cannot read registereduser.txt: No such file or directory\n"
    "netprinter: cannot read waitqueue.txt: No such file or directory\n";
const std::string init_hint =
    "netprinter: a data file is missing; 'netprinter --init' creates it\n";

// A progress display: each state over the last (back to the line's start, the rest cleared), and
// the last one ending the line.
std::string Progress(const std::vector<std::string>& steps, const std::string& last) {
  std::string shown;
  for (const std::string& step : steps) shown += "\r" + step + "\x1b[K";
  return shown + "\r" + last + "\x1b[K\n";
}

std::string Queue_Hint(const std::string& count) {
  return "netprinter: waitqueue.txt already holds " + count +
         ",\n"
         "            from an earlier run or another console; if no netprinter is\n"
         "            printing them, 'netprinter --clear-queue' removes them\n";
}

const Files damaged_table = {{"consumables.txt", "2000 95"},
                             {"registereduser.txt", "kim"},
                             {"waitqueue.txt", ""},
                             {"jobs.json", "garbage{"}};
const std::string table_damaged = "netprinter: cannot read jobs.json: not a job table\n";
const std::string cancel_refused =
    "netprinter: cannot cancel job 1: cannot read jobs.json: not a job table; nothing is "
    "changed\n";
const std::string print_refused =
    "netprinter: the job for two.txt is refused and nothing is charged: cannot read jobs.json: "
    "not a job table\n";
const std::string damaged_hint =
    "netprinter: jobs.json is damaged; 'netprinter --clear-queue --all' moves\n"
    "            it aside to jobs.json.damaged and starts an empty table\n";

std::string Admin_Start(const std::string& extra_prompt = "") {
  return greeting + id_prompt + file_prompt + extra_prompt;
}

std::vector<Terminal_Case> Cases() {
  const Files files = {{"consumables.txt", "2000 95"},
                       {"registereduser.txt", "kim"},
                       {"waitqueue.txt", ""},
                       {"two.txt", Repeat("ab\n", 18)}};  // two pages: one paced second
  const std::string two_pages_need = Welcome("kim") + Need(36, 2);
  const std::string not_printed = Refusal("File is not exist") + Waiting_Banner(2000, 95);
  const std::string slash_reason = "a text's name may not hold a '/'";
  const std::string long_name(246, 'n');  // "result_of_" and it: one byte more than a name may be
  return {
      // 200 units: two paced steps of 100.
      {.name = "ink_refill_in_two_steps",
       .files = files,
       .input = "chief ink 200\n",
       .out = Admin_Start(refill_prompt) + Waiting_Banner(2000, 95) +
              Admin_Report("", 2200, 95, {"kim"}) + id_prompt,
       .terminal = Progress({"refilling ink: 2100 of 2200", "refilling ink: 2200 of 2200"},
                            "refilled ink: 2200")},
      // The step past the limit shows the limit, never more.
      {.name = "paper_refill_to_the_limit",
       .files = files,
       .input = "chief paper 10\n",
       .out = Admin_Start(refill_prompt) + Waiting_Banner(2000, 95) +
              Admin_Report("Consumables already Full(Limit)", 2000, 100, {"kim"}) + id_prompt,
       .terminal = Progress({"refilling paper: 100 of 100"}, "refilled paper: 100")},
      // A terminal that cannot go back over a line gets every step as a line of its own, and
      // no control sequence at all.
      {.name = "dumb_terminal_gets_whole_lines",
       .files = files,
       .input = "chief ink 200\n",
       .term = "dumb",
       .out = Admin_Start(refill_prompt) + Waiting_Banner(2000, 95) +
              Admin_Report("", 2200, 95, {"kim"}) + id_prompt,
       .terminal =
           "refilling ink: 2100 of 2200\nrefilling ink: 2200 of 2200\nrefilled ink: 2200\n"},
      {.name = "no_term_gets_whole_lines",
       .files = files,
       .input = "chief paper 10\n",
       .term = std::nullopt,
       .out = Admin_Start(refill_prompt) + Waiting_Banner(2000, 95) +
              Admin_Report("Consumables already Full(Limit)", 2000, 100, {"kim"}) + id_prompt,
       .terminal = "refilling paper: 100 of 100\nrefilled paper: 100\n"},
      {.name = "empty_term_gets_whole_lines",
       .files = files,
       .input = "chief paper 10\n",
       .term = "",
       .out = Admin_Start(refill_prompt) + Waiting_Banner(2000, 95) +
              Admin_Report("Consumables already Full(Limit)", 2000, 100, {"kim"}) + id_prompt,
       .terminal = "refilling paper: 100 of 100\nrefilled paper: 100\n"},
      // Less than a step: no step to show, only the final amount.
      {.name = "ink_refill_without_a_step",
       .files = files,
       .input = "chief ink 50\n",
       .out = Admin_Start(refill_prompt) + Waiting_Banner(2000, 95) +
              Admin_Report("", 2050, 95, {"kim"}) + id_prompt,
       .terminal = Progress({}, "refilled ink: 2050")},
      {.name = "end_of_input_waits_for_one_job",
       .files = files,
       .input = "kim two.txt\n",
       .out = Admin_Start() + Waiting_Banner(2000, 95) + two_pages_need +
              Printing_Banner(2000, 95, "kim", 36, 2) + id_prompt +
              Done_Banner(1964, 93, "kim", 36, 2),
       .terminal = "netprinter: waiting for 1 job to finish printing\n"},
      {.name = "end_of_input_waits_for_two_jobs",
       .files = With_File(files, "other.txt", Repeat("ab\n", 18)),
       .input = "kim two.txt\nkim other.txt\n",
       .out = Admin_Start() + Waiting_Banner(2000, 95) + two_pages_need +
              Printing_Banner(2000, 95, "kim", 36, 2) + id_prompt + file_prompt +
              Printing_Banner(1964, 93, "kim", 0, 0) + two_pages_need +
              Printing_Banner(1964, 93, "kim", 36, 2) + id_prompt +
              Done_Banner(1928, 91, "kim", 36, 2) + Done_Banner(1928, 91, "kim", 36, 2),
       .terminal = "netprinter: waiting for 2 jobs to finish printing\n"},
      // Names left in the queue are named at start, with the way to remove them.
      {.name = "names_already_queued",
       .files = With_File(files, "waitqueue.txt", "a.txt\nb.txt"),
       .input = "chief c\n",
       .out = Admin_Start() + Waiting_Banner(2000, 95) + Admin_Report("", 2000, 95, {"kim"}) +
              id_prompt,
       .terminal = Queue_Hint("2 names")},
      {.name = "one_name_already_queued",
       .files = With_File(files, "waitqueue.txt", "a.txt"),
       .out = greeting + id_prompt,
       .terminal = Queue_Hint("1 name")},
      // Nothing for the person when there is nothing to say.
      {.name = "quiet_session",
       .files = files,
       .input = "chief c\n",
       .out = Admin_Start() + Waiting_Banner(2000, 95) + Admin_Report("", 2000, 95, {"kim"}) +
              id_prompt},
      // A missing data file ends the program with its message; a person is told of --init.
      {.name = "stock_missing",
       .files = {{"registereduser.txt", "kim"}, {"waitqueue.txt", ""}},
       .input = "chief c\n",
       .out = Admin_Start() + Banner_Head(),
       .piped = cannot_open,
       .terminal = cannot_open + init_hint,
       .status = 1},
      {.name = "registry_missing",
       .files = {{"consumables.txt", "2000 95"}, {"waitqueue.txt", ""}, {"two.txt", "x"}},
       .input = "kim two.txt\n",
       .out = Admin_Start() + Waiting_Banner(2000, 95),
       .piped = registry_gone,
       .terminal = registry_gone + init_hint,
       .status = 1},
      // A stock that is there but unreadable is no missing file: no hint.
      {.name = "stock_not_numbers_no_hint",
       .files = With_File(files, "consumables.txt", "many"),
       .input = "chief c\n",
       .out = Admin_Start() + Banner_Head(),
       .piped = "netprinter: consumables.txt does not begin with two whole numbers (ink units, "
                "then paper sheets)\n",
       .terminal = "netprinter: consumables.txt does not begin with two whole numbers (ink units, "
                   "then paper sheets)\n",
       .status = 1},
      // A text that no job could print is refused like a missing file; a person is told why.
      {.name = "text_name_with_a_slash",
       .files = files,
       .input = "kim ./two.txt\n",
       .out = Admin_Start() + not_printed + id_prompt,
       .terminal = "netprinter: cannot print ./two.txt: " + slash_reason + "\n"},
      {.name = "text_name_through_a_link",
       .files = files,
       .input = "kim lnk/../../victim\n",
       .out = Admin_Start() + not_printed + id_prompt,
       .terminal = "netprinter: cannot print lnk/../../victim: " + slash_reason + "\n"},
      {.name = "result_name_too_long",
       .files = With_File(files, long_name, "x\n"),
       .input = "kim " + long_name + "\n",
       .out = Admin_Start() + not_printed + id_prompt,
       .terminal = "netprinter: cannot print " + long_name + ": result_of_" + long_name +
                   " cannot be written: File name too long\n",
       .quotes_a_long_name = true},
      {.name = "clear_queue_without_a_queue",
       .files = {{"consumables.txt", "2000 95"}, {"registereduser.txt", "kim"}},
       .args = {"--clear-queue"},
       .piped = "netprinter: cannot read waitqueue.txt: No such file or directory\n",
       .terminal = "netprinter: cannot read waitqueue.txt: No such file or directory\n"
                   "netprinter: 'netprinter --init' creates the missing data files\n",
       .status = 1},
      // The views tell a person, as the console does, how the missing data files come to be.
      {.name = "status_without_data_files",
       .args = {"--status"},
       .piped = status_missing,
       .terminal =
           status_missing + "netprinter: 'netprinter --init' creates the missing data files\n",
       .status = 1},
      // A damaged job table: each tool that stops at it says how it is repaired.
      {.name = "status_with_a_damaged_table",
       .files = damaged_table,
       .args = {"--status"},
       .out = "ink:   2000 of 3000 units\npaper: 95 of 100 sheets\nregistered users: 1\n  1. kim\n"
              "wait queue, oldest first: 0 names\nthe queue admits 6 more jobs\n",
       .piped = table_damaged,
       .terminal = table_damaged + damaged_hint,
       .status = 1},
      {.name = "clear_queue_with_a_damaged_table",
       .files = damaged_table,
       .args = {"--clear-queue"},
       .piped = table_damaged,
       .terminal = table_damaged + damaged_hint,
       .status = 1},
      {.name = "print_with_a_damaged_table",
       .files = With_File(damaged_table, "two.txt", "ab\n"),
       .input = "kim two.txt\n",
       .out = Admin_Start() + Waiting_Banner(2000, 95) + Welcome("kim") + Need(2, 1) + id_prompt,
       .piped = print_refused,
       .terminal = print_refused + damaged_hint},
      {.name = "cancel_with_a_damaged_table",
       .files = damaged_table,
       .args = {"--cancel", "1"},
       .piped = cancel_refused,
       .terminal = cancel_refused + damaged_hint,
       .status = 1},
  };
}

class Tty_Lines : public ::testing::TestWithParam<Terminal_Case> {};

TEST_P(Tty_Lines, OnlyOnTty) {
  const Terminal_Case& c = GetParam();
  for (const Stream err : {Stream::terminal, Stream::pipe}) {
    SCOPED_TRACE(err == Stream::terminal ? "standard error on a terminal" : "on a pipe");
    Scratch_Dir scratch;
    Write_Files(c.files);
    Program_Call call{.args = c.args,
                      .input = c.input,
                      .dir = scratch.path(),
                      .time_limit_seconds = 30,
                      .err = err};
    if (c.term) {
      call.env["TERM"] = *c.term;
    } else {
      call.unset_env.push_back("TERM");
    }
    const Program_Run run = Run_Program(call);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(Visible(Mask_Clock(run.out)), Visible(c.out));
    EXPECT_EQ(Visible(run.err), Visible(err == Stream::terminal ? c.terminal : c.piped));
    EXPECT_EQ(run.status, c.status);
    // Each line for the person (what a pipe does not get), as the terminal finally shows it,
    // fits an 80-column terminal.
    if (err != Stream::terminal || c.quotes_a_long_name) continue;
    ASSERT_EQ(c.terminal.compare(0, c.piped.size(), c.piped), 0) << "the diagnostics come first";
    std::size_t column = 0;
    bool in_sequence = false;  // a control sequence ("\x1b[K") takes no column
    for (const char byte : run.err.substr(c.piped.size())) {
      if (in_sequence) {
        in_sequence = !std::isalpha(static_cast<unsigned char>(byte));
      } else if (byte == '\x1b') {
        in_sequence = true;
      } else {
        column = byte == '\n' || byte == '\r' ? 0 : column + 1;
      }
      ASSERT_LT(column, 80u) << "a line too wide for 80 columns in " << Visible(run.err);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, Tty_Lines, ::testing::ValuesIn(Cases()), Case_Name());

}  // namespace
