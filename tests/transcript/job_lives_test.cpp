// The lives of jobs, each run as real processes on one folder: a job that waits for a slot and
// starts when one frees, a cancel from another process (of a waiting and of a printing job), an
// owner killed with SIGKILL (its entries lost, removed by --clear-queue while a live console's
// stay), a job that waits for ink until a refill, and a console ended by SIGTERM with jobs
// waiting. What each leaves is read from the job table, the wait queue and the result files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "store/job_table.h"
#include "support/expected_text.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

// A text of `pages` pages of nine lines "abcdefghi": ink 81 a page.
std::string Pages(int pages) { return Repeat("abcdefghi\n", 9 * pages); }

// Its result: every page with its banner.
std::string Printed(int pages) {
  std::string result;
  for (int page = 1; page <= pages; ++page) result += Pages(1) + Page_Banner(page + 1);
  return result;
}

class Job_Lives : public ::testing::Test {
 protected:
  Scratch_Dir dir;

  void SetUp() override {
    Write_File("consumables.txt", "3000 100");
    Write_File("registereduser.txt", "kim\nlee");
    Write_File("waitqueue.txt", "");
  }

  Program_Call Console(std::vector<std::string> args = {}) {
    return {.args = std::move(args), .dir = dir.path(), .time_limit_seconds = 60};
  }

  // The job table as it is now.
  static Job_Table Table() {
    Job_Table table;
    EXPECT_TRUE(Read_Job_Table(table).Ok());
    return table;
  }

  static Job_State State_Of(std::int64_t number) {
    const Job_Table table = Table();
    const Job* job = table.Find(number);
    return job ? job->state : Job_State::lost;
  }

  static std::vector<std::string> States() {
    std::vector<std::string> states;
    for (const Job& job : Table().jobs) {
      states.push_back(std::to_string(job.number) + " " + job.file + " " +
                       Job_State_Name(Shown_State(job)));
    }
    return states;
  }

  // Polls `done` for up to ten seconds.
  static bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

  // The processes that hold the file at `path` open, by a descriptor of theirs: once there are
  // none, nothing can write to it but by opening it again.
  static std::vector<pid_t> Holders_Of(const std::string& path) {
    namespace fs = std::filesystem;
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return {};
    std::vector<pid_t> holders;
    std::error_code error;
    for (auto process = fs::directory_iterator("/proc", error);
         !error && process != fs::directory_iterator(); process.increment(error)) {
      const std::string name = process->path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code fd_error;  // a process may end meanwhile
      for (auto fd = fs::directory_iterator(process->path() / "fd", fd_error);
           !fd_error && fd != fs::directory_iterator(); fd.increment(fd_error)) {
        struct stat held {};
        if (::stat(fd->path().c_str(), &held) == 0 && held.st_dev == file.st_dev &&
            held.st_ino == file.st_ino) {
          holders.push_back(static_cast<pid_t>(std::stol(name)));
        }
      }
    }
    return holders;
  }

  // Types one request and waits until the console asks for the next.
  static void Request(Program_Session& session, const std::string& words) {
    // The greeting's prompt first, so that the count below starts from it.
    ASSERT_TRUE(
        session.Read_Until([](const std::string& out) { return Count_Of(out, id_prompt) > 0; },
                           std::chrono::seconds(10)));
    const std::size_t prompts = Count_Of(session.Out(), id_prompt);
    session.Type(words + "\n");
    ASSERT_TRUE(session.Read_Until(
        [&](const std::string& out) { return Count_Of(out, id_prompt) > prompts; },
        std::chrono::seconds(10)))
        << words << "\n"
        << session.Out();
  }

  Program_Run Run(std::vector<std::string> args) {
    return Run_Program({.args = std::move(args), .dir = dir.path(), .time_limit_seconds = 30});
  }
};

