// The status model: the printer's overall state and alerts, and the job lists it builds from the
// job table, the wait queue and the worker slots.
#include "views/status.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/case_names.h"
#include "support/unit_fixture.h"

using namespace testing_support;

namespace {

Slot_View Printing(const std::string& file, const std::string& user, bool stopped = false) {
  Slot_View slot;
  slot.busy = true;
  slot.stopped = stopped;
  slot.file = file;
  slot.user = user;
  slot.pages_done = 1;
  slot.pages_estimated = 3;
  return slot;
}

Name_List Names(std::vector<std::string> names, std::int64_t count = -1) {
  Name_List list;
  list.count = count < 0 ? static_cast<std::int64_t>(names.size()) : count;
  list.names = std::move(names);
  return list;
}

struct State_Case {
  std::string name;
  std::optional<Stock_Pair> stock;
  bool printing = false;
  bool problem = false;
  std::string state;
  std::vector<std::string> alerts;
};

void PrintTo(const State_Case& c, std::ostream* os) { *os << c.name; }

class Status_View : public Unit_Test {};

class Printer_State : public Unit_Test, public ::testing::WithParamInterface<State_Case> {};

// Low is below a fifth of the limit (600 ink units, 20 sheets); out is nothing left, or less.
TEST_P(Printer_State, StateAndAlerts) {
  const State_Case& c = GetParam();
  Status_Snapshot status;
  status.stock = c.stock;
  status.queue = Names({});
  if (c.printing) status.slots[1] = Printing("a.txt", "kim");
  if (c.problem) status.problems.push_back({"registereduser.txt", "No such file or directory"});
  const nlohmann::json printer = Status_Json(status)["printer"];
  EXPECT_EQ(printer["state"], c.state);
  EXPECT_EQ(printer["alerts"], nlohmann::json(c.alerts));
}

INSTANTIATE_TEST_SUITE_P(
    , Printer_State,
    ::testing::ValuesIn(std::vector<State_Case>{
        {"full", Stock_Pair{3000, 100}, false, false, "ready", {}},
        {"at_a_fifth", Stock_Pair{600, 20}, false, false, "ready", {}},
        {"just_below_a_fifth",
         Stock_Pair{599, 19},
         false,
         false,
         "ready",
         {"low_paper", "low_ink"}},
        {"printing_low_ink", Stock_Pair{1, 100}, true, false, "printing", {"low_ink"}},
        {"out_of_paper", Stock_Pair{3000, 0}, false, false, "ready", {"out_of_paper"}},
        {"below_nothing",
         Stock_Pair{-500, -1},
         true,
         false,
         "printing",
         {"out_of_paper", "out_of_ink"}},
        {"stock_unreadable", std::nullopt, false, true, "ready", {"unreadable_files"}},
    }),
    Case_Name());

TEST_F(Status_View, AStoppedSlotIsNotPrinting) {
  Status_Snapshot status;
  status.stock = Stock_Pair{3000, 100};
  status.slots[0] = Printing("a.txt", "kim", true);
  EXPECT_EQ(Status_Json(status)["printer"]["state"], "ready");
}

// A process that has ended: a child made and reaped, whose identity no running process has.
platform::Process_Identity Ended_Process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {child, 1};
}

Job Table_Job(std::int64_t number, const std::string& id, const std::string& file, Job_State state,
              const platform::Process_Identity& owner) {
  Job job;
  job.number = number;
  job.id = id;
  job.file = file;
  job.result = "result_of_" + file;
  job.admitted = "2026-03-05T09:00:0" + std::to_string(number % 10) + "+01:00";
  job.ink = 10;
  job.pages = 3;
  job.state = state;
  job.owner = owner;
  if (!Is_Unfinished(state)) job.ended = "2026-03-05T09:30:00+01:00";
  return job;
}

struct Jobs_Case {
  std::string name;
  std::vector<std::string> queue;  // the wait queue's names
  std::int64_t queue_count = -1;   // how many it holds, when more than those names
  std::vector<Job> table;
  std::vector<Slot_View> slots;  // this process's slots 0 and 1
  std::string jobs;              // the "jobs" of /status.json
};

void PrintTo(const Jobs_Case& c, std::ostream* os) { *os << c.name; }

class Job_List : public Unit_Test, public ::testing::WithParamInterface<Jobs_Case> {};

Slot_View Slot_Printing(std::int64_t number, const std::string& file, std::int32_t pages_done) {
  Slot_View slot = Printing(file, "kim");
  slot.number = number;
  slot.pages_done = pages_done;
  return slot;
}

const platform::Process_Identity alive = platform::This_Process();
const platform::Process_Identity ended = Ended_Process();

