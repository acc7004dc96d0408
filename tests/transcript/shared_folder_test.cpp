// Two consoles on one folder. Two programs run at the same time on the same data files, each a
// long scripted session of registry adds and deletes, ink and paper refills and prints, and both
// append their events to one job log. Afterwards the registry, the stock and the wait queue must
// be what one program running both sessions one request after another would have left: not one
// update of either is lost.
//
// What each session does to the registry is fixed by its script alone: each has names of its
// own. Whether a print is charged depends on timing (a job admitted while two jobs of the same
// program print joins the queue uncharged and is never printed, and the queue refuses a job when
// it is full), so the charges and the names left in the queue are taken from the job log. No
// refill ever pauses or reaches a limit: ink amounts stay below 100 units and paper amounts
// below 10 sheets, and each script keeps the sum of its refills in a band, so that the stock
// stays clear of its limits in any interleaving of the two.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <iostream>
#include <latch>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/data_checks.h"
#include "support/expected_text.h"
#include "support/json_checks.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

constexpr int requests_per_session = 250;
constexpr int names_per_session = 8;
constexpr long long ink_at_start = 1500, paper_at_start = 90;
// Each session's running sum of refills stays within these bands, so that the stock stays
// within [ink_at_start - 2 * 300 - charges, ink_at_start + 2 * 300] and
// [paper_at_start - 2 * 5 - charges, paper_at_start]: a refill of at most 99 units or 9 sheets
// never reaches the limits of 3000 and 100.
constexpr int ink_band = 300, paper_band = 5;

// What one registry request of a session must find, as its script fixes it.
struct Registry_Step {
  std::string command;  // "add" or "delete"
  std::string user;
  bool found = false;
};

struct Refill_Step {
  std::string consumable;
  long long amount = 0;
};

struct Session {
  std::string admin;  // the administrator ID that the session's requests use
  std::string user;   // the registered user that prints, never deleted
  std::vector<std::string> texts;
  std::string input;
  std::vector<Registry_Step> registry_steps;
  std::vector<Refill_Step> refills;
  int prints = 0;
  std::vector<std::string> registered_at_start;  // the session's own names, at the start
  std::set<std::string> registered;              // and at its end
};

std::string Text_Content(const std::string& name) { return name + "\nok\n"; }

Session Make_Session(char tag, unsigned seed) {
  Session s;
  s.admin = std::string("chief") + tag;
  s.user = std::string("user") + tag;
  s.texts = {std::string(1, tag) + "1.txt", std::string(1, tag) + "2.txt"};
  std::vector<std::string> names;
  for (int i = 0; i < names_per_session; ++i)
    names.push_back(std::string(1, tag) + std::to_string(i));
  // Half of the names are registered at the start.
  for (int i = 0; i < names_per_session; i += 2) s.registered_at_start.push_back(names[i]);
  s.registered.insert(s.registered_at_start.begin(), s.registered_at_start.end());

  std::mt19937 random(seed);
  auto uniform = [&](long long low, long long high) {
    return std::uniform_int_distribution<long long>(low, high)(random);
  };
  long long ink_sum = 0, paper_sum = 0;
  for (int r = 0; r < requests_per_session; ++r) {
    const long long roll = uniform(0, 99);
    if (roll < 12) {
      s.input += s.user + " " + s.texts[uniform(0, 1)] + "\n";
      ++s.prints;
    } else if (roll < 52) {
      const std::string& name = names[uniform(0, names_per_session - 1)];
      const bool add = roll < 32;
      const bool found = s.registered.count(name) != 0;
      if (add) {
        s.registered.insert(name);
      } else {
        s.registered.erase(name);
      }
      s.registry_steps.push_back({add ? "add" : "delete", name, found});
      s.input += s.admin + (add ? " add " : " delete ") + name + "\n";
    } else if (roll < 78) {
      const long long amount =
          uniform(std::max(-99LL, -ink_band - ink_sum), std::min(99LL, ink_band - ink_sum));
      ink_sum += amount;
      s.refills.push_back({"ink", amount});
      s.input += s.admin + " ink " + std::to_string(amount) + "\n";
    } else {
      const long long amount =
          uniform(std::max(-9LL, -paper_band - paper_sum), std::min(9LL, 0 - paper_sum));
      paper_sum += amount;
      s.refills.push_back({"paper", amount});
      s.input += s.admin + " paper " + std::to_string(amount) + "\n";
    }
  }
  return s;
}

