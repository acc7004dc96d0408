// The folder lock as other processes on the folder meet it: held for one read-modify-write of the
// data files only, so that a console that is stopped in the middle of a refill, or that waits for
// anything else, holds nobody up; named on a terminal when a wait for it lasts; taken in every
// folder that a data file is linked into. And the faults that must not end the printer: a rewrite
// that a full disk refuses, a rewrite that must keep a shared folder's access control lists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "store/job_table.h"
#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

const std::string three_lines = Repeat("ab\n", 3);  // ink 6, one page

Files Folder_Files(const std::string& stock) {
  return {{"consumables.txt", stock},
          {"registereduser.txt", "kim"},
          {"waitqueue.txt", ""},
          {"job.txt", three_lines}};
}

// What a console shows for one admitted print of job.txt by kim, from the prompt on.
std::string Admitted(long ink, long paper) {
  return id_prompt + file_prompt + Waiting_Banner(ink, paper) + Welcome("kim") + Need(6, 1) +
         Printing_Banner(ink, paper, "kim", 6, 1);
}

// Keeps the session's output read until `done` holds, which may depend on anything (a file, a
// stream); false after five seconds.
bool Keep_Reading_Until(Program_Session& session, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    session.Read_For(5ms);
  }
  return true;
}

// True when nobody holds the folder's lock just now.
bool Folder_Is_Free(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) ::close(fd);
  return free;
}

struct Refill_Case {
  const char* name;
  bool stop_the_refilling_console;  // Ctrl-Z, as it were, in the middle of the refill
};

void PrintTo(const Refill_Case& c, std::ostream* os) { *os << c.name; }

class Refill_Beside_A_Print : public ::testing::TestWithParam<Refill_Case> {};

// One console refills 300 units in three paced steps; while it pauses (or is stopped), another
// console prints and charges, and --clear-queue runs. Neither waits for the refill, and the stock
// ends as the refill and then the charge leave it: no step overwrites the charge.
TEST_P(Refill_Beside_A_Print, NeitherWaitsAndNoUpdateIsLost) {
  Scratch_Dir dir;
  Write_Files(Folder_Files("2000 100"));
  Program_Session refilling(
      {.input = "chief ink 300\n", .dir = dir.path(), .time_limit_seconds = 30});
  // The first step is in, and its hold of the lock is over: the console pauses.
  ASSERT_TRUE(Keep_Reading_Until(refilling, [&] {
    return Read_File("consumables.txt") == "2100 100" && Folder_Is_Free(dir.path());
  })) << "the first step never came";
  if (GetParam().stop_the_refilling_console) {
    // Stopped between its holds of the lock: a stop that catches a later step's hold (a busy
    // machine may let a second pass between the look and the stop) is let go and tried again.
    for (int attempt = 0;; ++attempt) {
      ASSERT_EQ(::kill(refilling.Pid(), SIGSTOP), 0);
      std::this_thread::sleep_for(20ms);
      if (Folder_Is_Free(dir.path())) break;
      ASSERT_EQ(::kill(refilling.Pid(), SIGCONT), 0);
      ASSERT_LT(attempt, 20) << "the refilling console always held the lock";
      std::this_thread::sleep_for(100ms);
    }
  }
  // The stock as the print finds it: the first step's, or a later one's after a retried stop.
  const std::string stock = Read_File("consumables.txt").value_or("");
  const long ink = std::atol(stock.c_str());
  ASSERT_TRUE(stock == std::to_string(ink) + " 100" && ink >= 2100 && ink < 2300) << stock;

  const auto start = std::chrono::steady_clock::now();
  Program_Run print =
      Run_Program({.input = "kim job.txt\n", .dir = dir.path(), .time_limit_seconds = 10});
  Program_Run clear =
      Run_Program({.args = {"--clear-queue"}, .dir = dir.path(), .time_limit_seconds = 10});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(print.timed_out) << "the print waited for the refill";
  EXPECT_EQ(print.status, 0) << print.err;
  EXPECT_EQ(Mask_Clock(print.out),
            greeting + Admitted(ink, 100) + id_prompt + Done_Banner(ink - 6, 99, "kim", 6, 1));
  EXPECT_FALSE(clear.timed_out) << "--clear-queue waited for the refill";
  EXPECT_EQ(clear.status, 0) << clear.err;
  // The refill is still in its steps: the print did not wait for its end.
  EXPECT_EQ(refilling.Out().find("Current Admin Result"), std::string::npos);
  EXPECT_LT(took, 3s);

  if (GetParam().stop_the_refilling_console) {
    ASSERT_EQ(::kill(refilling.Pid(), SIGCONT), 0);
  }
  refilling.End_Input();
  Program_Run refill = refilling.Wait();
  EXPECT_EQ(refill.status, 0) << refill.err;
  EXPECT_NE(refill.out.find(Admin_Report("", 2294, 99, {"kim"})), std::string::npos) << refill.out;
  EXPECT_EQ(Read_File("consumables.txt"), "2294 99");
  EXPECT_EQ(Read_File("result_of_job.txt"), three_lines);
}

