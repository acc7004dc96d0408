// A long session under load, in-process: thousands of requests from the console thread (this
// test) while real worker threads print, with stops, refills and registry edits interleaved.
//
// The test keeps its own account of what must happen. The stock and the registry change only on
// the console thread, so their expected values are exact. What depends on the workers' timing is
// observed: a job was started when a worker slot got a new handle during its request; a stop hit
// a job when the stop request of the worker in slot 0 went from clear to set. From that:
//   - every job that was started and not stopped finishes: one done banner each, its own name
//     leaves the wait queue;
//   - the wait queue holds exactly the jobs that did not finish (stopped ones, and ones admitted
//     while two workers ran, which no worker ever takes), in the order they were admitted;
//   - the stock is the starting stock less the charges of the started jobs plus the refills;
//   - once the workers are gone, `current_print` is 0.
// Whenever three names that no worker will take have gathered in the wait queue, and every few
// dozen requests anyway, the test waits for the workers, checks all of the above and clears
// those names. The queue then never holds more than five names (two running jobs and three
// stuck ones), so no print may be refused for a full queue.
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
constexpr std::size_t most_stuck_names = 3;

enum class Job_State { refused, waiting_forever, running, stopped };

struct Job {
  std::string file;
  std::int64_t ink = 0;
  std::int64_t pages = 1;
  Job_State state = Job_State::refused;
  bool purged = false;  // cleared from the wait queue by the test while no worker ran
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
  std::map<const Worker_Control*, std::size_t> job_of;
  std::size_t done_banners = 0;

  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

  // Names in the wait queue that no worker will take.
  std::size_t Stuck() const {
    std::size_t stuck = 0;
    for (const Job& job : jobs) {
      bool stays = job.state == Job_State::waiting_forever || job.state == Job_State::stopped;
      stuck += stays && !job.purged;
    }
    return stuck;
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
  Job_State Print(const std::string& user, int lines_wanted = 0) {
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
      job.state = Job_State::waiting_forever;
      for (int slot = 0; slot < 2; ++slot) {
        if (thread[slot] == before[slot]) continue;
        job.state = Job_State::running;
        job_of[thread[slot].get()] = jobs.size();
        ink -= job.ink;
        paper -= job.pages;
      }
    }
    EXPECT_EQ(thread[0] != before[0] || thread[1] != before[1], job.state == Job_State::running)
        << "a worker slot changed for a job that was not admitted";
    jobs.push_back(job);
    return job.state;
  }

  // Returns true when the stop hit a running job.
  bool Stop() {
    std::shared_ptr<Worker_Control> slot0 = thread[0];
    bool was_set = slot0 ? slot0->stop_request.load() : true;
    std::string words = Uniform(0, 1) ? "stop none.txt" : "stop " + jobs.back().file;
    std::string out = Request(words);
    EXPECT_NE(out.find("!!!!!Stop Button!!!!!"), std::string::npos);
    if (!was_set && slot0->stop_request.load()) {
      jobs[job_of.at(slot0.get())].state = Job_State::stopped;
      return true;
    }
    return false;
  }

  // With no worker running and the clock standing still, jobs of exactly five pages stall in
  // their wait after page 1: `current_page_info` only ever holds 0 or 5 meanwhile. So two of them
  // are certainly printing when a third is admitted, and the stop certainly hits the first.
  void Stalled_Burst() {
    Fake_Clock::step = 0;
    EXPECT_EQ(Print("kim", 45), Job_State::running);
    EXPECT_EQ(Print("lee", 45), Job_State::running);
    EXPECT_EQ(Print("kim", 45), Job_State::waiting_forever);
    EXPECT_TRUE(Stop());
    Fake_Clock::step = 1000;
  }

  // An amount that keeps the refill clear of its limit, so it adds exactly what it was given.
  void Refill_Ink(int amount) {
    amount = static_cast<int>(std::clamp<std::int64_t>(amount, -ink, 2999 - ink));
    Request("chief ink " + std::to_string(amount));
    ink += amount;
  }
  void Refill_Paper(int amount) {
    amount = static_cast<int>(std::clamp<std::int64_t>(amount, -paper, 100 - paper));
    Request("chief paper " + std::to_string(amount));
    paper += amount;
  }

  void Edit_Registry() {
    std::string name = std::vector<std::string>{"tom", "ann", "joe"}[Uniform(0, 2)];
    bool add = Uniform(0, 1) == 1;
    Request(std::string(add ? "chief add " : "chief delete ") + name);
    if (add && !Registered(name)) registry.push_back(name);
    if (!add) std::erase(registry, name);
  }

  // Waits for the workers, checks everything, then clears the wait queue of the names no worker
  // will take (with no worker running, that is every name in it).
  void Check_And_Clear_Queue() {
    platform::Wait_For_Threads();
    done_banners += Count_Of(Take_Output(), "*******************3.Done Printing ");
    ASSERT_EQ(current_print.load(), 0);

    std::vector<std::string> waiting;
    std::size_t finished = 0;
    for (Job& job : jobs) {
      if (job.state == Job_State::running) ++finished;
      bool stays = job.state == Job_State::waiting_forever || job.state == Job_State::stopped;
      if (stays && !job.purged) waiting.push_back(job.file);
    }
    EXPECT_EQ(Tokens(Read_File("waitqueue.txt").value_or("<missing>")), waiting);
    EXPECT_EQ(done_banners, finished) << "one done banner for every job that finished";
    EXPECT_EQ(Read_File("consumables.txt"), std::to_string(ink) + " " + std::to_string(paper));
    EXPECT_EQ(Tokens(Read_File("registereduser.txt").value_or("<missing>")), registry);

    Write_File("waitqueue.txt", "");
    for (Job& job : jobs) job.purged = true;
  }
};

TEST_F(Stress, ThousandsOfRequestsKeepQueueStockAndCounts) {
  Fake_Clock::step = 1000;  // every pacing wait ends at its first look at the clock
  Memory_Folder folder;
  Write_File("consumables.txt", "2500 90");
  Write_File("registereduser.txt", "kim\nlee");
  Write_File("waitqueue.txt", "");

  for (int r = 0; r < requests && !HasFailure(); ++r) {
    if (Stuck() >= most_stuck_names || r % requests_between_checks == 0) {
      Check_And_Clear_Queue();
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
      Request("chief full");
      ink = 3000;
      paper = 100;
    } else if (pick < 96) {
      Request("kim missing.txt");
    } else {
      Request("chief current");
    }
  }
  Check_And_Clear_Queue();

  std::size_t started = 0, stopped = 0, never_started = 0;
  for (const Job& job : jobs) {
    started += job.state == Job_State::running || job.state == Job_State::stopped;
    stopped += job.state == Job_State::stopped;
    never_started += job.state == Job_State::waiting_forever;
  }
  RecordProperty("jobs_started", static_cast<int>(started));
  RecordProperty("jobs_stopped", static_cast<int>(stopped));
  RecordProperty("jobs_never_started", static_cast<int>(never_started));
  std::printf(
      "requests %d, print requests %zu, started %zu, stopped %zu, admitted while two ran %zu\n",
      requests, jobs.size(), started, stopped, never_started);
  EXPECT_GT(stopped, 0u);
  EXPECT_GT(never_started, 0u);
}

}  // namespace
