// Transcript cases: starting files, the text piped to standard input, and exactly what the
// program must write and leave behind. Run against the built binary in a scratch folder. Also
// the step-by-step form for a program that a test talks with (Output_Script).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/process.h"
#include "support/scratch.h"

namespace testing_support {

struct Transcript_Case {
  std::string name;
  Files files_before;
  std::string input;
  std::string out;  // expected standard output, clock line masked (see Mask_Clock)
  std::string err;  // expected standard error stream
  int status = 0;
  // Files that differ afterwards: a new content, or nullopt for a file that must not exist.
  // Every other file must be exactly as it was before, and no other file may appear.
  std::map<std::string, std::optional<std::string>> files_after;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  double time_limit_seconds = 120;
  // Made before the run beside `files_before`, and left out of the comparison of files: folders
  // and FIFOs that stand where a file is expected.
  std::vector<std::string> folders_before;
  std::vector<std::string> fifos_before;
};

// Runs the case and reports every difference as a test failure.
void Run_Transcript(const Transcript_Case& c);

// Names a case by its name alone in test listings and failure messages.
void PrintTo(const Transcript_Case& c, std::ostream* os);

// `files` with `path` holding `content`.
Files With_File(Files files, const std::string& path, const std::string& content);

// Follows a session's standard output step by step, the clock line masked: each Next expects
// its text to come right after what the steps before it took, and reads until it has come, the
// output has gone off the script, or `patience` has run out.
class Output_Script {
 public:
  explicit Output_Script(Program_Session& session,
                         std::chrono::milliseconds patience = std::chrono::seconds(5))
      : session_(session), patience_(patience) {}

  ::testing::AssertionResult Next(const std::string& expected);
  // What came after the last step's text, clock line masked.
  std::string Rest() const;

 private:
  Program_Session& session_;
  std::chrono::milliseconds patience_;
  std::size_t taken_ = 0;
};

}  // namespace testing_support
