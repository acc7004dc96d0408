// A long session under load, in-process: thousands of requests from the console thread (this
// test) while real worker threads print, with stops, refills and registry edits interleaved.
//
// The test keeps its own account of what must happen. The stock and the registry change only on
// the console thread, so their expected values are exact. What depends on the workers' timing is
// observed: a job was started at once when a worker slot got a new handle during its request; a
// job admitted while two workers ran waits, and has started once it is no longer among the
// process's waiting jobs (looked at under the state lock, when no worker runs); a stop hit a job
// when the stop request of the worker in slot 0 went from clear to set. From that:
//   - every job that was started and not stopped finishes: one done banner each, its own name
//     leaves the wait queue; a stopped job's name leaves it too;
//   - a job that waited starts when a slot frees, and is charged then;
//   - the stock is the starting stock less the charges of the started jobs plus the refills;
//   - once the workers are gone and the waiting jobs have started, `current_print` is 0 and the
//     wait queue is empty.
// Refills wait for the workers first, so that the account knows which jobs started before them.
// Every few dozen requests the test waits for the workers, fills the stock for jobs that still
// wait for it, and checks all of the above.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/request_loop.h"
#include "platform/threads.h"
#include "state/state.h"
#include "support/data_checks.h"
#include "support/expected_text.h"
#include "support/scratch.h"
#include "support/unit_fixture.h"

using namespace testing_support;

namespace {

constexpr int requests = 3000;
constexpr int requests_between_checks = 40;
constexpr std::size_t most_waiting_jobs = 3;

enum class Job_State { refused, waiting, running, stopped };

struct Job {
  std::string file;
  std::int64_t ink = 0;
  std::int64_t pages = 1;
  Job_State state = Job_State::refused;
  bool waited = false;  // admitted while two workers ran
};

// The session rewrites a data file several times a request, each rewrite flushed to disk. It runs
// in a folder in memory where there is one, so it tests the program and not the disk.
struct Memory_Folder {
  Scratch_Dir folder{"/dev/shm"};
  ~Memory_Folder() { platform::Wait_For_Threads(); }  // no worker may outlive its folder
};

class Stress : public Unit_Test {
 protected:
  std::mt19937 random{4242};
  std::int64_t ink = 2500, paper = 90;                 // the stock as it must be
  std::vector<std::string> registry = {"kim", "lee"};  // in file order
  std::vector<Job> jobs;                               // every print request, in request order
  std::size_t done_banners = 0;
  bool stalled = false;  // in a stalled burst

  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

  // Jobs the account still holds waiting (some may have started since).
  std::size_t Waiting() const {
    return static_cast<std::size_t>(std::count_if(
        jobs.begin(), jobs.end(), [](const Job& job) { return job.state == Job_State::waiting; }));
  }

  Job& Job_Of(const std::string& file) {
    return *std::find_if(jobs.begin(), jobs.end(),
                         [&](const Job& job) { return job.file == file; });
  }

  void Charge(Job& job) {
    ink -= job.ink;
    paper -= job.pages;
  }

  // Waits for the workers (and the waiting jobs that their ends start), then charges in the
  // account every waiting job that has started since.
  void Quiesce() {
    platform::Wait_For_Threads();
    done_banners += Count_Of(Take_Output(), "*******************3.Done Printing ");
    State_Hold hold;
    std::lock_guard<std::mutex> slots(slot_view_lock);
    for (Job& job : jobs) {
      if (job.state != Job_State::waiting) continue;
      const bool still_waits =
          std::any_of(waiting_jobs.begin(), waiting_jobs.end(),
                      [&](const Waiting_Job& w) { return w.file == job.file; });
      if (still_waits) continue;
      job.state = Job_State::running;
      Charge(job);
    }
  }

  bool Registered(const std::string& name) const {
    return std::find(registry.begin(), registry.end(), name) != registry.end();
  }

  // Runs one request and returns what the console wrote (and any done banner that came along).
  std::string Request(const std::string& words) {
    Set_Input(words + "\n");
    EXPECT_TRUE(user_or_admin()) << words;
    std::string out = Take_Output();
    done_banners += Count_Of(out, "*******************3.Done Printing ");
    return out;
  }