// Two jobs print and a third waits; when the first ends, the third starts with its own printing
// banner right after the done banner, charged then. The end of input prints it too.
TEST_F(Job_Lives, ThirdJobStartsWhenTheFirstEnds) {
  Write_File("a.txt", Pages(2));
  Write_File("b.txt", Pages(3));
  Write_File("c.txt", Pages(1));
  Program_Session console(Console());
  Request(console, "kim a.txt");
  Request(console, "kim b.txt");
  Request(console, "lee c.txt");
  EXPECT_EQ(Read_File("waitqueue.txt"), "a.txt\nb.txt\nc.txt");
  console.End_Input();
  const Program_Run run = console.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");

  const std::string out = Mask_Clock(run.out);
  // The user line of the done banner is the console's last request's; the waiting job's own
  // banner shows its user and needs, and the stock before its charge.
  const std::string started = Done_Banner(3000 - 162 - 243, 100 - 2 - 3, "lee", 81, 1) +
                              Printing_Banner(3000 - 162 - 243, 100 - 2 - 3, "lee", 81, 1);
  EXPECT_NE(out.find(started), std::string::npos) << Visible(out);
  EXPECT_EQ(Read_File("consumables.txt"), "2514 94");
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
  EXPECT_EQ(Read_File("result_of_c.txt"), Printed(1));
  EXPECT_EQ(States(), (std::vector<std::string>{"1 a.txt done", "2 b.txt done", "3 c.txt done"}));
  const Job_Table table = Table();
  EXPECT_EQ(table.jobs[2].id, "lee");
  EXPECT_EQ(table.jobs[2].pages_done, 1);
  EXPECT_EQ(table.next, 4);
}

// Another process cancels a waiting job (it leaves the queue at once, uncharged) and a printing
// one (its owner stops it at its next page and shows the stop message), and is told what
// happened; a job that has ended and a number that names none are told apart.
TEST_F(Job_Lives, CancelFromAnotherProcess) {
  Write_File("a.txt", Pages(10));
  Write_File("b.txt", Pages(10));
  Write_File("c.txt", Pages(1));
  Program_Session console(Console());
  Request(console, "kim a.txt");
  Request(console, "kim b.txt");
  Request(console, "kim c.txt");

  Program_Run cancel = Run({"--cancel", "3"});
  EXPECT_EQ(cancel.out, "job 3 cancelled\n");
  EXPECT_EQ(cancel.status, 0);
  EXPECT_EQ(Read_File("waitqueue.txt"), "a.txt\nb.txt");
  EXPECT_EQ(State_Of(3), Job_State::cancelled);

  const std::size_t stops = Count_Of(console.Out(), "!!!!!Stop Button!!!!!");
  cancel = Run({"--cancel", "1"});
  EXPECT_EQ(cancel.out, "job 1 cancelled\n");
  EXPECT_EQ(cancel.status, 0);
  EXPECT_EQ(Read_File("waitqueue.txt"), "b.txt");
  ASSERT_TRUE(console.Read_Until(
      [&](const std::string& out) { return Count_Of(out, "!!!!!Stop Button!!!!!") > stops; },
      std::chrono::seconds(5)));
  // Cancelled at a page: what it printed is a beginning of its text.
  const std::string partial = Read_File("result_of_a.txt").value_or("");
  EXPECT_EQ(partial, Printed(10).substr(0, partial.size()));
  EXPECT_LT(partial.size(), Printed(10).size());

  EXPECT_EQ(Run({"--cancel", "1"}).out, "job 1 has already finished\n");
  EXPECT_EQ(Run({"--cancel", "1"}).status, 1);
  // A job that does not exist is an error: on stderr, named by the program, nothing on stdout.
  const auto no_job = Run({"--cancel", "7"});
  EXPECT_EQ(no_job.out, "");
  EXPECT_EQ(no_job.err, "netprinter: no job 7\n");
  EXPECT_EQ(no_job.status, 1);
  EXPECT_EQ(Run({"--cancel", "x"}).status, 2);

  // The waiting job was never charged; the two that started were.
  EXPECT_EQ(Read_File("consumables.txt"), "1380 80");
  Run({"--cancel", "2"});
  console.End_Input();
  EXPECT_EQ(console.Wait().status, 0);
  EXPECT_EQ(States(), (std::vector<std::string>{"1 a.txt cancelled", "2 b.txt cancelled",
                                                "3 c.txt cancelled"}));
}

// An owner killed with SIGKILL leaves its entries: the table shows them lost, and --clear-queue
// removes exactly those, while the job of a live console prints on untouched.
TEST_F(Job_Lives, KilledOwnerLeavesLostEntriesThatClearQueueRemoves) {
  Write_File("a.txt", Pages(10));
  Write_File("b.txt", Pages(10));
  Write_File("c.txt", Pages(2));
  {
    Program_Session doomed(Console());
    Request(doomed, "kim a.txt");
    Request(doomed, "kim b.txt");
    doomed.Stop(SIGKILL);
  }
  Program_Session live(Console());
  Request(live, "lee c.txt");
  EXPECT_EQ(Read_File("waitqueue.txt"), "a.txt\nb.txt\nc.txt");
  EXPECT_EQ(States(),
            (std::vector<std::string>{"1 a.txt lost", "2 b.txt lost", "3 c.txt printing"}));

  const Program_Run cleared = Run({"--clear-queue"});
  EXPECT_EQ(cleared.out,
            "removed 2 names from waitqueue.txt; kept 1 name of jobs that a running netprinter "
            "holds\n");
  EXPECT_EQ(cleared.status, 0);
  EXPECT_EQ(Read_File("waitqueue.txt"), "c.txt");
  const Job_Table table = Table();
  EXPECT_EQ(table.jobs[0].state, Job_State::lost);
  EXPECT_EQ(table.jobs[1].state, Job_State::lost);

  live.End_Input();
  EXPECT_EQ(live.Wait().status, 0);
  EXPECT_EQ(Read_File("result_of_c.txt"), Printed(2));
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
  EXPECT_EQ(States(), (std::vector<std::string>{"1 a.txt lost", "2 b.txt lost", "3 c.txt done"}));
}

