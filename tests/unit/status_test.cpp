// The status page's model: the printer's overall state and alerts, and the job list it builds
// from the wait queue and the worker slots.
#include "views/status.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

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

// Each slot's job is the first queue entry of its name that no other slot took; the rest are
// queued, never "waiting"; a slot's job whose name is not among those shown comes last.
TEST_F(Status_View, JobsPairQueueEntriesWithSlots) {
  Status_Snapshot status;
  status.queue = Names({"old.txt", "a.txt", "a.txt", "b.txt"}, 9);
  status.slots[0] = Printing("a.txt", "kim");
  status.slots[1] = Printing("a.txt", "lee", true);
  const nlohmann::json json = Status_Json(status);
  EXPECT_EQ(json["jobs"], nlohmann::json::parse(R"([
    {"position": 1, "file": "old.txt", "state": "queued"},
    {"position": 2, "file": "a.txt", "state": "printing", "slot": 0, "user": "kim",
     "pages_done": 1, "pages": 3},
    {"position": 3, "file": "a.txt", "state": "stopped", "slot": 1, "user": "lee",
     "pages_done": 1, "pages": 3},
    {"position": 4, "file": "b.txt", "state": "queued"}
  ])"));
  EXPECT_EQ(json["queue_count"], 9);
  EXPECT_EQ(json["admissible"], 0);

  status.queue = Names({"other.txt"});
  status.slots[1] = Slot_View{};
  EXPECT_EQ(Status_Json(status)["jobs"], nlohmann::json::parse(R"([
    {"position": 1, "file": "other.txt", "state": "queued"},
    {"position": null, "file": "a.txt", "state": "printing", "slot": 0, "user": "kim",
     "pages_done": 1, "pages": 3}
  ])"));

  status.queue.reset();
  const nlohmann::json unreadable = Status_Json(status);
  EXPECT_EQ(unreadable["queue"], nullptr);
  EXPECT_EQ(unreadable["queue_count"], nullptr);
  EXPECT_EQ(unreadable["admissible"], nullptr);
  EXPECT_EQ(unreadable["jobs"].size(), 1u);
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