// The jobs of the table that wait or print, at their places in the queue, shown as lost when
// their owner has ended; a queue entry that no job claims is lost too, without a number. Entries
// and jobs are paired by name, as often as a name stands.
TEST_P(Job_List, Jobs) {
  const Jobs_Case& c = GetParam();
  Status_Snapshot status;
  status.queue = Names(c.queue, c.queue_count);
  status.jobs = Job_Table{.next = 100, .jobs = c.table};
  for (std::size_t s = 0; s < c.slots.size(); ++s) status.slots[s] = c.slots[s];
  nlohmann::json jobs = Status_Json(status)["jobs"];
  // Each job of the table carries its charge (every job here: ink 10, not yet charged); the
  // cases give the rest.
  for (nlohmann::json& job : jobs) {
    if (job["number"].is_null() || !job.contains("user")) continue;
    const bool of_table = std::any_of(c.table.begin(), c.table.end(), [&job](const Job& row) {
      return row.number == job["number"];
    });
    if (!of_table) continue;
    EXPECT_EQ(job["ink"], 10) << job.dump();
    EXPECT_EQ(job["charged"], false) << job.dump();
    job.erase("ink");
    job.erase("charged");
  }
  EXPECT_EQ(jobs, nlohmann::json::parse(c.jobs));
}