  // A new text of 1 to 40 lines of 1 to 10 letters, or of exactly `lines_wanted` lines of 1 to 9
  // letters; a line of ten letters counts twice (the wrap before its line feed).
  Job New_Job(std::size_t number, int lines_wanted = 0) {
    Job job;
    job.file = "job" + std::to_string(number) + ".txt";
    std::string text;
    int lines = 0;
    for (int line = lines_wanted ? lines_wanted : Uniform(1, 40); line > 0; --line) {
      int letters = Uniform(1, lines_wanted ? 9 : 10);
      text +=
          std::string(static_cast<std::size_t>(letters), static_cast<char>('a' + line % 26)) + "\n";
      job.ink += letters;
      lines += letters == 10 ? 2 : 1;
    }
    job.pages = std::max(1, lines / 9);
    Write_File(job.file, text);
    return job;
  }

  // Returns the job's state.
  // While a job waits, a worker's end may start it at any moment and charge it: the account
  // waits for the workers first then (but in a stalled burst, which stalls them on purpose).
  Job_State Print(const std::string& user, int lines_wanted = 0) {
    if (Waiting() > 0 && !stalled) Quiesce();
    Job job = New_Job(jobs.size(), lines_wanted);
    std::shared_ptr<Worker_Control> before[2] = {thread[0], thread[1]};
    std::string out = Request(user + " " + job.file);

    std::string need = "Your file need Ink " + std::to_string(job.ink) + ", and Paper " +
                       std::to_string(job.pages) + "\n";
    bool estimated = out.find(need) != std::string::npos;
    if (!Registered(user)) {
      EXPECT_NE(out.find("!!!!!Not registered User!!!!!"), std::string::npos) << user;
      EXPECT_FALSE(estimated);
    } else if (!estimated) {
      ADD_FAILURE() << "refused with room in the wait queue:\n" << out;
    } else if (ink < job.ink || paper < job.pages) {
      EXPECT_NE(out.find("!!!!!No Consumables!!!!!"), std::string::npos) << out;
    } else {
      job.state = Job_State::waiting;
      job.waited = true;
      for (int slot = 0; slot < 2; ++slot) {
        if (thread[slot] == before[slot]) continue;
        job.state = Job_State::running;
        job.waited = false;
        Charge(job);
      }
    }
    EXPECT_EQ(thread[0] != before[0] || thread[1] != before[1], job.state == Job_State::running)
        << "a worker slot changed for a job that was not admitted";
    jobs.push_back(job);
    return job.state;
  }

  // Returns true when the stop hit a running job.
  bool Stop() {
    if (Waiting() > 0 && !stalled) Quiesce();
    std::shared_ptr<Worker_Control> slot0 = thread[0];
    bool was_set = slot0 ? slot0->stop_request.load() : true;
    std::string words = Uniform(0, 1) ? "stop none.txt" : "stop " + jobs.back().file;
    std::string out = Request(words);
    EXPECT_NE(out.find("!!!!!Stop Button!!!!!"), std::string::npos);
    if (!was_set && slot0->stop_request.load()) {
      Job& job = Job_Of(slot0->file);
      if (job.state == Job_State::waiting) Charge(job);  // it started since the account looked
      job.state = Job_State::stopped;
      return true;
    }
    return false;
  }

  // With no worker running and the clock standing still, jobs of exactly five pages stall in
  // their wait after page 1: `current_page_info` only ever holds 0 or 5 meanwhile. So two of them
  // are certainly printing when a third is admitted, the stop certainly hits the first, and the
  // slot it frees starts the third.
  void Stalled_Burst() {
    Fake_Clock::step = 0;
    stalled = true;
    EXPECT_EQ(Print("kim", 45), Job_State::running);
    EXPECT_EQ(Print("lee", 45), Job_State::running);
    EXPECT_EQ(Print("kim", 45), Job_State::waiting);
    const std::string third = jobs.back().file;
    EXPECT_TRUE(Stop());
    {
      std::lock_guard<std::mutex> slots(slot_view_lock);
      EXPECT_TRUE(waiting_jobs.empty()) << "the slot the stop freed did not start " << third;
    }
    Fake_Clock::step = 1000;
    stalled = false;
  }