// Keeps two sessions in step: neither finishes more than `lead` requests ahead of the other, so
// that their turns alternate however a busy machine schedules the two programs. Within the lead
// both are in flight at once and their requests contend for the folder's lock.
class Pace {
 public:
  static constexpr std::size_t lead = 2;

  void Wait_Turn(int p) {
    std::unique_lock hold(mutex_);
    changed_.wait(hold, [&] { return finished_[1 - p] || done_[p] < done_[1 - p] + lead; });
  }
  void Done_One(int p) {
    {
      std::lock_guard hold(mutex_);
      ++done_[p];
    }
    changed_.notify_all();
  }
  // Called however a session ends, so that the other never waits for it.
  void Finished(int p) {
    {
      std::lock_guard hold(mutex_);
      finished_[p] = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t done_[2] = {0, 0};
  bool finished_[2] = {false, false};
};

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Shared_Folder, TwoConsolesLoseNoUpdate) {
  Scratch_Dir dir;
  Session sessions[2] = {Make_Session('a', 20261222u), Make_Session('b', 20261223u)};

  std::string registry_text;
  for (const Session& s : sessions) {
    registry_text += s.user + "\n";
    for (const std::string& name : s.registered_at_start) registry_text += name + "\n";
  }
  Write_File("consumables.txt",
             std::to_string(ink_at_start) + " " + std::to_string(paper_at_start));
  Write_File("registereduser.txt", registry_text);
  Write_File("waitqueue.txt", "");
  for (const Session& s : sessions) {
    for (const std::string& text : s.texts) Write_File(text, Text_Content(text));
  }
  const std::string log_path = "events.log";

  // Both at once, each read to its end by a thread of its own. The test holds the folder's
  // lock until both have started, so that their first requests wait for each other and the two
  // sessions overlap from the start. Each session is typed a line at a time, the next when the
  // program asks for it and the other session has kept up: a program then waits for its input
  // between requests, and the other gets the lock, however the machine schedules them.
  Folder_Lock_Held lock(dir.path());
  ASSERT_TRUE(lock.Locked());
  Pace pace;
  Program_Run runs[2];
  std::exception_ptr failures[2];
  std::latch started(2);
  std::vector<std::thread> threads;
  for (int p = 0; p < 2; ++p) {
    threads.emplace_back([&, p] {
      bool counted = false;
      try {
        Program_Session session(
            {.args = {"--job-log", log_path}, .dir = dir.path(), .time_limit_seconds = 60});
        session.Read_Until([](const std::string& out) { return out.starts_with(greeting); },
                           std::chrono::seconds(20));
        started.count_down();
        counted = true;
        const std::string& input = sessions[p].input;
        std::size_t asked = 1;
        for (std::size_t at = 0; at < input.size(); ++asked) {
          const std::size_t end = input.find('\n', at) + 1;
          pace.Wait_Turn(p);
          session.Type(input.substr(at, end - at));
          at = end;
          session.Read_Until(
              [&](const std::string& out) { return Count_Of(out, id_prompt) > asked; },
              std::chrono::seconds(20));
          pace.Done_One(p);
        }
        pace.Finished(p);
        session.End_Input();
        runs[p] = session.Wait();
      } catch (...) {
        failures[p] = std::current_exception();
        pace.Finished(p);
        if (!counted) started.count_down();
      }
    });
  }
  started.wait();
  lock.Release();
  for (std::thread& thread : threads) thread.join();
  for (int p = 0; p < 2; ++p) {
    if (failures[p]) std::rethrow_exception(failures[p]);
    ASSERT_FALSE(runs[p].timed_out) << "session " << p;
    EXPECT_EQ(runs[p].status, 0) << "session " << p;
    EXPECT_EQ(runs[p].err, "") << "session " << p;
  }

  // The job log, one event a line, in the order the two programs took their turns.
  const std::string log = Read_File(log_path).value_or("");
  Log_Lines lines = Parse_Log(log);
  ASSERT_EQ(lines.bad, std::vector<std::string>{}) << "lines of the job log that are no event";
  const std::vector<json> events = std::move(lines.objects);
  auto session_of = [&](const json& event) {
    const std::string id = event["id"];
    for (int p = 0; p < 2; ++p) {
      if (id == sessions[p].admin || id == sessions[p].user) return p;
    }
    ADD_FAILURE() << "an event of an unknown ID: " << event.dump();
    return 0;
  };

  // The two really ran at the same time: their turns alternate, over and over.
  int turns = 0;
  for (std::size_t i = 1; i < events.size(); ++i) {
    turns += session_of(events[i]) != session_of(events[i - 1]);
  }
  std::cout << events.size() << " events, the sessions alternate " << turns << " times\n";
  EXPECT_GE(turns, 20) << "the two sessions hardly overlapped";

  long long ink = ink_at_start, paper = paper_at_start;
  std::vector<std::string> left_waiting;  // admitted uncharged, and not started or cancelled
  std::map<std::string, int> printed;     // done, by text
  for (int p = 0; p < 2; ++p) {
    const Session& s = sessions[p];
    SCOPED_TRACE("session " + s.admin);
    std::vector<Registry_Step> registry_steps;
    std::vector<Refill_Step> refills;
    int admitted = 0, refused = 0, charged = 0, done = 0;
    for (const json& event : events) {
      if (session_of(event) != p) continue;
      const std::string kind = event["event"];
      if (kind == "add" || kind == "delete") {
        registry_steps.push_back({kind, event["user"], event["found"]});
      } else if (kind == "refill") {
        refills.push_back({event["consumable"], event["asked"]});
        EXPECT_EQ(event["added"], event["asked"]) << event.dump();
        EXPECT_EQ(event["full"], false) << event.dump();
      } else if (kind == "admitted") {
        ++admitted;
        if (event["charged"]) {
          ++charged;
          ink -= event["ink"].get<long long>();
          paper -= event["pages"].get<long long>();
        } else {
          left_waiting.push_back(event["file"]);
        }
      } else if (kind == "refused") {
        ++refused;
        const std::string reason = event["reason"];
        EXPECT_TRUE(reason == "queue_full" || reason == "no_consumables") << event.dump();
      } else if (kind == "started" || kind == "cancelled") {
        // A job that waited for a slot starts when one frees, charged then; one that the stock
        // no longer covers at the end of input is cancelled. Either leaves the waiting.
        const auto waiting = std::find(left_waiting.begin(), left_waiting.end(), event["file"]);
        ASSERT_NE(waiting, left_waiting.end()) << event.dump();
        left_waiting.erase(waiting);
        if (kind == "started") {
          ++charged;
          ink -= event["ink"].get<long long>();
          paper -= event["pages"].get<long long>();
        } else {
          EXPECT_TRUE(event["reason"].get<std::string>().starts_with("short_of_")) << event.dump();
        }
      } else if (kind == "done") {
        ++done;
        ++printed[event["file"]];
      } else {
        ADD_FAILURE() << "unexpected event " << event.dump();
      }
    }
    // Every add and delete found the registry as the session's own script left it.
    ASSERT_EQ(registry_steps.size(), s.registry_steps.size());
    for (std::size_t i = 0; i < registry_steps.size(); ++i) {
      const Registry_Step& want = s.registry_steps[i];
      const Registry_Step& got = registry_steps[i];
      EXPECT_TRUE(got.command == want.command && got.user == want.user && got.found == want.found)
          << "step " << i << ": " << want.command << " " << want.user << " should find it "
          << (want.found ? "registered" : "unregistered");
    }
    ASSERT_EQ(refills.size(), s.refills.size());
    for (std::size_t i = 0; i < refills.size(); ++i) {
      EXPECT_EQ(refills[i].consumable, s.refills[i].consumable) << "refill " << i;
      EXPECT_EQ(refills[i].amount, s.refills[i].amount) << "refill " << i;
      (refills[i].consumable == "ink" ? ink : paper) += refills[i].amount;
    }
    EXPECT_EQ(admitted + refused, s.prints);
    EXPECT_EQ(done, charged) << "every charged job prints to its end";
    std::cout << s.admin << ": " << s.prints << " prints, " << charged << " charged, "
              << admitted - charged << " never started, " << refused << " refused\n";
  }

  // The registry: both sessions' names as their scripts left them, each once.
  std::vector<std::string> expected_users;
  for (const Session& s : sessions) {
    expected_users.push_back(s.user);
    expected_users.insert(expected_users.end(), s.registered.begin(), s.registered.end());
  }
  EXPECT_EQ(Sorted(Tokens(Read_File("registereduser.txt").value_or(""))), Sorted(expected_users));

  // The stock: every refill and every charge of both.
  long long ink_now = 0, paper_now = 0;
  const std::string stock = Read_File("consumables.txt").value_or("");
  ASSERT_TRUE(Parse_Written_Stock(stock, ink_now, paper_now)) << Visible(stock);
  EXPECT_EQ(ink_now, ink) << "ink";
  EXPECT_EQ(paper_now, paper) << "paper";

  // The queue: the jobs that were never printed nor cancelled (none, once both have ended).
  EXPECT_EQ(Sorted(Tokens(Read_File("waitqueue.txt").value_or(""))), Sorted(left_waiting));

  // Each result file holds its text once for every job of it that was printed; two jobs of one
  // program may print the same text at once, byte by byte, so only the bytes are compared.
  for (const Session& s : sessions) {
    for (const std::string& text : s.texts) {
      std::string expected;
      for (int i = 0; i < printed[text]; ++i) expected += Text_Content(text);
      std::string result = Read_File("result_of_" + text).value_or("");
      std::sort(expected.begin(), expected.end());
      std::sort(result.begin(), result.end());
      EXPECT_EQ(result, expected) << "result_of_" << text;
    }
  }

  // Nothing else is left in the folder but the record of the lock's last holder: no temporary.
  std::set<std::string> known(data_file_names.begin(), data_file_names.end());
  known.insert(log_path);
  known.insert(".netprinter.lock");
  known.insert("jobs.json");
  for (const Session& s : sessions) {
    for (const std::string& text : s.texts) known.insert({text, "result_of_" + text});
  }
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(known.count(name)) << "unexpected file " << name;
  }
}

