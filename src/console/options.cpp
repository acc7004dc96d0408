#include "console/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console_io.h"
#include "util/number.h"
#include "util/visible_text.h"
#include "version.h"

namespace {

const char* const try_help = "Try 'netprinter --help' for more information.\n";

// `problem` is one line; the words it quotes are shown with their control bytes escaped.
bool Usage_Error(const std::string& problem) {
  platform::Write_Error("netprinter: " + util::Visible_Text(problem) + "\n" + try_help);
  return false;
}

// True when `word` is exactly five lowercase ASCII letters.
bool Is_Valid_Prefix(const std::string& word) {
  if (word.size() != 5) return false;
  for (char c : word) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

// "[ADDRESS:]PORT", the value of --panel=. An IPv6 address goes in brackets: "[::1]:8631".
bool Parse_Panel(const std::string& value, Options& options) {
  std::string address;
  std::string port = value;
  const std::size_t colon = value.rfind(':');
  if (colon != std::string::npos) {
    address = value.substr(0, colon);
    port = value.substr(colon + 1);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
      address = address.substr(1, address.size() - 2);
    }
    if (address.empty()) return false;
  }
  std::int32_t number = 0;
  if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos ||
      !util::Parse_Int32(port, number) || number > 65535) {
    return false;
  }
  if (!address.empty()) options.panel_address = address;
  options.panel_port = static_cast<std::uint16_t>(number);
  return true;
}

// The message getopt_long gives for an abbreviation that begins more than one long option, or
// nothing when `word` ("--j", "--j=x") begins fewer than two.
std::string Ambiguity(const std::string& word, const option* options) {
  if (word.compare(0, 2, "--") != 0) return "";
  const std::string typed = word.substr(2, word.find('=') - 2);
  std::string possibilities;
  int matches = 0;
  for (const option* o = options; o->name; ++o) {
    if (std::strncmp(o->name, typed.c_str(), typed.size()) == 0) {
      possibilities += std::string(" '--") + o->name + "'";
      ++matches;
    }
  }
  if (matches < 2) return "";
  return "option '" + word + "' is ambiguous; possibilities:" + possibilities;
}

const char* Mode_Option(Run_Mode mode) {
  switch (mode) {
    case Run_Mode::init: return "--init";
    case Run_Mode::status: return "--status";
    case Run_Mode::estimate: return "--estimate";
    case Run_Mode::clear_queue: return "--clear-queue";
    case Run_Mode::cancel: return "--cancel";
    case Run_Mode::console: break;
  }
  return "";
}

// What the options given so far have set: the options, and which ones the command line named
// itself (the environment stands in only for those it did not).
struct Given {
  Options& options;
  bool prefix = false;
  bool job_log = false;
  bool pacing = false;
  const char* network_only = nullptr;  // the first of the options that go with --panel
};

// The longest name DNS-SD gives a service (one label), and the longest printer-location.
constexpr std::size_t max_name_bytes = 63;
constexpr std::size_t max_location_bytes = 127;

// A name or a location: UTF-8 text without control characters, at most `limit` bytes.
bool Take_Printer_Text(const char* option, const char* value, std::size_t limit,
                       std::string& into) {
  const std::string text(value);
  if (!util::Is_Utf8(text) || util::Visible_Text(text) != text) {
    return Usage_Error(std::string(option) + " wants UTF-8 text without control characters, not '" +
                       text + "'");
  }
  if (text.size() > limit) {
    return Usage_Error(std::string(option) + " takes at most " + std::to_string(limit) +
                       " bytes, not " + std::to_string(text.size()));
  }
  into = text;
  return true;
}

bool Take_Name(const char* value, Given& given) {
  if (*value == '\0') return Usage_Error("--name needs a name");
  if (!given.network_only) given.network_only = "--name";
  return Take_Printer_Text("--name", value, max_name_bytes, given.options.name);
}

bool Take_Location(const char* value, Given& given) {
  if (!given.network_only) given.network_only = "--location";
  return Take_Printer_Text("--location", value, max_location_bytes, given.options.location);
}

bool Take_No_Announce(const char*, Given& given) {
  if (!given.network_only) given.network_only = "--no-announce";
  given.options.announce = false;
  return true;
}

