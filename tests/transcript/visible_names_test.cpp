// Control bytes of names never reach a terminal from a text view: --status, --estimate and the
// messages that quote a name show them as \xHH escapes, byte for byte as the manual page says.
// The console dialogue is not a text view and shows names as they were typed; but the names of
// the registry, which anyone who shares the folder may have written, are shown as escapes in the
// administrator's report when standard output is a terminal (a pipe gets them as they are).

#include <string>
#include <vector>

#include "support/expected_text.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/transcript.h"

using namespace testing_support;

namespace {

const std::string red = "\x1b[31mred";
const std::string reversed = "\xe2\x80\xaetxt.exe";  // U+202E, then "txt.exe"
const std::string title = "\x1b]0;owned\x07";        // sets a terminal's title

const Files hostile = {{"consumables.txt", "3000 100"},
                       {"registereduser.txt", "kim\n" + red + "\n" + reversed},
                       {"waitqueue.txt", title + " \xc2\x9b" + "2J"},
                       {"\x1b[1mbold.txt", "hello\n"}};

const char* const try_help = "Try 'netprinter --help' for more information.\n";

std::vector<Transcript_Case> Cases() {
  return {
      {.name = "status",
       .files_before = hostile,
       .out = "ink:   3000 of 3000 units\n"
              "paper: 100 of 100 sheets\n"
              "registered users: 3\n"
              "  1. kim\n"
              "  2. \\x1b[31mred\n"
              "  3. \\xe2\\x80\\xaetxt.exe\n"
              "wait queue, oldest first: 2 names\n"
              "  1. \\x1b]0;owned\\x07\n"
              "  2. \\xc2\\x9b2J\n"
              "the queue admits 4 more jobs\n"
              // The folder has no job table: both names are entries no job claims.
              "jobs, oldest first: 2 jobs\n"
              "  job  ID  file              pages  admitted  state\n"
              "  -    -   \\x1b]0;owned\\x07  -      -         lost: no job claims this queue "
              "entry\n"
              "  -    -   \\xc2\\x9b2J        -      -         lost: no job claims this queue "
              "entry\n",
       .args = {"--status"}},
      // Columns by the width a terminal gives a name: Hangul takes two columns a syllable.
      {.name = "status_pads_wide_names",
       .files_before = {{"consumables.txt", "3000 100"},
                        {"registereduser.txt", "kim"},
                        {"waitqueue.txt", "\xed\x95\x9c\xea\xb8\x80.txt job12.txt"}},
       .out = "ink:   3000 of 3000 units\n"
              "paper: 100 of 100 sheets\n"
              "registered users: 1\n"
              "  1. kim\n"
              "wait queue, oldest first: 2 names\n"
              "  1. \xed\x95\x9c\xea\xb8\x80.txt\n"
              "  2. job12.txt\n"
              "the queue admits 4 more jobs\n"
              "jobs, oldest first: 2 jobs\n"
              "  job  ID  file       pages  admitted  state\n"
              "  -    -   \xed\x95\x9c\xea\xb8\x80.txt   -      -         lost: no job claims this "
              "queue entry\n"
              "  -    -   job12.txt  -      -         lost: no job claims this queue entry\n",
       .args = {"--status"}},
      {.name = "estimate",
       .files_before = hostile,
       .out = "\\x1b[1mbold.txt: ink 5, paper 1\n",
       .err = "netprinter: cannot estimate \\xe2\\x80\\xaetxt.exe: No such file or directory\n",
       .status = 1,
       .args = {"--estimate", "\x1b[1mbold.txt", reversed}},
      {.name = "usage_error",
       .files_before = hostile,
       .err = "netprinter: --panel wants [ADDRESS:]PORT, a port from 0 to 65535, not "
              "'\\x1b[2J'\n" +
              std::string(try_help),
       .status = 2,
       .args = {"--panel=\x1b[2J"}},
      {.name = "unexpected_argument",
       .files_before = hostile,
       .err = "netprinter: unexpected argument '\\xe2\\x81\\xa6x'\n" + std::string(try_help),
       .status = 2,
       .args = {"--status", "\xe2\x81\xa6x"}},
      {.name = "directory",
       .files_before = hostile,
       .err = "netprinter: cannot change to directory '\\x1b[2J': No such file or directory\n",
       .status = 2,
       .args = {"-C", "\x1b[2J", "--status"}},
      {.name = "job_log",
       .files_before = hostile,
       .err = "netprinter: cannot open the job log \\x1b[2J/jobs: No such file or directory\n",
       .status = 2,
       .args = {"--job-log", "\x1b[2J/jobs"}},
      // The dialogue echoes nothing of a name but the welcome line, which stays as it is.
      {.name = "console_dialogue_unchanged",
       .files_before = hostile,
       .input = red + " nothere.txt\n",
       .out = greeting + id_prompt + file_prompt +
              "****************************ERROR!*****************************\n"
              "!!!!!File is not exist!!!!!\n" +
              Waiting_Banner(3000, 100) + id_prompt},
  };
}

class Visible_Names : public ::testing::TestWithParam<Transcript_Case> {};

TEST_P(Visible_Names, Transcript) { Run_Transcript(GetParam()); }

INSTANTIATE_TEST_SUITE_P(, Visible_Names, ::testing::ValuesIn(Cases()), Case_Name());

// On a terminal the same text, with no control byte of a name in it.
TEST(Visible_Names_Terminal, StatusOnTerminal) {
  Scratch_Dir scratch;
  Write_Files(hostile);
  const Program_Run piped = Run_Program({.args = {"--status"}, .dir = scratch.path()});
  const Program_Run shown = Run_Program({.args = {"--status"},
                                         .dir = scratch.path(),
                                         .in = Stream::null_device,
                                         .out = Stream::terminal,
                                         .err = Stream::terminal});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(Visible(shown.out), Visible(piped.out));
  EXPECT_EQ(shown.out.find_first_of("\x1b\x07"), std::string::npos);
}

// The administrator's report, after every command that ends with it: a pipe gets the names'
// bytes as they are, a terminal gets their control bytes as escapes, and nothing else differs.
struct Report_Case {
  std::string name;
  std::string input;  // after the greeting
  std::string before_report;
  std::string error;  // the report's error block, or empty
  // The registered names after the command, as they are and as a terminal shows them.
  std::vector<std::pair<std::string, std::string>> users;
};

void PrintTo(const Report_Case& c, std::ostream* os) { *os << c.name; }

const std::string clear_screen = "\x1b]0;pwned\x07\x1b[2J";  // a title, then a cleared screen

std::vector<Report_Case> Report_Cases() {
  const std::string wait = Waiting_Banner(3000, 100);
  const std::pair<std::string, std::string> kim{"kim", "kim"};
  const std::pair<std::string, std::string> shown_red{red, "\\x1b[31mred"};
  const std::pair<std::string, std::string> shown_reversed{reversed, "\\xe2\\x80\\xaetxt.exe"};
  const std::pair<std::string, std::string> shown_clear{clear_screen, "\\x1b]0;pwned\\x07\\x1b[2J"};
  const std::pair<std::string, std::string> shown_c1{
      "\xc2\x9b"
      "2J",
      "\\xc2\\x9b2J"};
  return {
      {"current", "chief current\n", file_prompt + wait, "", {kim, shown_red, shown_reversed}},
      {"add",
       "chief add " + clear_screen + "\n",
       file_prompt + user_prompt + wait,
       "",
       {kim, shown_red, shown_reversed, shown_clear}},
      {"add_c1_control",
       "chief add \xc2\x9b"
       "2J\n",
       file_prompt + user_prompt + wait,
       "",
       {kim, shown_red, shown_reversed, shown_c1}},
      {"add_registered",
       "chief add " + red + "\n",
       file_prompt + user_prompt + wait,
       "Already Registered User(Does not add)",
       {kim, shown_red, shown_reversed}},
      {"delete",
       "chief delete kim\n",
       file_prompt + user_prompt + wait,
       "",
       {shown_red, shown_reversed}},
      {"delete_unregistered",
       "chief delete " + clear_screen + "\n",
       file_prompt + user_prompt + wait,
       "Unregistered User(Does not delete)",
       {kim, shown_red, shown_reversed}},
      {"refill",
       "chief ink 0\n",
       file_prompt + refill_prompt + wait,
       "Consumables already Full(Limit)",
       {kim, shown_red, shown_reversed}},
  };
}

class Report_Names : public ::testing::TestWithParam<Report_Case> {};

TEST_P(Report_Names, EscapedOnATerminalOnly) {
  const Report_Case& c = GetParam();
  std::vector<std::string> as_they_are;
  std::vector<std::string> as_shown;
  for (const auto& [bytes, shown] : c.users) {
    as_they_are.push_back(bytes);
    as_shown.push_back(shown);
  }
  const auto expected = [&c](const std::vector<std::string>& users) {
    return greeting + id_prompt + c.before_report + Admin_Report(c.error, 3000, 100, users) +
           id_prompt;
  };
  for (const Stream out : {Stream::pipe, Stream::terminal}) {
    const bool terminal = out == Stream::terminal;
    SCOPED_TRACE(terminal ? "on a terminal" : "in a pipe");
    Scratch_Dir scratch;
    Write_Files(hostile);
    const Program_Run run = Run_Program({.input = c.input, .dir = scratch.path(), .out = out});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Visible(Mask_Clock(run.out)), Visible(expected(terminal ? as_shown : as_they_are)));
    EXPECT_EQ(run.err, "");
    if (terminal) {
      EXPECT_EQ(run.out.find_first_of("\x1b\x07"), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, Report_Names, ::testing::ValuesIn(Report_Cases()), Case_Name());

}  // namespace
