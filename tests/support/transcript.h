// Transcript cases: starting files, the text piped to standard input, and exactly what the
// program must write and leave behind. Run against the built binary in a scratch folder.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace testing_support {

struct Transcript_Case {
  std::string name;
  std::map<std::string, std::string> files_before;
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
};

// Runs the case and reports every difference as a test failure.
void Run_Transcript(const Transcript_Case& c);

// For INSTANTIATE_TEST_SUITE_P names.
std::string Case_Name(const Transcript_Case& c);

// Names a case by its name alone in test listings and failure messages.
void PrintTo(const Transcript_Case& c, std::ostream* os);

}  // namespace testing_support