bool Take_Prefix(const char* value, Given& given) {
  given.options.admin_prefix = value;
  given.prefix = true;
  return true;
}

bool Take_Directory(const char* value, Given& given) {
  given.options.directory = value;
  return true;
}

bool Take_Job_Log(const char* value, Given& given) {
  // An empty name would leave the program without the log it was asked to keep.
  if (*value == '\0') return Usage_Error("--job-log needs a file name");
  given.options.job_log = value;
  given.job_log = true;
  return true;
}

bool Take_Panel(const char* value, Given& given) {
  given.options.panel = true;
  if (value && !Parse_Panel(value, given.options)) {
    return Usage_Error(std::string("--panel wants [ADDRESS:]PORT, a port from 0 to 65535, not '") +
                       value + "'");
  }
  return true;
}

bool Take_Pacing(const char* value, Given& given) {
  const std::string how = value;
  if (how != "spin" && how != "sleep") {
    return Usage_Error("--pacing wants 'spin' or 'sleep', not '" + how + "'");
  }
  given.options.sleep_pacing = how == "sleep";
  given.pacing = true;
  return true;
}

bool Set_Mode(Run_Mode mode, Options& options);

bool Take_Cancel(const char* value, Given& given) {
  if (!Set_Mode(Run_Mode::cancel, given.options)) return false;
  char* end = nullptr;
  errno = 0;
  const long long number = std::strtoll(value, &end, 10);
  if (*value < '0' || *value > '9' || *end != '\0' || errno != 0 || number <= 0) {
    return Usage_Error(std::string("--cancel wants a job number, not '") + value + "'");
  }
  given.options.cancel_job = number;
  return true;
}

bool Take_Json(const char*, Given& given) { return given.options.json = true; }
bool Take_All(const char*, Given& given) { return given.options.all = true; }
bool Take_Force(const char*, Given& given) { return given.options.force = true; }
bool Take_Help(const char*, Given& given) { return given.options.help = true; }
bool Take_Version(const char*, Given& given) { return given.options.version = true; }

// Every long option: its name, whether it takes a value, and what it does: a one-shot mode it
// asks for, or a setting it takes. -C is the short form of --directory.
struct Option_Row {
  const char* name;
  int has_arg;
  Run_Mode mode;                                  // the mode it asks for, when `take` is nullptr
  bool (*take)(const char* value, Given& given);  // false after a usage message
};

const Option_Row option_rows[] = {
    {"admin-prefix", required_argument, Run_Mode::console, Take_Prefix},
    {"directory", required_argument, Run_Mode::console, Take_Directory},
    {"init", no_argument, Run_Mode::init, nullptr},
    {"help", no_argument, Run_Mode::console, Take_Help},
    {"version", no_argument, Run_Mode::console, Take_Version},
    {"status", no_argument, Run_Mode::status, nullptr},
    {"estimate", no_argument, Run_Mode::estimate, nullptr},
    {"clear-queue", no_argument, Run_Mode::clear_queue, nullptr},
    {"all", no_argument, Run_Mode::console, Take_All},
    {"force", no_argument, Run_Mode::console, Take_Force},
    {"cancel", required_argument, Run_Mode::cancel, Take_Cancel},
    {"json", no_argument, Run_Mode::console, Take_Json},
    {"job-log", required_argument, Run_Mode::console, Take_Job_Log},
    {"panel", optional_argument, Run_Mode::console, Take_Panel},
    {"pacing", required_argument, Run_Mode::console, Take_Pacing},
    {"name", required_argument, Run_Mode::console, Take_Name},
    {"location", required_argument, Run_Mode::console, Take_Location},
    {"no-announce", no_argument, Run_Mode::console, Take_No_Announce},
};
constexpr int first_row = 1000;  // what getopt gives for the first row; the rest follow
constexpr std::size_t row_count = sizeof option_rows / sizeof option_rows[0];

// The table as getopt_long reads it.
const option* Long_Options() {
  static const auto table = [] {
    std::vector<option> built;
    for (std::size_t i = 0; i < row_count; ++i) {
      built.push_back(
          {option_rows[i].name, option_rows[i].has_arg, nullptr, first_row + static_cast<int>(i)});
    }
    built.push_back({nullptr, 0, nullptr, 0});
    return built;
  }();
  return table.data();
}

