// Standard streams inherited in non-blocking mode (a parent that shares its own file
// descriptions in that mode): "nothing yet" from the input and "full" from the output are
// waited out, never taken for the end of the input or a failed write. The console reads every
// request and writes every byte, exactly as it does on blocking pipes.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/expected_text.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

const Files data_files = {{"consumables.txt", "3000 100"},
                          {"registereduser.txt", "kim"},
                          {"waitqueue.txt", ""},
                          {"short.txt", "hello\n"}};

// The requests come in pieces, with pauses between them that leave the program's reads with
// nothing to take, a word cut in two among them.
TEST(Non_Blocking_Streams, InputWrittenSlowly) {
  const std::vector<std::string> pieces = {"ki",         "m nothere.txt\n", "chief add lee\n",
                                           "chief curr", "ent\n",           "kim short.txt\n"};
  std::string whole;
  for (const std::string& piece : pieces) whole += piece;

  Scratch_Dir scratch;
  Write_Files(data_files);
  const Program_Run blocking = Run_Program({.input = whole, .dir = scratch.path()});
  ASSERT_EQ(blocking.status, 0);
  const Files after_blocking = Files_In(".");

  Scratch_Dir second;
  Write_Files(data_files);
  Program_Session session({.dir = second.path(), .non_blocking_pipes = true});
  for (const std::string& piece : pieces) {
    session.Read_For(std::chrono::milliseconds(150));
    session.Type(piece);
  }
  session.End_Input();
  const Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Visible(Mask_Clock(run.out)), Visible(Mask_Clock(blocking.out)));
  EXPECT_EQ(Files_In("."), after_blocking);
}

// A report far larger than a pipe holds, read only after a pause: the program finds the pipe
// full again and again and waits each time.
TEST(Non_Blocking_Streams, OutputReadSlowly) {
  std::string registry;
  for (int i = 0; i < 30000; ++i) registry += "user" + std::to_string(i) + "\n";
  const std::string input = "chief current\nchief current\n";

  Scratch_Dir scratch;
  Write_Files(data_files);
  Write_File("registereduser.txt", registry);
  const Program_Run blocking = Run_Program({.input = input, .dir = scratch.path()});
  ASSERT_EQ(blocking.status, 0);
  ASSERT_GT(blocking.out.size(), 4u * 65536);

  Program_Session session({.input = input, .dir = scratch.path(), .non_blocking_pipes = true});
  session.End_Input();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nobody reads meanwhile
  for (int i = 0; i < 20; ++i) {                                // then a little at a time
    session.Read_For(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Compared with the clock lines masked: their length follows the time of day.
  EXPECT_EQ(Mask_Clock(run.out).size(), Mask_Clock(blocking.out).size());
  EXPECT_TRUE(Mask_Clock(run.out) == Mask_Clock(blocking.out)) << "the outputs differ";
}

}  // namespace
