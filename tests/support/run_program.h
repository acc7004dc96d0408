// Runs the built program as a child process, the way a user or a script would.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct Program_Run {
  std::string out;          // everything written to standard output
  std::string err;          // everything written to the standard error stream
  int status = -1;          // the exit status, or 128 + the signal that ended it
  bool timed_out = false;   // killed after the time limit
};

struct Program_Call {
  std::vector<std::string> args;               // arguments after the program's name
  std::string input;                           // piped to standard input, which is then closed
  std::string dir = ".";                       // working directory of the child
  std::map<std::string, std::string> env;      // added to (or replacing in) the environment
  std::vector<std::string> unset_env = {"NETPRINTER_ADMIN_PREFIX"};
  double time_limit_seconds = 120;
};

// The path of the built netprinter binary.
const char* Program_Path();

Program_Run Run_Program(const Program_Call& call);

}  // namespace testing_support