  // An amount that keeps the refill clear of its limit, so it adds exactly what it was given.
  // The workers are waited for before and after, so the account knows which waiting jobs
  // started before the refill and which it let start.
  void Refill_Ink(int amount) {
    Quiesce();
    amount = static_cast<int>(std::clamp<std::int64_t>(amount, -ink, 2999 - ink));
    Request("chief ink " + std::to_string(amount));
    ink += amount;
    Quiesce();
  }
  void Refill_Paper(int amount) {
    Quiesce();
    amount = static_cast<int>(std::clamp<std::int64_t>(amount, -paper, 100 - paper));
    Request("chief paper " + std::to_string(amount));
    paper += amount;
    Quiesce();
  }
  void Fill() {
    Quiesce();
    Request("chief full");
    ink = 3000;
    paper = 100;
    Quiesce();
  }

  void Edit_Registry() {
    std::string name = std::vector<std::string>{"tom", "ann", "joe"}[Uniform(0, 2)];
    bool add = Uniform(0, 1) == 1;
    Request(std::string(add ? "chief add " : "chief delete ") + name);
    if (add && !Registered(name)) registry.push_back(name);
    if (!add) std::erase(registry, name);
  }

  // Waits for the workers and the jobs they start, fills the stock when a job still waits for
  // it, and checks everything.
  void Check() {
    Quiesce();
    if (Waiting() > 0) Fill();
    ASSERT_EQ(current_print.load(), 0);
    EXPECT_EQ(Waiting(), 0u) << "a job waits with the stock full and both slots free";

    std::size_t finished = 0;
    for (Job& job : jobs) finished += job.state == Job_State::running;
    EXPECT_EQ(Tokens(Read_File("waitqueue.txt").value_or("<missing>")), std::vector<std::string>{});
    EXPECT_EQ(done_banners, finished) << "one done banner for every job that finished";
    EXPECT_EQ(Read_File("consumables.txt"), std::to_string(ink) + " " + std::to_string(paper));
    EXPECT_EQ(Tokens(Read_File("registereduser.txt").value_or("<missing>")), registry);
  }
};

TEST_F(Stress, ThousandsOfRequestsKeepQueueStockAndCounts) {
  Fake_Clock::step = 1000;  // every pacing wait ends at its first look at the clock
  Memory_Folder folder;
  Write_File("consumables.txt", "2500 90");
  Write_File("registereduser.txt", "kim\nlee");
  Write_File("waitqueue.txt", "");

  for (int r = 0; r < requests && !HasFailure(); ++r) {
    if (Waiting() >= most_waiting_jobs || r % requests_between_checks == 0) {
      Check();
      if (ink < 1500) Refill_Ink(static_cast<int>(2600 - ink));
      if (paper < 30) Refill_Paper(static_cast<int>(95 - paper));
      if (r % (4 * requests_between_checks) == 0) Stalled_Burst();
    }
    int pick = Uniform(0, 99);
    if (pick < 50) {
      Print(Uniform(0, 1) ? "kim" : "lee");
    } else if (pick < 56) {
      Print(std::vector<std::string>{"tom", "ann", "joe", "nobody"}[Uniform(0, 3)]);
    } else if (pick < 63 && !jobs.empty()) {
      Stop();
    } else if (pick < 71) {
      Refill_Ink(Uniform(-60, 250));
    } else if (pick < 78) {
      Refill_Paper(Uniform(-6, 25));
    } else if (pick < 90) {
      Edit_Registry();
    } else if (pick < 92) {
      Fill();
    } else if (pick < 96) {
      Request("kim missing.txt");
    } else {
      Request("chief current");
    }
  }
  Check();

  std::size_t started = 0, stopped = 0, waited = 0;
  for (const Job& job : jobs) {
    started += job.state == Job_State::running || job.state == Job_State::stopped;
    stopped += job.state == Job_State::stopped;
    waited += job.waited;
  }
  RecordProperty("jobs_started", static_cast<int>(started));
  RecordProperty("jobs_stopped", static_cast<int>(stopped));
  RecordProperty("jobs_that_waited", static_cast<int>(waited));
  std::printf(
      "requests %d, print requests %zu, started %zu, stopped %zu, admitted while two ran %zu\n",
      requests, jobs.size(), started, stopped, waited);
  EXPECT_GT(stopped, 0u);
  EXPECT_GT(waited, 0u);
}

}  // namespace