// The one-shot mode that `mode` asks for, unless another was asked for already.
bool Set_Mode(Run_Mode mode, Options& options) {
  if (options.mode != Run_Mode::console && options.mode != mode) {
    return Usage_Error(std::string(Mode_Option(options.mode)) + " and " + Mode_Option(mode) +
                       " cannot be used together");
  }
  options.mode = mode;
  return true;
}

// What getopt_long found wrong with `word`, in its own words.
bool Wrong_Option(int c, const char* word) {
  if (c == ':') {
    if (optopt == 'C' && word[1] != '-') return Usage_Error("option requires an argument -- 'C'");
    return Usage_Error(std::string("option '") + word + "' requires an argument");
  }
  if (optopt >= first_row) {  // a long option that takes no value was given one
    std::string name(word);
    return Usage_Error("option '" + name.substr(0, name.find('=')) + "' doesn't allow an argument");
  }
  if (optopt != 0) {
    return Usage_Error(std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
  }
  if (const std::string ambiguity = Ambiguity(word, Long_Options()); !ambiguity.empty()) {
    return Usage_Error(ambiguity);
  }
  return Usage_Error(std::string("unrecognized option '") + word + "'");
}

}  // namespace

bool Parse_Options(int argc, char** argv, const Environment& environment, Options& options) {
  Given given{options};
  opterr = 0;  // the messages below name the program the same way however it was started
  optind = 1;
  for (int c; (c = getopt_long(argc, argv, ":C:", Long_Options(), nullptr)) != -1;) {
    // The word just taken (getopt has moved past it); operands before it have been moved away.
    const char* word = argv[optind - 1];
    if (c == 'C') c = first_row + 1;  // --directory
    if (c < first_row || c >= first_row + static_cast<int>(row_count)) {
      return Wrong_Option(c, word);
    }
    const Option_Row& row = option_rows[c - first_row];
    if (!(row.take ? row.take(optarg, given) : Set_Mode(row.mode, options))) return false;
  }
  const bool prefix_given = given.prefix;
  const bool job_log_given = given.job_log;
  const bool pacing_given = given.pacing;
  if (options.mode == Run_Mode::estimate) {
    options.files.assign(argv + optind, argv + argc);
  } else if (optind < argc) {
    return Usage_Error(std::string("unexpected argument '") + argv[optind] + "'");
  }
  if (options.help || options.version) return true;

  if (options.mode == Run_Mode::estimate && options.files.empty()) {
    return Usage_Error("--estimate needs at least one file");
  }
  if (options.json && options.mode != Run_Mode::status && options.mode != Run_Mode::estimate) {
    return Usage_Error("--json goes with --status or --estimate");
  }
  if (options.all && options.mode != Run_Mode::clear_queue) {
    return Usage_Error("--all goes with --clear-queue");
  }
  if (options.force && (!options.all || options.mode != Run_Mode::clear_queue)) {
    return Usage_Error("--force goes with --clear-queue --all");
  }
  if (options.mode != Run_Mode::console && (job_log_given || options.panel || given.network_only)) {
    return Usage_Error(std::string(job_log_given   ? "--job-log"
                                   : options.panel ? "--panel"
                                                   : given.network_only) +
                       " goes with the console, not with " + Mode_Option(options.mode));
  }
  if (options.mode != Run_Mode::console && pacing_given) {
    return Usage_Error(std::string("--pacing goes with the console, not with ") +
                       Mode_Option(options.mode));
  }
  // The printer has a name and a place only on the network.
  if (given.network_only && !options.panel) {
    return Usage_Error(std::string(given.network_only) + " goes with --panel");
  }
  // A variable set to the empty string counts as unset, as it does for most programs.
  const auto is_set = [](const char* value) { return value != nullptr && *value != '\0'; };
  if (options.mode == Run_Mode::console && !job_log_given && is_set(environment.job_log)) {
    options.job_log = environment.job_log;
    options.job_log_from_environment = true;
  }

  if (prefix_given) {
    if (!Is_Valid_Prefix(options.admin_prefix)) {
      return Usage_Error("the administrator prefix must be five lowercase letters, not '" +
                         options.admin_prefix + "'");
    }
  } else if (options.mode == Run_Mode::console && is_set(environment.admin_prefix)) {
    // Only the console reads IDs; the one-shot modes never use the prefix, so a bad variable
    // left in the environment does not stop them.
    options.admin_prefix = environment.admin_prefix;
    if (!Is_Valid_Prefix(options.admin_prefix)) {
      return Usage_Error(
          "the administrator prefix in NETPRINTER_ADMIN_PREFIX must be five lowercase letters, "
          "not '" +
          options.admin_prefix + "'");
    }
  }
  return true;
}