INSTANTIATE_TEST_SUITE_P(, Refill_Beside_A_Print,
                         ::testing::Values(Refill_Case{"refilling", false},
                                           Refill_Case{"refilling_console_stopped", true}),
                         Case_Name());

// Another process holds the folder lock (here the test, with a record of what it does). A
// console that waits more than a second for it says on its terminal who holds it, and takes the
// line away when the lock comes; in a pipe it says nothing.
TEST(Folder_Lock_Wait, NamesTheHolderOnATerminalOnly) {
  for (const Stream err : {Stream::terminal, Stream::pipe}) {
    SCOPED_TRACE(err == Stream::terminal ? "terminal" : "pipe");
    Scratch_Dir dir;
    Write_Files(Folder_Files("3000 100"));
    Folder_Lock_Held lock(dir.path());
    ASSERT_TRUE(lock.Locked());
    Write_File(".netprinter.lock", std::to_string(::getpid()) + " testing the lock\n");
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    const std::string line = "netprinter: waiting for the lock of " + std::string(here) +
                             ", held by process " + std::to_string(::getpid()) +
                             " (testing the lock)";

    Program_Session session(
        {.input = "chief add lee\n", .dir = dir.path(), .time_limit_seconds = 20, .err = err});
    if (err == Stream::terminal) {
      EXPECT_TRUE(Keep_Reading_Until(session, [&] {
        return session.Err() == "\r" + line + "\x1b[K";
      })) << Visible(session.Err());
    } else {
      session.Read_For(1500ms);
    }
    EXPECT_EQ(Read_File("registereduser.txt"), "kim");
    lock.Release();
    session.End_Input();
    Program_Run run = session.Wait();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Visible(run.err),
              err == Stream::terminal ? Visible("\r" + line + "\x1b[K\r\x1b[K") : "");
    EXPECT_EQ(Read_File("registereduser.txt"), "kim\nlee");
    EXPECT_TRUE(Read_File(".netprinter.lock")
                    .value_or("")
                    .starts_with(std::to_string(session.Pid()) + " adding a user "))
        << "the record names the last holder";
  }
}

// The stock of folder "a" is a link into folder "b", where it really lives: a print in "a" takes
// the lock of "b" too, so it waits while another process (here the test) holds that one.
TEST(Folder_Lock_Linked, LocksTheFolderWhereTheFileLives) {
  Scratch_Dir dir;
  ASSERT_EQ(::mkdir("a", 0755), 0);
  ASSERT_EQ(::mkdir("b", 0755), 0);
  Write_Files(Folder_Files("3000 100"), "a");
  ASSERT_EQ(::unlink("a/consumables.txt"), 0);
  Write_File("b/consumables.txt", "3000 100");
  ASSERT_EQ(::symlink("../b/consumables.txt", "a/consumables.txt"), 0);
  Folder_Lock_Held lock(dir.path() + "/b");
  ASSERT_TRUE(lock.Locked());

  Program_Session session(
      {.input = "kim job.txt\n", .dir = dir.path() + "/a", .time_limit_seconds = 20});
  const std::string before_the_charge =
      greeting + id_prompt + file_prompt + Waiting_Banner(3000, 100) + Welcome("kim") + Need(6, 1);
  EXPECT_TRUE(session.Read_Until(
      [&](const std::string& out) { return Mask_Clock(out) == before_the_charge; }, 5s));
  session.Read_For(500ms);
  EXPECT_EQ(Mask_Clock(session.Out()), before_the_charge) << "the charge did not wait for b";
  EXPECT_EQ(Read_File("b/consumables.txt"), "3000 100");

  lock.Release();
  session.End_Input();
  Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Read_File("b/consumables.txt"), "2994 99");
  EXPECT_EQ(Read_File("a/waitqueue.txt"), "");
}

