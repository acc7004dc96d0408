// The page's answer as text (Live_Status_Json_Text): the same bytes as the JSON object of the
// live snapshot written whole, whatever the folder holds, and fresh once a data file changes or
// an event is noted while the texts of the lists and the events are kept between polls.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "journal/events.h"
#include "journal/json.h"
#include "platform/clock.h"
#include "store/job_table.h"
#include "support/case_names.h"
#include "support/scratch.h"
#include "support/unit_fixture.h"
#include "views/status.h"

using namespace testing_support;

namespace {

std::chrono::steady_clock::time_point Fixed_Steady() {
  return std::chrono::steady_clock::time_point(std::chrono::hours(1000));
}

// A fixed monotonic clock too, so that two answers in a row show the same uptime.
class Live_Status : public Unit_Test {
 protected:
  void SetUp() override {
    Unit_Test::SetUp();
    platform::Set_Steady_Source(Fixed_Steady);
  }
  void TearDown() override {
    platform::Set_Steady_Source(nullptr);
    Unit_Test::TearDown();
  }
};

// The data files dated a few seconds back, as they stand between changes: the page keeps what
// it read of them.
void Date_Back(const std::vector<std::string>& files) {
  const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(5);
  for (const std::string& file : files) {
    if (std::filesystem::exists(file)) std::filesystem::last_write_time(file, past);
  }
}

const std::vector<std::string> data_files = {"consumables.txt", "registereduser.txt",
                                             "waitqueue.txt", "jobs.json"};

// Names as hostile as a file may hold: a byte that is no UTF-8, a right-to-left override, a
// quote, a backslash, a control character, Hangul.
const std::vector<std::string> hostile = {
    "b\xFF"
    "d",
    "invoice\xE2\x80\xAEtxt.exe",
    "say\"hi\"",
    "back\\slash",
    "bell\x07",
    "\xED\x95\x9C\xEA\xB8\x80.txt"};

std::string Users(int count) {
  std::string users;
  for (const std::string& name : hostile) users += name + "\n";
  for (int i = 1; i <= count; ++i) users += "user" + std::to_string(i) + "\n";
  return users;
}

void Write_Jobs() {
  Job_Table table;
  Job waiting;
  waiting.number = 1;
  waiting.id = "kim";
  waiting.file = hostile[1];
  waiting.admitted = "2026-03-05T09:00:01+01:00";
  waiting.pages = 2;
  waiting.owner = {1, 1};
  Job done = waiting;
  done.number = 2;
  done.file = "plan.txt";
  done.name = hostile[0];
  done.state = Job_State::done;
  done.pages_done = 2;
  done.ended = "2026-03-05T09:30:00+01:00";
  table.jobs = {waiting, done};
  table.next = 3;
  ASSERT_TRUE(Write_Job_Table(table).Ok());
}

struct Folder_Case {
  std::string name;
  std::function<void()> write;  // the folder's files
  bool dated_back = true;       // left alone, so that the page keeps what it reads
};

void PrintTo(const Folder_Case& c, std::ostream* os) { *os << c.name; }

class Answer_Bytes : public Live_Status, public ::testing::WithParamInterface<Folder_Case> {};

// What a server changes in the object before it answers: the printer's URI and address as the
// request reached it, and a banner to show.
void Adjust(nlohmann::json& status) {
  status["printer"]["printer_uri"] = "ipp://printer.local:8631/ipp/print";
  status["printer"]["addresses"] = {"http://printer.local:8631/"};
  status["identify"] = "Hello from \xE2\x80\xAE kim";
}

// The text made of kept pieces is the object written whole, at the first poll and at the next
// (from what was kept), with and without the server's changes.
TEST_P(Answer_Bytes, AreTheWholeObjectWritten) {
  GetParam().write();
  if (GetParam().dated_back) Date_Back(data_files);
  Note_Event({.kind = Event_Kind::refused,
              .id = hostile[2],
              .file = hostile[3],
              .reason = "file_missing"});
  Note_Event({.kind = Event_Kind::admitted, .id = "kim", .file = hostile[5], .ink = 9, .pages = 1});
  Set_Printer_Name("netprinter on \xE2\x80\xAE host");
  Set_Panel_Addresses({"http://127.0.0.1:8631/"});
  for (int poll = 0; poll < 2; ++poll) {
    EXPECT_EQ(Live_Status_Json_Text(nullptr), Json_Text(Status_Json(Read_Live_Status())))
        << "poll " << poll;
    nlohmann::json adjusted = Status_Json(Read_Live_Status());
    Adjust(adjusted);
    EXPECT_EQ(Live_Status_Json_Text(Adjust), Json_Text(adjusted)) << "poll " << poll;
  }
  Set_Printer_Name("");
  Set_Panel_Addresses({});
}

const auto in_use = [] {
  Write_File("consumables.txt", "2486 87");
  Write_File("registereduser.txt", Users(600));
  Write_File("waitqueue.txt", "report.txt\n" + hostile[1] + "\nreport.txt\n" + hostile[4] + "\n");
  Write_Jobs();
};

INSTANTIATE_TEST_SUITE_P(, Answer_Bytes,
                         ::testing::ValuesIn(std::vector<Folder_Case>{
                             {"in_use", in_use},
                             {"in_use_just_written", in_use, false},
                             {"no_users_and_a_long_queue",
                              [] {
                                Write_File("consumables.txt", "3000 100");
                                Write_File("registereduser.txt", "");
                                Write_File("waitqueue.txt", Users(700));
                              }},
                             {"registry_missing",
                              [] {
                                Write_File("consumables.txt", "3000 100");
                                Write_File("waitqueue.txt", "a.txt");
                              }},
                             {"queue_and_stock_unreadable",
                              [] {
                                Write_File("consumables.txt", "lots");
                                Write_File("registereduser.txt", Users(3));
                                std::filesystem::create_directory("waitqueue.txt");
                              }},
                             {"job_table_damaged",
                              [] {
                                Write_File("consumables.txt", "3000 100");
                                Write_File("registereduser.txt", Users(3));
                                Write_File("waitqueue.txt", "");
                                Write_File("jobs.json", "{not a table");
                              }},
                             {"empty_folder", [] {}},
                         }),
                         Case_Name());

nlohmann::json Poll() { return nlohmann::json::parse(Live_Status_Json_Text(nullptr)); }

// The queue's kept names and count go once its file changes: rewritten in place at the same
// size (its time tells), another file renamed over it with the old time, and the file removed.
TEST_F(Live_Status, KeptQueueFollowsItsFile) {
  Write_File("waitqueue.txt", "a.txt\nb.txt");
  Date_Back({"waitqueue.txt"});
  const auto past = std::filesystem::last_write_time("waitqueue.txt");
  EXPECT_EQ(Poll()["queue"], nlohmann::json({"a.txt", "b.txt"}));
  EXPECT_EQ(Poll()["queue"], nlohmann::json({"a.txt", "b.txt"}));

  Write_File("waitqueue.txt", "c.txt\nd.txt");
  EXPECT_EQ(Poll()["queue"], nlohmann::json({"c.txt", "d.txt"}));
  std::filesystem::last_write_time("waitqueue.txt", past);
  EXPECT_EQ(Poll()["queue"], nlohmann::json({"c.txt", "d.txt"}));
  EXPECT_EQ(Poll()["queue"], nlohmann::json({"c.txt", "d.txt"}));

  Write_File("new.txt", "e.txt\nf.txt\ng.txt");
  std::filesystem::last_write_time("new.txt", past);
  std::filesystem::rename("new.txt", "waitqueue.txt");
  const nlohmann::json renamed = Poll();
  EXPECT_EQ(renamed["queue"], nlohmann::json({"e.txt", "f.txt", "g.txt"}));
  EXPECT_EQ(renamed["queue_count"], 3);
  EXPECT_EQ(renamed["admissible"], 3);

  std::filesystem::remove("waitqueue.txt");
  const nlohmann::json removed = Poll();
  EXPECT_EQ(removed["queue"], nullptr);
  EXPECT_EQ(removed["queue_count"], nullptr);
}

// A job table that is not there is kept as an empty one, and the table that another process
// writes in its place shows at the next poll; so does its removal.
TEST_F(Live_Status, AJobTableThatAppearsShows) {
  Write_File("waitqueue.txt", "");
  Date_Back({"waitqueue.txt"});
  EXPECT_EQ(Poll()["finished"], nlohmann::json::array());
  EXPECT_EQ(Poll()["finished"], nlohmann::json::array());

  Write_Jobs();
  Date_Back({"jobs.json"});
  const nlohmann::json written = Poll();
  ASSERT_EQ(written["finished"].size(), 1u) << written.dump();
  EXPECT_EQ(written["finished"][0]["number"], 2);
  EXPECT_EQ(written["finished_count"], 1);
  EXPECT_EQ(Poll()["finished_count"], 1);

  std::filesystem::remove("jobs.json");
  EXPECT_EQ(Poll()["finished_count"], 0);
}

// The events' text is kept until an event is noted, or the events are forgotten.
TEST_F(Live_Status, AnEventNotedShowsAtTheNextPoll) {
  Note_Event({.kind = Event_Kind::refused, .id = "kim", .file = "a.txt", .reason = "file_missing"});
  EXPECT_EQ(Poll()["events"].size(), 1u);
  EXPECT_EQ(Poll()["events"].size(), 1u);
  Note_Event({.kind = Event_Kind::add, .id = "chief", .user = "lee"});
  const nlohmann::json noted = Poll();
  ASSERT_EQ(noted["events"].size(), 2u) << noted.dump();
  EXPECT_EQ(noted["events"][0]["event"], "add");
  EXPECT_EQ(Live_Status_Json_Text(nullptr), Json_Text(Status_Json(Read_Live_Status())));
  Forget_Events();
  EXPECT_EQ(Poll()["events"], nlohmann::json::array());
}

}  // namespace
