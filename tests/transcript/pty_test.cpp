// The program at a terminal: standard input and output on a pseudo-terminal, each answer typed
// only after its prompt has appeared, as a person would. This shows that every prompt and banner
// reaches the terminal at once (nothing waits in a buffer for more input), that the done banner
// of a background job appears on its own while the console waits, and that Ctrl-D ends the
// program with status 0.

#include <gtest/gtest.h>

#include <string>

#include "support/expected_text.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/transcript.h"

using namespace testing_support;

namespace {

TEST(Terminal, AnswersEachPromptAsItAppearsEndsAtCtrlDAndTheStoppedJobLeavesTheQueue) {
  Scratch_Dir scratch;
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", "kim");
  // Two pages of "ab" lines: the pause after the first page keeps the job running for a second,
  // so its done banner comes while the console waits at the next prompt.
  Write_File("two.txt", Repeat("ab\n", 18));
  // Four pages: printing lasts three seconds at least, time enough to stop it.
  Write_File("long.txt", Repeat("ab\n", 36));

  // Standard input and output on the terminal, the standard error stream on a pipe.
  Program_Session session({.dir = scratch.path(),
                           .time_limit_seconds = 60,
                           .in = Stream::terminal,
                           .out = Stream::terminal});
  Output_Script terminal(session);
  ASSERT_TRUE(terminal.Next(greeting + id_prompt));
  session.Type("chief\n");
  ASSERT_TRUE(terminal.Next(file_prompt));
  session.Type("c\n");
  ASSERT_TRUE(
      terminal.Next(Waiting_Banner(3000, 100) + Admin_Report("", 3000, 100, {"kim"}) + id_prompt));

  session.Type("kim\n");
  ASSERT_TRUE(terminal.Next(file_prompt));
  session.Type("two.txt\n");
  ASSERT_TRUE(terminal.Next(Waiting_Banner(3000, 100) + Welcome("kim") + Need(36, 2) +
                            Printing_Banner(3000, 100, "kim", 36, 2) + id_prompt));
  // Nothing is typed: the done banner arrives by itself.
  ASSERT_TRUE(terminal.Next(Done_Banner(2964, 98, "kim", 36, 2)));

  session.Type("kim\n");
  ASSERT_TRUE(terminal.Next(file_prompt));
  session.Type("long.txt\n");
  ASSERT_TRUE(terminal.Next(Waiting_Banner(2964, 98) + Welcome("kim") + Need(72, 4) +
                            Printing_Banner(2964, 98, "kim", 72, 4) + id_prompt));
  session.Type("stop\n");
  ASSERT_TRUE(terminal.Next(Stop_Message(2892, 94) + file_prompt));
  // After "stop" the request goes on as a user's request; a missing file ends it.
  session.Type("nothere.txt\n");
  ASSERT_TRUE(terminal.Next(Refusal("File is not exist") + Waiting_Banner(2892, 94) + id_prompt));

  // Ctrl-D at the start of a line.
  session.End_Input();
  Program_Run ending = session.Wait();
  ASSERT_FALSE(ending.timed_out) << "the program did not end at Ctrl-D";
  EXPECT_EQ(Visible(terminal.Rest()), "") << "the stopped job must show no done banner";
  EXPECT_EQ(ending.err, "");
  EXPECT_EQ(ending.status, 0);

  EXPECT_EQ(Read_File("consumables.txt"), "2892 94");
  // The finished job left the queue, and so did the stopped one.
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
  EXPECT_EQ(Visible(Read_File("result_of_two.txt").value_or("<missing>")),
            Visible(Repeat("ab\n", 9) + Page_Banner(2) + Repeat("ab\n", 9) + Page_Banner(3)));
  // The stopped job printed a beginning of its text and no more.
  std::string full = Repeat("ab\n", 9) + Page_Banner(2) + Repeat("ab\n", 9) + Page_Banner(3) +
                     Repeat("ab\n", 9) + Page_Banner(4) + Repeat("ab\n", 9) + Page_Banner(5);
  std::string partial = Read_File("result_of_long.txt").value_or("");
  EXPECT_LT(partial.size(), full.size());
  EXPECT_EQ(Visible(partial), Visible(full.substr(0, partial.size())));
}

}  // namespace