INSTANTIATE_TEST_SUITE_P(
    , Job_List,
    ::testing::ValuesIn(std::vector<Jobs_Case>{
        {.name = "nothing", .jobs = "[]"},
        // A job that waits for a slot, one that waits for ink; the one that prints takes its
        // page count from its slot, which is ahead of the table's.
        {.name = "printing_and_waiting",
         .queue = {"a.txt", "b.txt", "c.txt"},
         .table = {Table_Job(1, "kim", "a.txt", Job_State::printing, alive),
                   Table_Job(2, "lee", "b.txt", Job_State::waiting, alive),
                   [] {
                     Job job = Table_Job(3, "sam", "c.txt", Job_State::waiting, alive);
                     job.waiting_for = "ink";
                     job.via = "ipp";
                     return job;
                   }()},
         .slots = {Slot_Printing(1, "a.txt", 2)},
         .jobs = R"([
           {"number": 1, "file": "a.txt", "position": 1, "state": "printing", "user": "kim",
            "pages_done": 2, "pages": 3, "admitted": "2026-03-05T09:00:01+01:00",
            "via": "console", "slot": 0},
           {"number": 2, "file": "b.txt", "position": 2, "state": "waiting", "user": "lee",
            "pages_done": 0, "pages": 3, "admitted": "2026-03-05T09:00:02+01:00",
            "via": "console", "waiting_for": "slot"},
           {"number": 3, "file": "c.txt", "position": 3, "state": "waiting", "user": "sam",
            "pages_done": 0, "pages": 3, "admitted": "2026-03-05T09:00:03+01:00",
            "via": "ipp", "waiting_for": "ink"}
         ])"},
        // Another process prints job 1: no slot of this one.
        {.name = "printed_by_another_process",
         .queue = {"a.txt"},
         .table = {[] {
           Job job = Table_Job(1, "kim", "a.txt", Job_State::printing, alive);
           job.pages_done = 1;
           return job;
         }()},
         .jobs = R"([{"number": 1, "file": "a.txt", "position": 1, "state": "printing",
                      "user": "kim", "pages_done": 1, "pages": 3,
                      "admitted": "2026-03-05T09:00:01+01:00", "via": "console"}])"},
        // A waiting job whose owner has ended will never start: lost, never waiting.
        {.name = "owner_ended",
         .queue = {"a.txt", "b.txt"},
         .table = {Table_Job(4, "kim", "a.txt", Job_State::printing, ended),
                   Table_Job(5, "lee", "b.txt", Job_State::waiting, ended)},
         .jobs = R"([
           {"number": 4, "file": "a.txt", "position": 1, "state": "lost", "user": "kim",
            "pages_done": 0, "pages": 3, "admitted": "2026-03-05T09:00:04+01:00",
            "via": "console", "reason": "owner_ended"},
           {"number": 5, "file": "b.txt", "position": 2, "state": "lost", "user": "lee",
            "pages_done": 0, "pages": 3, "admitted": "2026-03-05T09:00:05+01:00",
            "via": "console", "reason": "owner_ended"}
         ])"},
        // Names from an earlier run, and one whose job has ended (its record says so).
        {.name = "entries_no_job_claims",
         .queue = {"old.txt", "done.txt"},
         .table = {Table_Job(1, "kim", "done.txt", Job_State::done, alive)},
         .jobs = R"([
           {"number": null, "file": "old.txt", "position": 1, "state": "lost",
            "reason": "unclaimed"},
           {"number": null, "file": "done.txt", "position": 2, "state": "lost",
            "reason": "unclaimed"}
         ])"},
        // Three entries of one name and two jobs of it: the first entry is the one left from
        // before, the other two are the jobs, oldest first.
        {.name = "two_jobs_of_one_file",
         .queue = {"a.txt", "b.txt", "a.txt", "a.txt"},
         .table = {Table_Job(6, "kim", "a.txt", Job_State::waiting, alive),
                   Table_Job(7, "lee", "a.txt", Job_State::waiting, alive)},
         .jobs = R"([
           {"number": null, "file": "a.txt", "position": 1, "state": "lost",
            "reason": "unclaimed"},
           {"number": null, "file": "b.txt", "position": 2, "state": "lost",
            "reason": "unclaimed"},
           {"number": 6, "file": "a.txt", "position": 3, "state": "waiting", "user": "kim",
            "pages_done": 0, "pages": 3, "admitted": "2026-03-05T09:00:06+01:00",
            "via": "console", "waiting_for": "slot"},
           {"number": 7, "file": "a.txt", "position": 4, "state": "waiting", "user": "lee",
            "pages_done": 0, "pages": 3, "admitted": "2026-03-05T09:00:07+01:00",
            "via": "console", "waiting_for": "slot"}
         ])"},
        // A job whose entry is not in the queue follows the entries, without a place.
        {.name = "job_without_an_entry",
         .queue = {"a.txt"},
         .table = {Table_Job(1, "kim", "a.txt", Job_State::waiting, alive),
                   Table_Job(2, "kim", "a.txt", Job_State::waiting, alive)},
         .jobs = R"([
           {"number": 1, "file": "a.txt", "position": 1, "state": "waiting", "user": "kim",
            "pages_done": 0, "pages": 3, "admitted": "2026-03-05T09:00:01+01:00",
            "via": "console", "waiting_for": "slot"},
           {"number": 2, "file": "a.txt", "position": null, "state": "waiting", "user": "kim",
            "pages_done": 0, "pages": 3, "admitted": "2026-03-05T09:00:02+01:00",
            "via": "console", "waiting_for": "slot"}
         ])"},
        // ... unless the queue is longer than the names shown: its entry is further on.
        {.name = "queue_cut_short",
         .queue = {"a.txt"},
         .queue_count = 700,
         .table = {Table_Job(1, "kim", "a.txt", Job_State::waiting, alive),
                   Table_Job(2, "kim", "b.txt", Job_State::waiting, alive)},
         .jobs = R"([
           {"number": 1, "file": "a.txt", "position": 1, "state": "waiting", "user": "kim",
            "pages_done": 0, "pages": 3, "admitted": "2026-03-05T09:00:01+01:00",
            "via": "console", "waiting_for": "slot"}
         ])"},
        // An entry that a slot of this process prints, though the table has no job for it, is
        // that slot's job, not a lost one.
        {.name = "slot_without_a_record",
         .queue = {"a.txt", "a.txt"},
         .slots = {Slot_View{}, Slot_Printing(9, "a.txt", 1)},
         .jobs = R"([
           {"number": 9, "file": "a.txt", "position": 1, "state": "printing", "user": "kim",
            "pages_done": 1, "pages": 3, "slot": 1},
           {"number": null, "file": "a.txt", "position": 2, "state": "lost",
            "reason": "unclaimed"}
         ])"},
    }),
    Case_Name());

// A job table that cannot be read gives no lists: null, not an empty list that would say that
// nothing waits.
TEST_F(Status_View, UnreadableTableGivesNoJobLists) {
  Status_Snapshot status;
  status.queue = Names({"a.txt"});
  const nlohmann::json json = Status_Json(status);
  EXPECT_EQ(json["jobs"], nullptr);
  EXPECT_EQ(json["finished"], nullptr);
  EXPECT_EQ(Status_Text(status).find("jobs, oldest first"), std::string::npos);
}

