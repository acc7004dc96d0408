// A folder (or a data file) that becomes unwritable while jobs print: the charge of the job that
// would start next cannot be rewritten (or the stock cannot be opened), and the program ends with
// "Cannot open input file...." and status 1 as before, but only once it has said the real cause and
// the printing jobs have ended and settled; no request is taken meanwhile. At start, a terminal is
// told at once that the folder or a data file cannot be written; a pipe hears nothing.
//
// The superuser's writes ignore the permissions, so the program runs as another user (setpriv)
// in a folder of that user's; elsewhere the tests are skipped.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

constexpr const char* setpriv = "/usr/bin/setpriv";
constexpr uid_t user = 60001;
constexpr gid_t group = 60000;

// A text of `pages` pages of nine lines "abcdefghi": ink 81 a page.
std::string Pages(int pages) { return Repeat("abcdefghi\n", 9 * pages); }

// Its result: every page with its banner.
std::string Printed(int pages) {
  std::string result;
  for (int page = 1; page <= pages; ++page) result += Pages(1) + Page_Banner(page + 1);
  return result;
}

// Why the tests cannot run here, or "" when they can.
std::string Why_Not() {
  if (::geteuid() != 0) return "only the superuser can start the program as another user";
  if (::access(setpriv, X_OK) != 0) return std::string("no ") + setpriv;
  return "";
}

// The program as `user`, in `dir`.
Program_Call As_User(const std::string& dir) {
  return {.args = {"--reuid=" + std::to_string(user), "--regid=" + std::to_string(group),
                   "--clear-groups", "--", Program_Path()},
          .dir = dir,
          .time_limit_seconds = 30,
          .program = setpriv};
}

// Gives the folder and every file in it to `user`, the folder with the set-group-ID bit.
void Give_To_User(const std::string& dir, const std::vector<std::string>& files) {
  ASSERT_EQ(::chown(dir.c_str(), user, group), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 02775), 0);
  for (const std::string& file : files) ASSERT_EQ(::chown(file.c_str(), user, group), 0) << file;
}

struct Fault_Case {
  std::string name;
  std::string made_unwritable;  // "." for the folder, or a data file
  mode_t mode;
  std::size_t done_banners;  // whole done banners shown: a banner that reads the stock is cut
  std::string cause;         // the first file that could not be written, and why
};

[[maybe_unused]] void PrintTo(const Fault_Case& c, std::ostream* out) { *out << c.name; }

class Unwritable_While_Printing : public ::testing::TestWithParam<Fault_Case> {};

// Two jobs print and a third waits for a slot; then the folder (or the stock) becomes
// unwritable. The first failure of a data file says its cause; the two jobs print to their end
// and settle, the third never starts, no request is asked for, and only then does the program
// end, with its line and status 1.
TEST_P(Unwritable_While_Printing, RunningJobsPrintToTheirEndBeforeTheProgramEnds) {
  if (const std::string why = Why_Not(); !why.empty()) GTEST_SKIP() << why;
  const Fault_Case& c = GetParam();
  Scratch_Dir dir;
  Write_Files({{"consumables.txt", "3000 100"},
               {"registereduser.txt", "kim"},
               {"waitqueue.txt", ""},
               {"a.txt", Pages(3)},
               {"b.txt", Pages(5)},
               {"c.txt", Pages(1)}});
  Give_To_User(dir.path(), {"consumables.txt", "registereduser.txt", "waitqueue.txt", "a.txt",
                            "b.txt", "c.txt"});

  Program_Session session(As_User(dir.path()));
  session.Type("kim a.txt\nkim b.txt\nkim c.txt\n");
  // The third request is in when the fourth ID prompt is out.
  ASSERT_TRUE(
      session.Read_Until([](const std::string& out) { return Count_Of(out, id_prompt) == 4; }, 10s))
      << Visible(session.Out());
  // Both jobs have begun their result files (looked at between short reads, as no output
  // comes meanwhile).
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (Read_File("result_of_a.txt").value_or("").empty() ||
         Read_File("result_of_b.txt").value_or("").empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the jobs did not begin";
    session.Read_For(5ms);
  }
  const std::string path = c.made_unwritable == "." ? dir.path() : c.made_unwritable;
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
  // The input stays open: the program ends by itself.
  const Program_Run run = session.Wait();
  ::chmod(path.c_str(), before.st_mode & 07777);

  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Count_Of(run.err, c.cause), 1u) << run.err;
  EXPECT_TRUE(run.err.ends_with("Cannot open input file....\n")) << run.err;
  // Both jobs printed whole; the waiting one never started.
  EXPECT_EQ(Read_File("result_of_a.txt"), Printed(3));
  EXPECT_EQ(Read_File("result_of_b.txt"), Printed(5));
  EXPECT_FALSE(File_Exists("result_of_c.txt"));
  EXPECT_EQ(Count_Of(run.out, "3.Done Printing"), c.done_banners) << Visible(run.out);
  EXPECT_LT(run.out.rfind(id_prompt), run.out.rfind("Print Condition"))
      << "no request is asked for once the program is to end: " << Visible(run.out);
  // The stock holds the charges of a and b only.
  EXPECT_EQ(Read_File("consumables.txt"), "2352 92");
}