// A folder shared through access control lists: neither user owns the folder or its files, and
// each may use them only through an ACL entry. A rewrite by one keeps the entry of the other, so
// the second can still print after the first.
TEST(Folder_Acl, ARewriteKeepsTheOtherUsersEntry) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can start the program as others";
  constexpr const char* setpriv = "/usr/bin/setpriv";
  if (::access(setpriv, X_OK) != 0 || std::system("command -v setfacl >/dev/null") != 0) {
    GTEST_SKIP() << "needs setpriv and setfacl";
  }
  Scratch_Dir dir;
  Write_Files(Folder_Files("3000 100"));
  Write_File("two.txt", three_lines);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
  for (const char* path :
       {"consumables.txt", "registereduser.txt", "waitqueue.txt", "job.txt", "two.txt"}) {
    ASSERT_EQ(::chmod(path, 0600), 0);
  }
  const std::string grant =
      "setfacl -m u:4343:rwx,u:4444:rwx . && setfacl -m u:4343:rw,u:4444:rw consumables.txt "
      "registereduser.txt waitqueue.txt job.txt two.txt";
  if (std::system(grant.c_str()) != 0) GTEST_SKIP() << "this file system takes no ACLs";
  auto as = [&](uid_t uid, const std::string& input) {
    return Run_Program({.args = {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                                 "--clear-groups", "--", Program_Path()},
                        .input = input,
                        .dir = dir.path(),
                        .time_limit_seconds = 15,
                        .program = setpriv});
  };

  Program_Run first = as(4343, "kim job.txt\n");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(Read_File("consumables.txt"), "2994 99");
  // Each user prints a text of their own: a result file belongs to the user who made it.
  Program_Run second = as(4444, "kim two.txt\n");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(Read_File("consumables.txt"), "2988 98");
  EXPECT_EQ(std::system("getfacl -p consumables.txt 2>/dev/null | grep -q '^user:4343:rw-'"), 0)
      << "the ACL entry of the first user is gone";
}

// A disk that fills while a job prints: a new request whose queue entry cannot be written is
// refused (nothing charged, nothing queued, one line on stderr), the printing job prints to its
// end and settles once there is room again, and the console goes on.
TEST(Folder_Full_Disk, RefusesTheRequestAndLetsTheJobPrint) {
  Scratch_Dir dir;
  Small_Disk disk(dir.path(), "256k");
  if (!disk.Why_Not().empty()) GTEST_SKIP() << disk.Why_Not();
  Files files = Folder_Files("3000 100");
  const std::string long_text = Repeat("ab\n", 27);  // ink 54, three pages
  files["long.txt"] = long_text;
  Write_Files(files);

  Program_Session session({.input = "kim long.txt\n", .dir = dir.path(), .time_limit_seconds = 30});
  // The job has written its first bytes, so its result file has the room it needs.
  ASSERT_TRUE(Keep_Reading_Until(
      session, [] { return Read_File("result_of_long.txt").value_or("").size() > 3; }));
  {
    const int filler = ::open("filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(filler);
  }
  session.Type("kim job.txt\n");
  const std::string refused =
      "netprinter: the job for job.txt is refused and nothing is charged: cannot rewrite "
      "waitqueue.txt: No space left on device\n";
  EXPECT_TRUE(Keep_Reading_Until(session, [&] { return session.Err() == refused; }))
      << Visible(session.Err());
  EXPECT_EQ(Read_File("waitqueue.txt"), "long.txt");
  EXPECT_EQ(Read_File("consumables.txt"), "2946 97");
  ASSERT_EQ(::unlink("filler"), 0);

  session.End_Input();
  Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, refused);
  EXPECT_EQ(Mask_Clock(run.out),
            greeting + id_prompt + file_prompt + Waiting_Banner(3000, 100) + Welcome("kim") +
                Need(54, 3) + Printing_Banner(3000, 100, "kim", 54, 3) + id_prompt + file_prompt +
                Printing_Banner(2946, 97, "kim", 0, 0) + Welcome("kim") + Need(6, 1) + id_prompt +
                Done_Banner(2946, 97, "kim", 6, 1));
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
  EXPECT_EQ(Read_File("consumables.txt"), "2946 97");
  EXPECT_EQ(Read_File("result_of_long.txt"), Repeat("ab\n", 9) + Page_Banner(2) +
                                                 Repeat("ab\n", 9) + Page_Banner(3) +
                                                 Repeat("ab\n", 9) + Page_Banner(4));
  EXPECT_FALSE(File_Exists("result_of_job.txt"));
}

