// The command line: every option, the administrator prefix from the option and the environment,
// and every usage error. A usage error must stop the program before the greeting: nothing on
// standard output, the message on the standard error stream, status 2, no data file touched.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/expected_text.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/transcript.h"

using namespace testing_support;

namespace {

// Follows the project version.
const std::string version_text =
    "netprinter 1.0.0\n"
    "Copyright (C) 2026 the netprinter developers.\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

const std::string try_help = "Try 'netprinter --help' for more information.\n";

std::string Usage(const std::string& problem) { return "netprinter: " + problem + "\n" + try_help; }

std::string Bad_Prefix(const std::string& prefix) {
  return "the administrator prefix must be five lowercase letters, not '" + prefix + "'";
}
std::string Bad_Variable_Prefix(const std::string& prefix) {
  return "the administrator prefix in NETPRINTER_ADMIN_PREFIX must be five lowercase letters, "
         "not '" +
         prefix + "'";
}

const Files data_files = {{"consumables.txt", "3000 100"}, {"registereduser.txt", "kim"}};

// "owner c" then "chief c": with "owner" as the prefix the first is the "current" command and
// the second a user's request for the missing file "c".
const std::string owner_then_chief = "owner c\nchief c\n";
// Functions, not constants: the banners are built from texts of another translation unit.
std::string Owner_Is_Admin() {
  return greeting + id_prompt + file_prompt + Waiting_Banner(3000, 100) +
         Admin_Report("", 3000, 100, {"kim"}) + id_prompt + file_prompt +
         Refusal("File is not exist") + Waiting_Banner(3000, 100) + id_prompt;
}

// The default prefix at work, for the cases that must leave it in place.
std::string Chief_Is_Admin() {
  return greeting + id_prompt + file_prompt + Waiting_Banner(3000, 100) +
         Admin_Report("", 3000, 100, {"kim"}) + id_prompt;
}

const std::string init_out =
    "created consumables.txt (ink 3000, paper 100)\n"
    "created registereduser.txt (no registered user)\n"
    "created waitqueue.txt (empty)\n";

// A start that ends with a usage error: status 2, the message, nothing else.
Transcript_Case Usage_Error(const std::string& name, std::vector<std::string> args,
                            const std::string& problem,
                            std::map<std::string, std::string> env = {}) {
  return {.name = name,
          .files_before = data_files,
          .input = "chief c\n",
          .err = Usage(problem),
          .status = 2,
          .args = std::move(args),
          .env = std::move(env)};
}

std::vector<Transcript_Case> Cases() {
  std::vector<Transcript_Case> cases = {
      {.name = "version", .out = version_text, .args = {"--version"}},
      {.name = "version despite a bad prefix variable",
       .out = version_text,
       .args = {"--version"},
       .env = {{"NETPRINTER_ADMIN_PREFIX", "ch1ef"}}},
      {.name = "admin prefix as separate value",
       .files_before = data_files,
       .input = owner_then_chief,
       .out = Owner_Is_Admin(),
       .args = {"--admin-prefix", "owner"}},
      {.name = "admin prefix joined with equals",
       .files_before = data_files,
       .input = owner_then_chief,
       .out = Owner_Is_Admin(),
       .args = {"--admin-prefix=owner"}},
      {.name = "admin prefix from the environment",
       .files_before = data_files,
       .input = owner_then_chief,
       .out = Owner_Is_Admin(),
       .env = {{"NETPRINTER_ADMIN_PREFIX", "owner"}}},
      {.name = "option wins over the environment",
       .files_before = data_files,
       .input = owner_then_chief,
       .out = Owner_Is_Admin(),
       .args = {"--admin-prefix", "owner"},
       .env = {{"NETPRINTER_ADMIN_PREFIX", "chief"}}},
      {.name = "option hides a bad environment prefix",
       .files_before = data_files,
       .input = owner_then_chief,
       .out = Owner_Is_Admin(),
       .args = {"--admin-prefix=owner"},
       .env = {{"NETPRINTER_ADMIN_PREFIX", "Chief"}}},
      {.name = "default prefix when none is set",
       .files_before = data_files,
       .input = "chief c\n",
       .out = Chief_Is_Admin()},

      {.name = "directory that does not exist",
       .files_before = data_files,
       .input = "chief c\n",
       .err = "netprinter: cannot change to directory 'missing': No such file or directory\n",
       .status = 2,
       .args = {"-C", "missing"}},

      {.name = "init in an empty folder",
       .input = "chief c\n",
       .out = init_out,
       .files_after = {{"consumables.txt", "3000 100"},
                       {"registereduser.txt", ""},
                       {"waitqueue.txt", ""}},
       .args = {"--init"}},
      {.name = "init run again creates nothing",
       .files_before = {{"consumables.txt", "3000 100"},
                        {"registereduser.txt", ""},
                        {"waitqueue.txt", ""}},
       .input = "chief c\n",
       .args = {"--init"}},
      {.name = "init creates only the missing two",
       .files_before = {{"consumables.txt", "12 7"}},
       .input = "chief c\n",
       .out = "created registereduser.txt (no registered user)\n"
              "created waitqueue.txt (empty)\n",
       .files_after = {{"registereduser.txt", ""}, {"waitqueue.txt", ""}},
       .args = {"--init"}},

      Usage_Error("unknown long option", {"--bogus"}, "unrecognized option '--bogus'"),
      Usage_Error("unknown short option", {"-x"}, "invalid option -- 'x'"),
      Usage_Error("admin prefix without its value", {"--admin-prefix"},
                  "option '--admin-prefix' requires an argument"),
      Usage_Error("short directory without its value", {"-C"},
                  "option requires an argument -- 'C'"),
      // The message names the option as it was typed.
      Usage_Error("long directory without its value", {"--directory"},
                  "option '--directory' requires an argument"),
      Usage_Error("value for an option that takes none", {"--init=yes"},
                  "option '--init' doesn't allow an argument"),
      // An abbreviation that begins two options is named with both, as getopt_long names them,
      // in the order of the option table; one that begins a single option selects it.
      Usage_Error("ambiguous abbreviation", {"--j"},
                  "option '--j' is ambiguous; possibilities: '--json' '--job-log'"),
      Usage_Error("ambiguous abbreviation with a value", {"--j=x"},
                  "option '--j=x' is ambiguous; possibilities: '--json' '--job-log'"),
      Usage_Error("abbreviation that begins nothing", {"--jx"}, "unrecognized option '--jx'"),
      {.name = "unambiguous abbreviation selects its option",
       .files_before = data_files,
       .input = "chief c\n",
       .out = Chief_Is_Admin(),
       .args = {"--adm", "chief", "--dir=."}},
      Usage_Error("pacing of an unknown kind", {"--pacing=fast"},
                  "--pacing wants 'spin' or 'sleep', not 'fast'"),
      Usage_Error("pacing beside status", {"--status", "--pacing=sleep"},
                  "--pacing goes with the console, not with --status"),
      Usage_Error("unexpected operand", {"letter.txt"}, "unexpected argument 'letter.txt'"),
      Usage_Error("operand after the end of options", {"--", "letter.txt"},
                  "unexpected argument 'letter.txt'"),
      // A usage error comes before --init does anything: no file is created.
      Usage_Error("operand beside init", {"--init", "extra"}, "unexpected argument 'extra'"),
      // The printer's name and place are for the network face, as DNS-SD and IPP hold them.
      Usage_Error("name without the panel", {"--name=Office"}, "--name goes with --panel"),
      Usage_Error("location without the panel", {"--location=Hall"},
                  "--location goes with --panel"),
      Usage_Error("no announce without the panel", {"--no-announce"},
                  "--no-announce goes with --panel"),
      Usage_Error("name beside status", {"--status", "--name=Office"},
                  "--name goes with the console, not with --status"),
      Usage_Error("empty name", {"--panel=0", "--name="}, "--name needs a name"),
      Usage_Error("name longer than a DNS-SD label",
                  {"--panel=0", "--name=" + std::string(64, 'n')},
                  "--name takes at most 63 bytes, not 64"),
      Usage_Error("name with a control character", {"--panel=0", "--name=a\tb"},
                  "--name wants UTF-8 text without control characters, not 'a\\x09b'"),
      Usage_Error("name that is not UTF-8", {"--panel=0", "--name=caf\xe9"},
                  "--name wants UTF-8 text without control characters, not 'caf\xe9'"),
      Usage_Error("location longer than printer-location takes",
                  {"--panel=0", "--location=" + std::string(128, 'l')},
                  "--location takes at most 127 bytes, not 128"),
      Usage_Error("abbreviation of two new options", {"--n"},
                  "option '--n' is ambiguous; possibilities: '--name' '--no-announce'"),
  };
  for (const std::string prefix : {"Chief", "chie", "chiefs", "ch1ef", ""}) {
    cases.push_back(Usage_Error("option prefix '" + prefix + "' refused",
                                {"--admin-prefix=" + prefix}, Bad_Prefix(prefix)));
    if (prefix.empty()) continue;
    // The message names the variable, since nothing on the command line set it.
    cases.push_back(Usage_Error("environment prefix '" + prefix + "' refused", {},
                                Bad_Variable_Prefix(prefix),
                                {{"NETPRINTER_ADMIN_PREFIX", prefix}}));
  }
  // Set to the empty string, the variable counts as unset: the default prefix.
  cases.push_back({.name = "empty environment prefix is the default",
                   .files_before = data_files,
                   .input = "chief c\n",
                   .out = Chief_Is_Admin(),
                   .env = {{"NETPRINTER_ADMIN_PREFIX", ""}}});
  // The one-shot modes never use the prefix: a bad one in the environment does not stop them.
  const std::map<std::string, std::string> bad_variable = {{"NETPRINTER_ADMIN_PREFIX", "Ch1ef"}};
  cases.push_back({.name = "status despite a bad prefix variable",
                   .files_before = With_File(data_files, "waitqueue.txt", ""),
                   .out = "ink:   3000 of 3000 units\npaper: 100 of 100 sheets\n"
                          "registered users: 1\n  1. kim\n"
                          "wait queue, oldest first: 0 names\nthe queue admits 6 more jobs\n",
                   .args = {"--status"},
                   .env = bad_variable});
  cases.push_back({.name = "estimate despite a bad prefix variable",
                   .files_before = With_File(data_files, "letter.txt", "hello\n"),
                   .out = "letter.txt: ink 5, paper 1\n",
                   .args = {"--estimate", "letter.txt"},
                   .env = bad_variable});
  cases.push_back({.name = "clear queue despite a bad prefix variable",
                   .files_before = With_File(data_files, "waitqueue.txt", "a.txt"),
                   .out = "removed 1 name from waitqueue.txt\n",
                   .files_after = {{"waitqueue.txt", ""}},
                   .args = {"--clear-queue"},
                   .env = bad_variable});
  cases.push_back({.name = "init despite a bad prefix variable",
                   .out = init_out,
                   .files_after = {{"consumables.txt", "3000 100"},
                                   {"registereduser.txt", ""},
                                   {"waitqueue.txt", ""}},
                   .args = {"--init"},
                   .env = bad_variable});
  // --init checks the prefix like every other start: a bad one creates nothing.
  Transcript_Case init_with_bad_prefix =
      Usage_Error("init with a bad prefix makes nothing", {"--admin-prefix=Chief", "--init"},
                  Bad_Prefix("Chief"));
  init_with_bad_prefix.files_before = {};
  cases.push_back(init_with_bad_prefix);
  return cases;
}

// What the help must tell: every option and its value, the defaults a user relies on, the
// environment, the data files and the exit statuses; on standard output, status 0, and the same
// when a bad prefix is given beside it.
TEST(Help, SaysEveryOptionDefaultVariableFileAndStatus) {
  const Program_Run run = Run_Program({.args = {"--help"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  for (const char* said : {"-C, --directory=DIR",
                           "--admin-prefix=WORD",
                           "five lowercase letters",
                           "default 'chief'",
                           "--job-log=FILE",
                           "--panel[=[ADDRESS:]PORT]",
                           "127.0.0.1:8631",
                           "--name=NAME",
                           "default 'netprinter on HOST'",
                           "--location=TEXT",
                           "--no-announce",
                           "--pacing=WHEN",
                           "--init",
                           "--status",
                           "--estimate FILE...",
                           "--json",
                           "--clear-queue",
                           "--help",
                           "--version",
                           "NETPRINTER_ADMIN_PREFIX",
                           "NETPRINTER_JOB_LOG",
                           "empty string counts as unset",
                           "consumables.txt",
                           "registereduser.txt",
                           "waitqueue.txt",
                           "result_of_FILE",
                           "Exit status: 0",
                           "1 when",
                           "2 for a usage"}) {
    EXPECT_NE(run.out.find(said), std::string::npos) << "the help does not say " << said;
  }
  const Program_Run despite = Run_Program({.args = {"--admin-prefix=Chief", "--help"}});
  EXPECT_EQ(despite.status, 0);
  EXPECT_EQ(despite.out, run.out);
  EXPECT_EQ(despite.err, "");
}

// The help as the program writes it fits an 80-column terminal, and its usage lines show every
// way to start the program.
TEST(Help, FitsEightyColumnsAndShowsEveryForm) {
  const Program_Run run = Run_Program({.args = {"--help"}});
  ASSERT_EQ(run.status, 0);
  std::size_t start = 0;
  std::string usage;  // the lines before the first that does not begin a form
  bool in_usage = true;
  while (start < run.out.size()) {
    const std::size_t end = run.out.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the help must end with a line end";
    const std::string line = run.out.substr(start, end - start);
    EXPECT_LT(line.size(), 80u) << line;
    if (in_usage && line.rfind("Usage: ", 0) != 0 && line.rfind("  or:  ", 0) != 0 &&
        line.rfind("      ", 0) != 0) {
      in_usage = false;
    }
    if (in_usage) usage += line + "\n";
    start = end + 1;
  }
  for (const char* form :
       {"-C DIR", "--admin-prefix=WORD", "--job-log=FILE", "--panel[=[ADDRESS:]PORT]",
        "--name=NAME", "--location=TEXT", "--no-announce", "--init", "--status [--json]",
        "--estimate [--json] FILE...", "--clear-queue", "--help", "--version"}) {
    EXPECT_NE(usage.find(form), std::string::npos) << form << " is missing from\n" << usage;
  }
}

class Options : public ::testing::TestWithParam<Transcript_Case> {};

TEST_P(Options, Transcript) { Run_Transcript(GetParam()); }

INSTANTIATE_TEST_SUITE_P(, Options, ::testing::ValuesIn(Cases()), Case_Name());

// -C and --directory: the data files of the named folder are read and written, and nothing
// appears in the folder the program was started from. A transcript case cannot make the
// sub-folder, so these run the program themselves.
class Directory_Option : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(Directory_Option, UsesTheFilesThere) {
  Scratch_Dir scratch;
  std::filesystem::create_directory("office");
  Write_File("office/consumables.txt", "12 7");
  Write_File("office/registereduser.txt", "kim");

  Program_Run run =
      Run_Program({.args = GetParam(), .input = "chief c\nchief add lee\n", .dir = scratch.path()});

  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(Visible(Mask_Clock(run.out)),
            Visible(greeting + id_prompt + file_prompt + Waiting_Banner(12, 7) +
                    Admin_Report("", 12, 7, {"kim"}) + id_prompt + file_prompt + user_prompt +
                    Waiting_Banner(12, 7) + Admin_Report("", 12, 7, {"kim", "lee"}) + id_prompt));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Files_In(scratch.path()).size(), 0u) << "a file appeared beside the folder";
  EXPECT_EQ(Files_In(scratch.path() + "/office"),
            (Files{{"consumables.txt", "12 7"}, {"registereduser.txt", "kim\nlee"}}));
}

INSTANTIATE_TEST_SUITE_P(, Directory_Option,
                         ::testing::Values(std::vector<std::string>{"-C", "office"},
                                           std::vector<std::string>{"-Coffice"},
                                           std::vector<std::string>{"--directory", "office"},
                                           std::vector<std::string>{"--directory=office"}),
                         [](const auto& i) {  // -C office: C_office; --directory=office:
                           std::string name;  // directory_is_office
                           for (const std::string& arg : i.param) {
                             if (!name.empty()) name += '_';
                             for (char c : arg) {
                               if (std::isalnum(static_cast<unsigned char>(c))) {
                                 name += c;
                               } else if (c == '=') {
                                 name += "_is_";
                               }
                             }
                           }
                           return name;
                         });

// --init after -C creates the files in that folder, and a second run there changes nothing.
TEST(Directory_Init, CreatesFilesThereThenLeavesThem) {
  Scratch_Dir scratch;
  std::filesystem::create_directory("office");

  Program_Run first = Run_Program({.args = {"-C", "office", "--init"}, .dir = scratch.path()});
  EXPECT_EQ(first.out, init_out);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 0);
  const Files created = {
      {"consumables.txt", "3000 100"}, {"registereduser.txt", ""}, {"waitqueue.txt", ""}};
  EXPECT_EQ(Files_In(scratch.path() + "/office"), created);
  EXPECT_EQ(Files_In(scratch.path()).size(), 0u);

  Write_File("office/registereduser.txt", "kim");
  Program_Run second =
      Run_Program({.args = {"--directory=office", "--init"}, .dir = scratch.path()});
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(Read_File("office/registereduser.txt"), "kim");
  EXPECT_EQ(Read_File("office/consumables.txt"), "3000 100");
}

}  // namespace
