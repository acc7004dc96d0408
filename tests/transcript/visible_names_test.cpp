// Control bytes of names never reach a terminal from a text view: --status, --estimate and the
// messages that quote a name show them as \xHH escapes, byte for byte as the manual page says.
// The console dialogue is not a text view and shows names as they were typed.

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

}  // namespace
