// Standard streams inherited in non-blocking mode (a parent that shares its own file
// descriptions in that mode): "nothing yet" from the input and "full" from the output are
// waited out, never taken for the end of the input or a failed write. The console reads every
// request and writes every byte, exactly as it does on blocking pipes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/expected_text.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

const Files data_files = {{"consumables.txt", "3000 100"},
                          {"registereduser.txt", "kim"},
                          {"waitqueue.txt", ""},
                          {"short.txt", "hello\n"}};

// The program run under strace, which writes each read and write of its threads that failed to
// `trace`: so the test sees that the program met "nothing yet" or "full" and went on.
constexpr const char* strace_path = "/usr/bin/strace";
constexpr const char* no_strace = "needs strace (Debian package strace) to see the program's calls";

Program_Call Traced(Program_Call call, const std::string& trace) {
  std::vector<std::string> args = {
      "-f", "-qq", "-o", trace, "-e", "trace=read,write", "-e", "status=failed", call.program};
  args.insert(args.end(), call.args.begin(), call.args.end());
  call.args = std::move(args);
  call.program = strace_path;
  // LeakSanitizer cannot look at a program that is traced: the program ends with a sanitizer's
  // error instead of its own status. Everything else the sanitizers check stays on.
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  call.env["ASAN_OPTIONS"] = std::string(asan_options ? asan_options : "") + ":detect_leaks=0";
  return call;
}

// How many calls of `trace` that begin with `call` (such as "read(0, ") found EAGAIN.
std::size_t Would_Block(const std::string& trace, std::string_view call) {
  std::size_t count = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(call);
    if (at != std::string::npos && line.find("= -1 EAGAIN", at) != std::string::npos) ++count;
  }
  return count;
}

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

  if (!std::filesystem::exists(strace_path)) GTEST_SKIP() << no_strace;
  const std::string trace = scratch.path() + "/calls.txt";
  Scratch_Dir second;
  Write_Files(data_files);
  Program_Session session(Traced({.dir = second.path(), .non_blocking_pipes = true}, trace));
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
  // Each pause left the console's read with nothing to take.
  EXPECT_GE(Would_Block(Read_File(trace).value_or(""), "read(0, "), pieces.size() - 1);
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

  if (!std::filesystem::exists(strace_path)) GTEST_SKIP() << no_strace;
  const std::string trace = scratch.path() + "/calls.txt";
  Program_Session session(
      Traced({.input = input, .dir = scratch.path(), .non_blocking_pipes = true}, trace));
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
  // The pipe was found full, and the write waited and went on.
  EXPECT_GE(Would_Block(Read_File(trace).value_or(""), "write(1, "), 1u);
}

}  // namespace
