#include "console/options.h"

#include <getopt.h>

#include <string>

#include "platform/console_io.h"
#include "version.h"

namespace {

const char* const try_help = "Try 'netprinter --help' for more information.\n";

bool Usage_Error(const std::string& problem) {
  platform::Write_Error("netprinter: " + problem + "\n" + try_help);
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

}  // namespace

bool Parse_Options(int argc, char** argv, const char* env_prefix, Options& options) {
  enum { opt_admin_prefix = 1000, opt_init, opt_help, opt_version };
  static const option long_options[] = {
      {"admin-prefix", required_argument, nullptr, opt_admin_prefix},
      {"directory", required_argument, nullptr, 'C'},
      {"init", no_argument, nullptr, opt_init},
      {"help", no_argument, nullptr, opt_help},
      {"version", no_argument, nullptr, opt_version},
      {nullptr, 0, nullptr, 0},
  };

  bool prefix_given = false;
  opterr = 0;  // the messages below name the program the same way however it was started
  optind = 1;
  for (;;) {
    int previous = optind;
    int c = getopt_long(argc, argv, "+:C:", long_options, nullptr);
    if (c == -1) break;
    const char* word = argv[previous < argc ? previous : argc - 1];
    switch (c) {
      case opt_admin_prefix:
        options.admin_prefix = optarg;
        prefix_given = true;
        break;
      case 'C': options.directory = optarg; break;
      case opt_init: options.init = true; break;
      case opt_help: options.help = true; break;
      case opt_version: options.version = true; break;
      case ':':
        if (optopt == 'C' && word[1] != '-')
          return Usage_Error("option requires an argument -- 'C'");
        return Usage_Error(std::string("option '") + word + "' requires an argument");
      default:
        if (optopt >= opt_admin_prefix) {  // a long option that takes no value was given one
          std::string name(word);
          return Usage_Error("option '" + name.substr(0, name.find('=')) +
                             "' doesn't allow an argument");
        }
        if (optopt != 0) {
          return Usage_Error(std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
        }
        return Usage_Error(std::string("unrecognized option '") + word + "'");
    }
  }
  if (optind < argc) return Usage_Error(std::string("unexpected argument '") + argv[optind] + "'");
  if (options.help || options.version) return true;

  if (!prefix_given && env_prefix) options.admin_prefix = env_prefix;
  if (!Is_Valid_Prefix(options.admin_prefix)) {
    return Usage_Error("the administrator prefix must be five lowercase letters, not '" +
                       options.admin_prefix + "'");
  }
  return true;
}

std::string Help_Text() {
  return "Usage: netprinter [OPTION]...\n"
         "Simulate a shared network printer on the console, with the data files of the\n"
         "current directory.\n"
         "\n"
         "  -C, --directory=DIR     change to DIR before anything else\n"
         "      --admin-prefix=WORD IDs beginning with WORD (five lowercase letters) are the\n"
         "                          administrator's; default 'chief'\n"
         "      --init              create the missing data files with their first content\n"
         "                          and exit\n"
         "      --help              show this help and exit\n"
         "      --version           show the version and exit\n"
         "\n"
         "Environment:\n"
         "  NETPRINTER_ADMIN_PREFIX  the administrator prefix, unless --admin-prefix is given\n"
         "\n"
         "Data files: consumables.txt (ink and paper), registereduser.txt (registered users),\n"
         "waitqueue.txt (the wait queue). Each print job writes result_of_FILE.\n"
         "\n"
         "Exit status: 0 at the end of input, 1 when a data file or a text file cannot be\n"
         "opened where that is fatal, 2 for a usage error.\n";
}

std::string Version_Text() {
  return std::string("netprinter ") + netprinter_version +
         "\n"
         "Copyright (C) 2026 the netprinter developers.\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}