// A waiting job that the stock no longer covers when a slot frees waits for ink, says so in the
// table, and starts with its banner when a refill brings enough.
TEST_F(Job_Lives, JobWaitingForInkStartsAfterARefill) {
  // a: 2 pages (162 ink), b: 5 pages (405), c: 1 page (81).
  Write_File("consumables.txt", "700 100");
  Write_File("a.txt", Pages(2));
  Write_File("b.txt", Pages(5));
  Write_File("c.txt", Pages(1));
  Program_Session console(Console());
  Request(console, "kim a.txt");
  Request(console, "kim b.txt");
  Request(console, "kim c.txt");        // 133 left: admitted, waiting for a slot
  Request(console, "chief ink\n-100");  // 33 left
  ASSERT_TRUE(Eventually([] {
    const Job_Table table = Table();
    return table.jobs.size() == 3 && table.jobs[2].waiting_for == "ink";
  })) << Visible(Read_File("jobs.json").value_or(""));
  EXPECT_EQ(State_Of(3), Job_State::waiting);
  EXPECT_EQ(Read_File("waitqueue.txt"), "b.txt\nc.txt");

  const std::size_t banners = Count_Of(console.Out(), "3.Printing");
  Request(console, "chief ink\n100");  // 133 again: c starts
  ASSERT_TRUE(console.Read_Until(
      [&](const std::string& out) {
        return Mask_Clock(out).find(Admin_Report("", 133, 93, {"kim", "lee"}) +
                                    Printing_Banner(133, 93, "kim", 81, 1)) != std::string::npos;
      },
      std::chrono::seconds(10)))
      << Visible(Mask_Clock(console.Out()));
  EXPECT_GT(Count_Of(console.Out(), "3.Printing"), banners);
  console.End_Input();
  EXPECT_EQ(console.Wait().status, 0);
  EXPECT_EQ(Read_File("consumables.txt"), "52 92");
  EXPECT_EQ(Read_File("result_of_c.txt"), Printed(1));
}

// SIGTERM with jobs printing and waiting: the console stops reading and its workers, cancels
// every job of its own in the table with an event each, takes their entries out of the queue,
// and exits with 128 + 15. The job of another console on the folder is not touched.
TEST_F(Job_Lives, SigtermCancelsThisConsolesJobsOnly) {
  for (const char* text : {"a.txt", "b.txt", "c.txt", "d.txt"}) Write_File(text, Pages(8));
  Program_Session other(Console());
  Request(other, "lee d.txt");
  Program_Session console(Console({"--job-log", "log.jsonl"}));
  Request(console, "kim a.txt");
  Request(console, "kim b.txt");
  Request(console, "kim c.txt");
  const Program_Run ended = console.Stop(SIGTERM);
  EXPECT_EQ(ended.status, 128 + SIGTERM);
  EXPECT_EQ(ended.signal, 0);

  EXPECT_EQ(Read_File("waitqueue.txt"), "d.txt");
  EXPECT_EQ(States(), (std::vector<std::string>{"1 d.txt printing", "2 a.txt cancelled",
                                                "3 b.txt cancelled", "4 c.txt cancelled"}));
  const std::string log = Read_File("log.jsonl").value_or("");
  for (const char* line : {R"("event":"cancelled","file":"a.txt","id":"SIGTERM","job":2)",
                           R"("event":"cancelled","file":"b.txt","id":"SIGTERM","job":3)",
                           R"("event":"cancelled","file":"c.txt","id":"SIGTERM","job":4)"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // No page is added once the console has ended: no process holds the result file open.
  EXPECT_TRUE(Read_File("result_of_a.txt"));
  EXPECT_EQ(Holders_Of("result_of_a.txt"), std::vector<pid_t>{});

  other.Stop(SIGINT);
  EXPECT_EQ(State_Of(1), Job_State::cancelled);
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
}

}  // namespace
