// Whole print jobs through the console: a job printed to its end, a job stopped while it
// prints, and a text that grows while it prints. The done banner comes from the worker's thread, so
// where it may fall on either side of a prompt both orders are accepted, each byte for byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/expected_text.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/transcript.h"

using namespace testing_support;

namespace {

TEST(Print_Transcript, ShortJobPrintsToItsEndAndSettles) {
  Scratch_Dir dir;
  // "hello world" wraps before its last letter: ink 13, three lines, one page, no wait.
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", "kim");
  Write_File("waitqueue.txt", "");
  Write_File("job.txt", "hello world\nbye\n");

  Program_Run run =
      Run_Program({.input = "kim job.txt\n", .dir = dir.path(), .time_limit_seconds = 60});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");

  const std::string head = greeting + id_prompt + file_prompt + Waiting_Banner(3000, 100) +
                           Welcome("kim") + Need(13, 1) + Printing_Banner(3000, 100, "kim", 13, 1);
  const std::string done = Done_Banner(2987, 99, "kim", 13, 1);
  // The worker may end before or after the console writes its next prompt.
  std::string out = Mask_Clock(run.out);
  if (out != head + id_prompt + done) {
    EXPECT_EQ(Visible(out), Visible(head + done + id_prompt));
  }

  const Files expected = {
      {"consumables.txt", "2987 99"},
      {"registereduser.txt", "kim"},
      {"waitqueue.txt", ""},
      {"job.txt", "hello world\nbye\n"},
      {"result_of_job.txt", "hello worl\nd\nbye\n"},
  };
  EXPECT_EQ(Files_In(dir.path()), expected);
}

void Expect_Stop_Keeps_What_Was_Printed(const std::vector<std::string>& args);

TEST(Print_Transcript, StopKeepsWhatWasPrintedAndTheChargeTakesTheEntryOut) {
  Expect_Stop_Keeps_What_Was_Printed({});
}

// Pages paced on a timer: the same dialogue and the same result file, and the stop ends a job
// that sleeps in its wait.
TEST(Print_Transcript, SleepPacingStopKeepsWhatWasPrinted) {
  Expect_Stop_Keeps_What_Was_Printed({"--pacing=sleep"});
}

TEST(Print_Transcript, SleepPacingPrintsTheSamePages) {
  Scratch_Dir dir;
  // Two full pages and a line: one wait after page 1, none after page 2 (the page need).
  const std::string text = Repeat("ab\n", 19);
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", "kim");
  Write_File("waitqueue.txt", "");
  Write_File("job.txt", text);
  Program_Run run = Run_Program({.args = {"--pacing=sleep"},
                                 .input = "kim job.txt\n",
                                 .dir = dir.path(),
                                 .time_limit_seconds = 60});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string head = greeting + id_prompt + file_prompt + Waiting_Banner(3000, 100) +
                           Welcome("kim") + Need(38, 2) + Printing_Banner(3000, 100, "kim", 38, 2);
  const std::string done = Done_Banner(2962, 98, "kim", 38, 2);
  EXPECT_EQ(Visible(Mask_Clock(run.out)), Visible(head + id_prompt + done));
  EXPECT_EQ(Read_File("result_of_job.txt"),
            Repeat("ab\n", 9) + Page_Banner(2) + Repeat("ab\n", 9) + Page_Banner(3) + "ab\n");
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
}

void Expect_Stop_Keeps_What_Was_Printed(const std::vector<std::string>& args) {
  Scratch_Dir dir;
  // Three full pages: ink 54, pages 3. The unregistered request that follows sets the page need
  // to 0, so every page of the job waits a second; the refill pauses the console for a second,
  // so the stop comes while the job is on its second page or in the wait before it.
  const std::string text = Repeat("ab\n", 27);
  Write_File("consumables.txt", "2000 100");
  Write_File("registereduser.txt", "kim");
  Write_File("waitqueue.txt", "");
  Write_File("long.txt", text);

  Program_Run run = Run_Program({.args = args,
                                 .input = "kim long.txt\nnobody long.txt\nchief ink\n100\nstop\n",
                                 .dir = dir.path(),
                                 .time_limit_seconds = 60});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");

  const std::string expected_out =
      greeting + id_prompt + file_prompt + Waiting_Banner(2000, 100) + Welcome("kim") +
      Need(54, 3) + Printing_Banner(2000, 100, "kim", 54, 3) +
      // The unregistered request, shown while the job prints: its needs were reset to 0.
      id_prompt + file_prompt + Printing_Banner(1946, 97, "kim", 0, 0) +
      Refusal("Not registered User") + Waiting_Banner(1946, 97) +
      // The refill, one paced step of 100.
      id_prompt + file_prompt + refill_prompt + Printing_Banner(1946, 97, "kim", 0, 0) +
      Admin_Report("", 2046, 97, {"kim"}) +
      // The stop, then the end of input at the file prompt; no done banner ever.
      id_prompt + Refusal("Stop Button") + Waiting_Banner(2046, 97) + file_prompt;
  EXPECT_EQ(Visible(Mask_Clock(run.out)), Visible(expected_out));

  Files files = Files_In(dir.path());
  // The charge stands (the paper is used); the job's entry leaves the wait queue.
  EXPECT_EQ(files["consumables.txt"], "2046 97");
  EXPECT_EQ(files["waitqueue.txt"], "");
  EXPECT_EQ(files["registereduser.txt"], "kim");
  EXPECT_EQ(files["long.txt"], text);
  EXPECT_EQ(files.size(), 5u);

  const std::string full = Repeat("ab\n", 9) + Page_Banner(2) + Repeat("ab\n", 9) + Page_Banner(3) +
                           Repeat("ab\n", 9) + Page_Banner(4);
  const std::string first_page = Repeat("ab\n", 9) + Page_Banner(2);
  const std::string& result = files["result_of_long.txt"];
  EXPECT_GE(result.size(), first_page.size()) << Visible(result);
  EXPECT_LT(result.size(), full.size()) << "the job was not stopped";
  EXPECT_EQ(Visible(result), Visible(full.substr(0, result.size())));
}

// A text that grows while it prints is printed as it was admitted: the bytes its estimate
// counted and charged, no more. Two pages: the worker waits a second after the first, and the
// text is appended to in that wait.
TEST(Print_Transcript, TextGrowingWhileItPrintsPrintsAsAdmitted) {
  Scratch_Dir dir;
  const std::string text = Repeat("ab\n", 18);  // ink 36, 2 pages
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", "kim");
  Write_File("waitqueue.txt", "");
  Write_File("grow.txt", text);

  Program_Session session({.dir = dir.path(), .time_limit_seconds = 30});
  Output_Script script(session);
  session.Type("kim grow.txt\n");
  ASSERT_TRUE(script.Next(greeting + id_prompt + file_prompt + Waiting_Banner(3000, 100) +
                          Welcome("kim") + Need(36, 2) + Printing_Banner(3000, 100, "kim", 36, 2) +
                          id_prompt));
  const std::string first_page = Repeat("ab\n", 9) + Page_Banner(2);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Read_File("result_of_grow.txt").value_or("").size() < first_page.size()) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the first page never came";
    session.Read_For(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(Read_File("result_of_grow.txt"), first_page) << "the job is not in its wait";
  const std::string more = Repeat("cd\n", 18);
  const int fd = ::open("grow.txt", O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  ::close(fd);
  session.End_Input();
  Program_Run run = session.Wait();

  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Visible(script.Rest()), Visible(Done_Banner(2964, 98, "kim", 36, 2)));
  const Files expected = {
      {"consumables.txt", "2964 98"},
      {"registereduser.txt", "kim"},
      {"waitqueue.txt", ""},
      {"grow.txt", text + more},
      {"result_of_grow.txt", first_page + Repeat("ab\n", 9) + Page_Banner(3)},
  };
  EXPECT_EQ(Files_In(dir.path()), expected);
}

}  // namespace
