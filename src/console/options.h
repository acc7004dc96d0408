// The command line: the console by default, or one of the one-shot operator modes.
//
//   netprinter [-C DIR] [--admin-prefix WORD] [--job-log FILE]
//              [--panel[=[ADDRESS:]PORT] [--name NAME] [--location TEXT] [--no-announce]]
//              [--pacing=spin|sleep]
//   netprinter [-C DIR] --init | --status [--json] | --estimate [--json] FILE...
//   netprinter [-C DIR] --clear-queue [--all [--force]] | --cancel N
//   netprinter --help | --version
//
// NETPRINTER_ADMIN_PREFIX and NETPRINTER_JOB_LOG stand in for the options of the console; an
// empty value counts as unset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/state.h"

enum class Run_Mode { console, init, status, estimate, clear_queue, cancel };

struct Options {
  Run_Mode mode = Run_Mode::console;
  std::string admin_prefix = default_admin_prefix;  // --admin-prefix, else NETPRINTER_ADMIN_PREFIX
  std::string directory;                            // -C, --directory: where the data files are
  bool json = false;                                // --json, with --status or --estimate
  bool all = false;                                 // --all, with --clear-queue
  bool force = false;                               // --force, with --clear-queue --all
  std::int64_t cancel_job = 0;                      // --cancel N
  std::vector<std::string> files;                   // the texts of --estimate
  std::string job_log;                              // --job-log, else NETPRINTER_JOB_LOG
  bool job_log_from_environment = false;            // the name came from NETPRINTER_JOB_LOG
  bool panel = false;                               // --panel
  std::string panel_address = "127.0.0.1";
  std::uint16_t panel_port = 8631;
  bool sleep_pacing = false;  // --pacing=sleep: pages paced on a timer, not by polling the clock
  std::string name;      // --name: the printer's name; "" for the default, "netprinter on HOST"
  std::string location;  // --location: where the printer stands
  bool announce = true;  // DNS-SD, unless --no-announce
  bool help = false;
  bool version = false;
};

// Exit statuses of the program.
inline constexpr int exit_ok = 0;
inline constexpr int exit_usage = 2;

// What the environment may set: each is nullptr when the variable is unset.
struct Environment {
  const char* admin_prefix = nullptr;  // NETPRINTER_ADMIN_PREFIX
  const char* job_log = nullptr;       // NETPRINTER_JOB_LOG
};

// Parses the arguments (GNU style: --opt=value and --opt value alike, options and operands in
// any order, "--" ends the options) and the environment. Returns false after writing a usage
// message to the standard error stream. A prefix that is not five lowercase letters is a usage
// error unless --help or --version was asked for, or it comes from the environment and the mode
// is not the console (which alone uses it). An ambiguous abbreviation is reported with its
// possibilities, in getopt_long's words.
bool Parse_Options(int argc, char** argv, const Environment& environment, Options& options);

// The --help and --version texts.
std::string Help_Text();
std::string Version_Text();