// The jobs that ended, the one that ended last first, at most ten; a stopped slot's job is among
// them, not among the jobs.
TEST_F(Status_View, FinishedJobsNewestFirst) {
  Status_Snapshot status;
  status.queue = Names({});
  status.jobs = Job_Table{};
  const Job_State states[] = {Job_State::done, Job_State::stopped, Job_State::cancelled,
                              Job_State::unprinted, Job_State::lost};
  for (int n = 1; n <= 12; ++n) {
    Job job = Table_Job(n, "kim", "f" + std::to_string(n) + ".txt", states[n % 5], alive);
    // Job 3 ended last, in another offset (an hour later in the same instant's terms); jobs 11
    // and 12 ended at the same second: the larger number first.
    job.ended = n == 3    ? "2026-03-05T10:31:00+02:00"
                : n >= 11 ? "2026-03-05T09:20:00+01:00"
                          : "2026-03-05T09:1" + std::to_string(n % 10) + ":00+01:00";
    status.jobs->jobs.push_back(job);
  }
  status.slots[0] = Printing("f1.txt", "kim", true);
  status.slots[0].number = 1;
  const nlohmann::json json = Status_Json(status);
  EXPECT_EQ(json["jobs"], nlohmann::json::array());
  std::vector<std::int64_t> numbers;
  for (const nlohmann::json& job : json["finished"]) numbers.push_back(job["number"]);
  EXPECT_EQ(numbers, (std::vector<std::int64_t>{3, 12, 11, 9, 8, 7, 6, 5, 4, 2}));
  EXPECT_EQ(json["finished"][0], nlohmann::json::parse(R"(
    {"number": 3, "file": "f3.txt", "position": null, "state": "unprinted", "user": "kim",
     "pages_done": 0, "pages": 3, "admitted": "2026-03-05T09:00:03+01:00",
     "ended": "2026-03-05T10:31:00+02:00", "via": "console", "ink": 10, "charged": false})"));
  EXPECT_EQ(json["finished_count"], 12) << "ten of twelve are shown";
  EXPECT_EQ(json["finished"][3]["reason"], "owner_ended") << "job 9, lost";
}

// The text form: one line a job under a heading, the columns aligned by the characters a
// terminal shows (a name of several bytes a character counts once), names made visible.
TEST_F(Status_View, TextListsOneJobALineAligned) {
  Status_Snapshot status;
  status.queue = Names({"old.txt", "r\xc3\xa9sum\xc3\xa9.txt", "b\x1b[2J.txt"});
  status.jobs = Job_Table{};
  Job resume = Table_Job(7, "kim", "r\xc3\xa9sum\xc3\xa9.txt", Job_State::printing, alive);
  resume.pages = 12;
  resume.pages_done = 10;
  Job lost = Table_Job(12, "leonora", "b\x1b[2J.txt", Job_State::waiting, ended);
  Job waits = Table_Job(13, "sam", "c.txt", Job_State::waiting, alive);
  waits.waiting_for = "paper";
  Job done = Table_Job(3, "kim", "d.txt", Job_State::done, alive);
  done.pages_done = 3;
  status.jobs->jobs = {done, resume, lost, waits};
  EXPECT_EQ(Status_Text(status),
            "wait queue, oldest first: 3 names\n"
            "  1. old.txt\n"
            "  2. r\xc3\xa9sum\xc3\xa9.txt\n"
            "  3. b\\x1b[2J.txt\n"
            "the queue admits 3 more jobs\n"
            "jobs, oldest first: 4 jobs\n"
            "  job  ID       file          pages     admitted             state\n"
            "  -    -        old.txt       -         -                    lost: no job claims "
            "this queue entry\n"
            "  #7   kim      r\xc3\xa9sum\xc3\xa9.txt    10 of 12  2026-03-05 09:00:07  printing\n"
            "  #12  leonora  b\\x1b[2J.txt  0 of 3    2026-03-05 09:00:02  lost: left by a "
            "process that has ended\n"
            "  #13  sam      c.txt         0 of 3    2026-03-05 09:00:03  waiting for paper\n"
            "jobs that ended last, newest first: 1 job\n"
            "  job  ID   file   pages   ended                state\n"
            "  #3   kim  d.txt  3 of 3  2026-03-05 09:30:00  done\n");
}

// The printer's clock is written as the events write theirs, with its offset in minutes too.
TEST_F(Status_View, PrinterClockAndIdentity) {
  Status_Snapshot status;
  status.time = {.year = 2026,
                 .month = 3,
                 .day = 5,
                 .hour = 9,
                 .minute = 7,
                 .second = 3,
                 .utc_offset_minutes = -330};
  status.uptime_seconds = 42;
  status.pages_printed = 17;
  status.addresses = {"http://127.0.0.1:8631/"};
  const nlohmann::json printer = Status_Json(status)["printer"];
  EXPECT_EQ(printer["time"], "2026-03-05T09:07:03-05:30");
  EXPECT_EQ(printer["utc_offset_minutes"], -330);
  EXPECT_EQ(printer["uptime_seconds"], 42);
  EXPECT_EQ(printer["pages_printed"], 17);
  EXPECT_EQ(printer["addresses"], nlohmann::json::parse(R"(["http://127.0.0.1:8631/"])"));
  EXPECT_EQ(printer["name"], "netprinter");
  EXPECT_FALSE(printer["version"].get<std::string>().empty());
}

}  // namespace
