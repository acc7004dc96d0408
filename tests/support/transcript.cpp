/*
 * Checks a program's output against exact expected text, either over a whole run or step by step
 * through a live session. A whole run prepares a scratch folder, waits for the program to end,
 * then compares its streams, exit status and files with the case. The session form counts the
 * masked bytes already matched and compares only what follows them, so its steps must be called in
 * output order.
 */
#include "support/transcript.h"

#include <sys/stat.h>

#include <filesystem>

#include "support/expected_text.h"
#include "support/scratch.h"

namespace testing_support {

void Run_Transcript(const Transcript_Case& c) {
  // Must come first: the relative paths below land in this folder because it is now the working
  // directory.
  Scratch_Dir dir;
  for (const std::string& path : c.folders_before) std::filesystem::create_directory(path);
  Write_Files(c.files_before);
  for (const std::string& path : c.fifos_before) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << c.name << ": cannot make the FIFO " << path;
  }

  Program_Run run = Run_Program({.args = c.args,
                                 .input = c.input,
                                 .dir = dir.path(),
                                 .env = c.env,
                                 .time_limit_seconds = c.time_limit_seconds});

  ASSERT_FALSE(run.timed_out) << c.name << ": the program did not end";
  EXPECT_EQ(Visible(Mask_Clock(run.out)), Visible(c.out)) << c.name << ": standard output";
  EXPECT_EQ(Visible(run.err), Visible(c.err)) << c.name << ": standard error";
  EXPECT_EQ(run.status, c.status) << c.name << ": exit status";

  std::map<std::string, std::string> expected = c.files_before;
  for (const auto& [path, content] : c.files_after) {
    if (content) {
      expected[path] = *content;
    } else {
      expected.erase(path);
    }
  }
  std::map<std::string, std::string> actual = Files_In(dir.path());
  for (const auto& [path, content] : expected) {
    auto found = actual.find(path);
    if (found == actual.end()) {
      ADD_FAILURE() << c.name << ": " << path << " is missing afterwards";
    } else {
      EXPECT_EQ(Visible(found->second), Visible(content)) << c.name << ": content of " << path;
    }
  }
  // The loop above walks expected names only, so a file that the program added shows up here.
  for (const auto& [path, content] : actual) {
    if (!expected.count(path)) ADD_FAILURE() << c.name << ": unexpected file " << path;
  }
}

// googletest finds this by its signature; without it, a failure would show the case as raw bytes.
void PrintTo(const Transcript_Case& c, std::ostream* os) { *os << c.name; }

Files With_File(Files files, const std::string& path, const std::string& content) {
  files[path] = content;
  return files;
}

::testing::AssertionResult Output_Script::Next(const std::string& expected) {
  std::string fresh;
  // Ends the wait on enough text or on the first mismatch: with "abc" expected, "ab" waits on and
  // "ax" stops at once.
  auto settled = [&](const std::string& out) {
    fresh = Mask_Clock(out).substr(taken_);
    return fresh.size() >= expected.size() || expected.compare(0, fresh.size(), fresh) != 0;
  };
  session_.Read_Until(settled, patience_);
  if (fresh.compare(0, expected.size(), expected) == 0) {
    // Moves past the matched text only, so output that came early is kept for the next step.
    taken_ += expected.size();
    return ::testing::AssertionSuccess();
  }
  bool still_a_beginning = expected.compare(0, fresh.size(), fresh) == 0;
  return ::testing::AssertionFailure()
         << (still_a_beginning ? "timed out waiting for:\n" : "expected:\n") << Visible(expected)
         << "\nbut after what came before, the output shows:\n"
         << Visible(fresh);
}

std::string Output_Script::Rest() const { return Mask_Clock(session_.Out()).substr(taken_); }

}  // namespace testing_support