INSTANTIATE_TEST_SUITE_P(Cases, Unwritable_While_Printing,
                         ::testing::Values(
                             // The waiting job's record is written before its charge.
                             Fault_Case{"folder", ".", 02555, 2,
                                        "netprinter: jobs.json: Permission denied\n"},
                             Fault_Case{"stock", "consumables.txt", 0444, 0,
                                        "netprinter: consumables.txt: Permission denied\n"}),
                         Case_Name());

struct Start_Case {
  std::string name;
  bool folder_writable;
  std::string read_only_file;  // "" for none
  std::string warning;
};

[[maybe_unused]] void PrintTo(const Start_Case& c, std::ostream* out) { *out << c.name; }

class Unwritable_At_Start : public ::testing::TestWithParam<Start_Case> {};

// The terminal hears of it before the first request; a pipe does not.
TEST_P(Unwritable_At_Start, TerminalIsToldAtOnce) {
  if (const std::string why = Why_Not(); !why.empty()) GTEST_SKIP() << why;
  const Start_Case& c = GetParam();
  for (const Stream err : {Stream::terminal, Stream::pipe}) {
    SCOPED_TRACE(err == Stream::terminal ? "terminal" : "pipe");
    Scratch_Dir dir;
    Write_Files(
        {{"consumables.txt", "3000 100"}, {"registereduser.txt", "kim"}, {"waitqueue.txt", ""}});
    Give_To_User(dir.path(), {"consumables.txt", "registereduser.txt", "waitqueue.txt"});
    if (!c.read_only_file.empty()) {
      ASSERT_EQ(::chmod(c.read_only_file.c_str(), 0444), 0);
    }
    if (!c.folder_writable) {
      ASSERT_EQ(::chmod(dir.path().c_str(), 02555), 0);
    }

    Program_Call call = As_User(dir.path());
    call.err = err;
    Program_Session session(call);
    ASSERT_TRUE(session.Read_Until(
        [](const std::string& out) { return out == greeting + id_prompt; }, 10s));
    session.Read_For(100ms);
    const std::string at_start = session.Err();
    session.End_Input();
    const Program_Run run = session.Wait();
    ::chmod(dir.path().c_str(), 02775);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Visible(at_start), err == Stream::terminal ? Visible(c.warning) : "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Unwritable_At_Start,
    ::testing::Values(
        Start_Case{"folder", false, "",
                   "netprinter: warning: this folder cannot be written: Permission denied\n"},
        Start_Case{"stock", true, "consumables.txt",
                   "netprinter: warning: consumables.txt cannot be written: Permission denied\n"},
        Start_Case{"writable", true, "", ""}),
    Case_Name());

}  // namespace