std::string Help_Text() {
  // Every line fits an 80-column terminal.
  return "Usage: netprinter [-C DIR] [--admin-prefix=WORD] [--job-log=FILE]\n"
         "                  [--panel[=[ADDRESS:]PORT] [--name=NAME] [--location=TEXT]\n"
         "                   [--no-announce]]\n"
         "                  [--pacing=spin|sleep]\n"
         "  or:  netprinter [-C DIR] --init\n"
         "  or:  netprinter [-C DIR] --status [--json]\n"
         "  or:  netprinter [-C DIR] --estimate [--json] FILE...\n"
         "  or:  netprinter [-C DIR] --clear-queue [--all [--force]]\n"
         "  or:  netprinter [-C DIR] --cancel N\n"
         "  or:  netprinter --help | --version\n"
         "Simulate a shared network printer on the console, with the data files of the\n"
         "current directory.\n"
         "\n"
         "  -C, --directory=DIR     change to DIR before anything else\n"
         "      --admin-prefix=WORD IDs beginning with WORD (five lowercase letters)\n"
         "                          are the administrator's; default 'chief'\n"
         "      --job-log=FILE      append every event to FILE, one JSON object a line\n"
         "      --panel[=[ADDRESS:]PORT]\n"
         "                          serve a live status page while the console runs\n"
         "                          (default 127.0.0.1:8631; port 0 picks a free port)\n"
         "                          and announce it by DNS-SD where it listens\n"
         "      --name=NAME         with --panel: the printer's name, announced and shown\n"
         "                          (default 'netprinter on HOST')\n"
         "      --location=TEXT     with --panel: where the printer stands\n"
         "      --no-announce       with --panel: announce nothing by DNS-SD\n"
         "      --pacing=WHEN       how a printing job waits for its next page: 'spin'\n"
         "                          polls the clock on one core (default), 'sleep'\n"
         "                          waits on a timer at the same pace, near no CPU\n"
         "\n"
         "One-shot modes, each exiting when done:\n"
         "      --init              create the data files that are missing\n"
         "      --status            show the stock, the users and the wait queue\n"
         "      --estimate FILE...  show the ink and paper each FILE would take\n"
         "      --json              with --status or --estimate: the same as JSON\n"
         "      --clear-queue       remove the wait queue's lost entries: those that no\n"
         "                          running netprinter prints or holds waiting\n"
         "      --all               with --clear-queue: empty the whole wait queue, where\n"
         "                          no netprinter is running\n"
         "      --force             with --clear-queue --all: empty it even while a\n"
         "                          running netprinter prints or holds jobs from it\n"
         "      --cancel N          cancel job N of the folder, whoever sent it\n"
         "      --help              show this help and exit\n"
         "      --version           show the version and exit\n"
         "\n"
         "Environment (a variable set to the empty string counts as unset):\n"
         "  NETPRINTER_ADMIN_PREFIX  the prefix when --admin-prefix is not given\n"
         "  NETPRINTER_JOB_LOG       the job log when --job-log is not given\n"
         "\n"
         "Data files: consumables.txt (ink and paper), registereduser.txt (registered\n"
         "users), waitqueue.txt (the wait queue), jobs.json (every job and its state).\n"
         "Each print job writes result_of_FILE.\n"
         "\n"
         "Exit status: 0 at the end of input, 1 when a data file or a text file cannot be\n"
         "opened where that is fatal or standard output cannot be written, 2 for a usage\n"
         "error.\n";
}

std::string Version_Text() {
  return std::string("netprinter ") + netprinter_version +
         "\n"
         "Copyright (C) 2026 the netprinter developers.\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}