// The lock is an flock on the folder itself, as the manual says: while another holds it (here
// the test), a console's addition waits (after the banner, which only reads), and --status,
// which takes no lock, still reads.
TEST(Shared_Folder, ConsoleWaitsForTheLockStatusDoesNot) {
  Scratch_Dir dir;
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", "kim");
  Write_File("waitqueue.txt", "");
  Folder_Lock_Held lock(dir.path());
  ASSERT_TRUE(lock.Locked());

  Program_Run status =
      Run_Program({.args = {"--status"}, .dir = dir.path(), .time_limit_seconds = 10});
  EXPECT_FALSE(status.timed_out) << "--status waited for the lock";
  EXPECT_EQ(status.status, 0);
  EXPECT_TRUE(status.out.starts_with("ink:   3000 of 3000 units\n")) << status.out;

  Program_Session session(
      {.input = "chief add lee\n", .dir = dir.path(), .time_limit_seconds = 20});
  const std::string asked =
      greeting + id_prompt + file_prompt + user_prompt + Waiting_Banner(3000, 100);
  EXPECT_TRUE(session.Read_Until(
      [&](const std::string& out) { return Mask_Clock(out) == Mask_Clock(asked); },
      std::chrono::seconds(5)));
  session.Read_For(std::chrono::milliseconds(300));
  EXPECT_EQ(Mask_Clock(session.Out()), Mask_Clock(asked))
      << "the addition went on while the folder was locked";
  EXPECT_EQ(Read_File("registereduser.txt"), "kim");

  lock.Release();
  session.End_Input();
  Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Read_File("registereduser.txt"), "kim\nlee");
}

}  // namespace
