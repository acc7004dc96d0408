// The command line: netprinter [--admin-prefix WORD] [-C DIR] [--init] [--help] [--version].
#pragma once

#include <string>

#include "console/request_loop.h"

struct Options {
  std::string admin_prefix = default_admin_prefix;  // --admin-prefix, else NETPRINTER_ADMIN_PREFIX
  std::string directory;                            // -C, --directory: where the data files are
  bool init = false;
  bool help = false;
  bool version = false;
};

// Exit statuses of the program.
inline constexpr int exit_ok = 0;
inline constexpr int exit_usage = 2;

// Parses the arguments (GNU style: --opt=value and --opt value alike) and the prefix from
// `env_prefix` (nullptr when the variable is unset). Returns false after writing a usage
// message to the standard error stream. A prefix that is not five lowercase letters is a usage
// error unless --help or --version was asked for.
bool Parse_Options(int argc, char** argv, const char* env_prefix, Options& options);

// The --help and --version texts.
std::string Help_Text();
std::string Version_Text();
