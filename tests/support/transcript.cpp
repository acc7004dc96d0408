#include "support/transcript.h"

#include <gtest/gtest.h>

#include "support/expected_text.h"
#include "support/run_program.h"
#include "support/scratch.h"

namespace testing_support {

void Run_Transcript(const Transcript_Case& c) {
  Scratch_Dir dir;
  for (const auto& [path, content] : c.files_before) Write_File(path, content);

  Program_Call call;
  call.args = c.args;
  call.input = c.input;
  call.dir = dir.path();
  call.env = c.env;
  call.time_limit_seconds = c.time_limit_seconds;
  Program_Run run = Run_Program(call);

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
  for (const auto& [path, content] : actual) {
    if (!expected.count(path)) ADD_FAILURE() << c.name << ": unexpected file " << path;
  }
}

std::string Case_Name(const Transcript_Case& c) {
  std::string name;
  for (char ch : c.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

void PrintTo(const Transcript_Case& c, std::ostream* os) { *os << c.name; }

}  // namespace testing_support