// A disk that is full when a job ends: the end that could not be recorded is recorded at the
// console's next hold of the folder lock, once there is room, and the job never stays printing.
TEST(Full_Disk_At_An_End, RecordedAtTheNextHold) {
  Scratch_Dir dir;
  Small_Disk disk(dir.path(), "256k");
  if (!disk.Why_Not().empty()) GTEST_SKIP() << disk.Why_Not();
  // A name left by an earlier run: the queue without the job's entry is not empty, so its
  // rewrite needs room too (an empty one would free the old file's room for the table).
  Write_Files({{"consumables.txt", "3000 100"},
               {"registereduser.txt", "kim"},
               {"waitqueue.txt", "old.txt"},
               {"job.txt", "hi\n"},
               {"long.txt", Repeat("ab\n", 18)}});
  Program_Session session({.input = "kim long.txt\n", .dir = dir.path(), .time_limit_seconds = 30});
  // The job has written its first bytes, so its result file has the room it needs.
  ASSERT_TRUE(Keep_Reading_Until(
      session, [] { return Read_File("result_of_long.txt").value_or("").size() > 3; }));
  {
    const int filler = ::open("filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);
  }
  const std::string ended =
      "netprinter: cannot rewrite waitqueue.txt: No space left on device; the entry of long.txt "
      "stays in it\n"
      "netprinter: cannot rewrite jobs.json: No space left on device; job 1 for long.txt: its "
      "end is recorded in jobs.json once the table can be written\n";
  ASSERT_TRUE(Keep_Reading_Until(session, [&] { return session.Err() == ended; }))
      << Visible(session.Err());
  Job_Table table;
  ASSERT_TRUE(Read_Job_Table(table).Ok());
  ASSERT_EQ(table.jobs.size(), 1u);
  EXPECT_EQ(table.jobs[0].state, Job_State::printing);
  ASSERT_EQ(::unlink("filler"), 0);

  session.Type("kim job.txt\n");
  session.End_Input();
  const Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, ended);
  ASSERT_TRUE(Read_Job_Table(table).Ok());
  ASSERT_EQ(table.jobs.size(), 2u);
  EXPECT_EQ(table.jobs[0].state, Job_State::done);
  EXPECT_EQ(table.jobs[0].pages_done, 2);
  EXPECT_FALSE(table.jobs[0].ended.empty());
  EXPECT_EQ(table.jobs[1].state, Job_State::done);
  // The entry that stayed is one that no job claims: --clear-queue removes it.
  EXPECT_EQ(Read_File("waitqueue.txt"), "old.txt\nlong.txt");
  const Program_Run cleared = Run_Program({.args = {"--clear-queue"}, .dir = dir.path()});
  EXPECT_EQ(cleared.out, "removed 2 names from waitqueue.txt\n");
}

}  // namespace
