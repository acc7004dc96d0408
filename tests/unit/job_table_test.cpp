// The job table's file: every field comes back as it was written, names byte for byte whatever
// their encoding; the ended jobs are capped to the newest; a file that is not a job table is a
// failure that says so, and a missing one is an empty table. A charge cut short is settled by the
// stock, and a record this process owes is written at its next hold of the folder lock.
#include "store/job_table.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "state/limits.h"
#include "store/data_hold.h"
#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/scratch.h"
#include "support/unit_fixture.h"

using namespace testing_support;

namespace {

class Job_Table_File : public Unit_Test {};

struct Name_Case {
  std::string name;
  std::string bytes;
};

void PrintTo(const Name_Case& c, std::ostream* os) { *os << c.name; }

class Job_Table_Names : public Unit_Test, public ::testing::WithParamInterface<Name_Case> {};

// A name that JSON could not hold as a string (not UTF-8, or an overlong or surrogate form) is
// kept as its bytes; every other is a string. Either comes back whole.
TEST_P(Job_Table_Names, ComeBackByteForByte) {
  const std::string& name = GetParam().bytes;
  Job_Table table;
  table.next = 8;
  table.jobs.push_back({.number = 7,
                        .id = name,
                        .file = name + ".txt",
                        .name = name,
                        .result = "result_of_" + name + ".txt",
                        .admitted = "2026-12-25T09:00:00+01:00",
                        .ink = 81,
                        .pages = 1,
                        .pages_done = 1,
                        .state = Job_State::printing,
                        .owner = {.pid = 4711, .start = 99},
                        .cancel_requested = true,
                        .waiting_for = "",
                        .via = "ipp"});
  ASSERT_TRUE(Write_Job_Table(table).Ok());
  Job_Table read;
  ASSERT_TRUE(Read_Job_Table(read).Ok()) << Read_File("jobs.json").value_or("");
  ASSERT_EQ(read.jobs.size(), 1u);
  const Job& job = read.jobs[0];
  EXPECT_EQ(read.next, 8);
  EXPECT_EQ(job.id, name);
  EXPECT_EQ(job.file, name + ".txt");
  EXPECT_EQ(job.name, name);
  EXPECT_EQ(job.result, "result_of_" + name + ".txt");
  EXPECT_EQ(job.admitted, "2026-12-25T09:00:00+01:00");
  EXPECT_EQ(job.ink, 81);
  EXPECT_EQ(job.pages_done, 1);
  EXPECT_EQ(job.state, Job_State::printing);
  EXPECT_EQ(job.owner, (platform::Process_Identity{.pid = 4711, .start = 99}));
  EXPECT_TRUE(job.cancel_requested);
  EXPECT_EQ(job.via, "ipp");
}

INSTANTIATE_TEST_SUITE_P(
    , Job_Table_Names,
    ::testing::Values(Name_Case{"ascii", "kim"}, Name_Case{"utf8", "j\xc3\xbcrgen"},
                      Name_Case{"quotes_and_backslash", "a\"b\\c"},
                      Name_Case{"latin1_byte", "caf\xe9"}, Name_Case{"lone_continuation", "\x80x"},
                      Name_Case{"overlong_slash", "\xc0\xaf"},
                      Name_Case{"surrogate", "\xed\xa0\x80"},
                      Name_Case{"past_u10ffff", "\xf4\x90\x80\x80"},
                      Name_Case{"cut_sequence", "ok\xe2\x82"}, Name_Case{"empty", ""},
                      // The result's name, the longest of the three, as long as a name may be.
                      Name_Case{"longest", std::string(longest_name - 14, 'n')},
                      Name_Case{"longest_not_utf8", std::string(longest_name - 14, '\xe9')}),
    Case_Name());

// Every state's name reads back as that state.
TEST_F(Job_Table_File, EveryStateHasItsName) {
  for (const Job_State state :
       {Job_State::waiting, Job_State::printing, Job_State::done, Job_State::stopped,
        Job_State::cancelled, Job_State::unprinted, Job_State::lost}) {
    EXPECT_EQ(Job_State_Named(Job_State_Name(state)), state) << Job_State_Name(state);
  }
  EXPECT_EQ(Job_State_Named("queued"), std::nullopt);
}

// The jobs that wait or print are all kept; of those that ended only the newest, in order.
TEST_F(Job_Table_File, KeepsTheUnfinishedAndTheNewestThatEnded) {
  Job_Table table;
  const std::size_t ended = finished_jobs_kept + 5;
  for (std::size_t at = 0; at < ended + 2; ++at) {
    const bool unfinished = at == 1 || at == ended;
    table.jobs.push_back({.number = static_cast<std::int64_t>(at + 1),
                          .state = unfinished ? Job_State::waiting : Job_State::done});
  }
  table.next = static_cast<std::int64_t>(table.jobs.size() + 1);
  ASSERT_TRUE(Write_Job_Table(table).Ok());
  Job_Table read;
  ASSERT_TRUE(Read_Job_Table(read).Ok());
  std::vector<std::int64_t> numbers;
  for (const Job& job : read.jobs) numbers.push_back(job.number);
  std::vector<std::int64_t> expected = {2};  // the unfinished job among the oldest
  for (std::size_t at = ended + 2 - finished_jobs_kept - 1; at < ended + 2; ++at) {
    expected.push_back(static_cast<std::int64_t>(at + 1));
  }
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(read.next, table.next);
}

TEST_F(Job_Table_File, MissingIsEmptyAndGarbageIsNamed) {
  Job_Table table;
  ASSERT_TRUE(Read_Job_Table(table).Ok());
  EXPECT_TRUE(table.jobs.empty());
  EXPECT_EQ(table.next, 1);
  for (const char* garbage :
       {"", "{", "[]", R"({"next": 1})", R"({"next": 1, "jobs": [{"number": 1}]})",
        R"({"next": 1, "jobs": [{"number": 1, "id": "k", "file": "f", "result": "r",
            "admitted": "", "ink": 1, "pages": 1, "state": "queued",
            "owner": {"pid": 1, "start": 1}}]})"}) {
    Write_File("jobs.json", garbage);
    const platform::Status read = Read_Job_Table(table);
    EXPECT_EQ(read.Reason(), "not a job table") << garbage;
    EXPECT_TRUE(table.jobs.empty());
  }
}

// A table with a name longer than any name the program writes, or a file far larger than a
// table, is no job table of its own: it is refused with the reason, and a file of 512 MiB (sparse)
// is not read into memory.
TEST_F(Job_Table_File, OverlongNameOrHugeFileIsNoTable) {
  const auto table_with_id = [](const std::string& id_json) {
    return R"({"next": 2, "jobs": [{"number": 1, "id": )" + id_json +
           R"(, "file": "f", "result": "r", "admitted": "", "ink": 1, "pages": 1,
               "state": "waiting", "owner": {"pid": 1, "start": 1}}]})";
  };
  const std::string name_reason = "not a job table: a name in it is longer than 4096 bytes";
  Job_Table table;
  Write_File("jobs.json", table_with_id("\"" + std::string(longest_name, 'k') + "\""));
  ASSERT_TRUE(Read_Job_Table(table).Ok());
  EXPECT_EQ(table.jobs.size(), 1u);
  for (const std::string& id :
       {"\"" + std::string(longest_name + 1, 'k') + "\"",
        R"({"hex": ")" + Repeat("e9", static_cast<int>(longest_name) + 1) + R"("})"}) {
    Write_File("jobs.json", table_with_id(id));
    EXPECT_EQ(Read_Job_Table(table).Reason(), name_reason) << id.substr(0, 20);
    EXPECT_TRUE(table.jobs.empty());
  }

  Write_File("jobs.json", "");
  ASSERT_EQ(::truncate("jobs.json", off_t{512} << 20), 0);
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  const platform::Status read = Read_Job_Table(table);
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(read.Reason(), "not a job table: it is larger than 16 MiB");
  EXPECT_TRUE(table.jobs.empty());
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "KiB more at the peak";
}

// Whether a job is charged, and the stock a charge is being taken from, come back as written; a
// table written before charges were recorded counts every job that left the wait as charged.
TEST_F(Job_Table_File, ChargesComeBack) {
  Job_Table table;
  table.jobs.push_back({.number = 1, .state = Job_State::printing, .charged = true});
  table.jobs.push_back({.number = 2,
                        .state = Job_State::printing,
                        .charging_from = Stock_Pair{.ink = 2990, .paper = 99}});
  table.jobs.push_back({.number = 3, .state = Job_State::waiting});
  ASSERT_TRUE(Write_Job_Table(table).Ok());
  Job_Table read;
  ASSERT_TRUE(Read_Job_Table(read).Ok());
  ASSERT_EQ(read.jobs.size(), 3u);
  EXPECT_TRUE(read.jobs[0].charged);
  EXPECT_FALSE(read.jobs[0].charging_from.has_value());
  EXPECT_FALSE(read.jobs[1].charged);
  ASSERT_TRUE(read.jobs[1].charging_from.has_value());
  EXPECT_EQ(read.jobs[1].charging_from->ink, 2990);
  EXPECT_EQ(read.jobs[1].charging_from->paper, 99);
  EXPECT_FALSE(read.jobs[2].charged);

  const std::string job = R"("id": "k", "file": "f", "result": "r", "admitted": "", "ink": 1,
      "pages": 1, "owner": {"pid": 1, "start": 1})";
  Write_File("jobs.json", R"({"next": 4, "jobs": [{"number": 1, "state": "done", )" + job +
                              R"(}, {"number": 2, "state": "waiting", )" + job + "}]}");
  ASSERT_TRUE(Read_Job_Table(read).Ok());
  ASSERT_EQ(read.jobs.size(), 2u);
  EXPECT_TRUE(read.jobs[0].charged);
  EXPECT_FALSE(read.jobs[1].charged);
  // Nor did jobs have names then.
  EXPECT_EQ(read.jobs[0].name, "");
}

struct Charge_Case {
  std::string name;
  std::string stock;  // consumables.txt when the charge is settled
  bool charged;
};

void PrintTo(const Charge_Case& c, std::ostream* os) { *os << c.name; }

class Charge_Cut_Short : public Unit_Test, public ::testing::WithParamInterface<Charge_Case> {};

// A job left charging from "3000 100" is charged when the stock has moved on from there, and
// uncharged when it has not; either way it is charging no more.
TEST_P(Charge_Cut_Short, SettledByTheStock) {
  Job_Table table;
  table.jobs.push_back({.number = 1,
                        .ink = 10,
                        .pages = 1,
                        .state = Job_State::printing,
                        .charging_from = Stock_Pair{.ink = 3000, .paper = 100}});
  table.jobs.push_back({.number = 2, .state = Job_State::done, .charged = true});
  Write_File("consumables.txt", GetParam().stock);
  ASSERT_TRUE(Settle_Interrupted_Charges(table));
  EXPECT_EQ(table.jobs[0].charged, GetParam().charged);
  EXPECT_FALSE(table.jobs[0].charging_from.has_value());
  EXPECT_TRUE(table.jobs[1].charged);
  EXPECT_FALSE(Settle_Interrupted_Charges(table)) << "nothing is left to settle";
}

INSTANTIATE_TEST_SUITE_P(, Charge_Cut_Short,
                         ::testing::Values(Charge_Case{"stock_as_it_was", "3000 100", false},
                                           Charge_Case{"stock_charged", "2990 99", true},
                                           Charge_Case{"stock_changed_by_ink", "2990 100", true}),
                         Case_Name());

// A stock that cannot be read settles nothing: the charge waits for a hold that can tell.
TEST_F(Job_Table_File, ChargeCutShortWaitsForAReadableStock) {
  Job_Table table;
  table.jobs.push_back({.number = 1,
                        .state = Job_State::printing,
                        .charging_from = Stock_Pair{.ink = 3000, .paper = 100}});
  EXPECT_FALSE(Settle_Interrupted_Charges(table));
  Write_File("consumables.txt", "lots");
  EXPECT_FALSE(Settle_Interrupted_Charges(table));
  EXPECT_TRUE(table.jobs[0].charging_from.has_value());
}

// A hold of the folder lock settles the table before anything else: a charge cut short, and
// the records this process owes, in order; a table that cannot be read keeps them owed.
TEST_F(Job_Table_File, AHoldWritesWhatIsOwed) {
  Write_File("consumables.txt", "2990 99");
  Job_Table table;
  table.next = 3;
  table.jobs.push_back({.number = 1,
                        .ink = 10,
                        .pages = 1,
                        .state = Job_State::printing,
                        .charging_from = Stock_Pair{.ink = 3000, .paper = 100}});
  table.jobs.push_back({.number = 2, .state = Job_State::printing, .charged = true});
  ASSERT_TRUE(Write_Job_Table(table).Ok());
  const std::string good = Read_File("jobs.json").value();
  Write_File("jobs.json", "garbage{");
  Owe_Job_Record(2, [](Job& job) { job.pages_done = 4; });
  Owe_Job_Record(2, [](Job& job) { job.state = Job_State::done; });
  Owe_Job_Record(7, [](Job& job) { job.state = Job_State::done; });  // not in the table
  { const Data_Hold hold("testing"); }
  EXPECT_EQ(Read_File("jobs.json"), "garbage{");
  EXPECT_TRUE(Owes_Job_Records());

  Write_File("jobs.json", good);
  { const Data_Hold hold("testing"); }
  EXPECT_FALSE(Owes_Job_Records());
  Job_Table read;
  ASSERT_TRUE(Read_Job_Table(read).Ok());
  ASSERT_EQ(read.jobs.size(), 2u);
  EXPECT_TRUE(read.jobs[0].charged);
  EXPECT_FALSE(read.jobs[0].charging_from.has_value());
  EXPECT_EQ(read.jobs[1].state, Job_State::done);
  EXPECT_EQ(read.jobs[1].pages_done, 4);
}

}  // namespace

// When a job began to print is kept as a field of its own, written only once it is known: a
// table of older days (without it) reads as not known, and a job that waits is written as
// before, without it.
TEST_F(Job_Table_File, StartComesBackAndIsWrittenOnceKnown) {
  Job_Table table;
  table.jobs.push_back(
      {.number = 1, .started = "2026-03-05T09:00:01+01:00", .state = Job_State::printing});
  table.jobs.push_back({.number = 2, .state = Job_State::waiting});
  ASSERT_TRUE(Write_Job_Table(table).Ok());
  const std::string written = Read_File("jobs.json").value_or("");
  EXPECT_EQ(Count_Of(written, "\"started\""), 1u) << written;
  Job_Table read;
  ASSERT_TRUE(Read_Job_Table(read).Ok());
  ASSERT_EQ(read.jobs.size(), 2u);
  EXPECT_EQ(read.jobs[0].started, "2026-03-05T09:00:01+01:00");
  EXPECT_EQ(read.jobs[1].started, "");

  Write_File("jobs.json", R"({"next": 2, "jobs": [{"number": 1, "state": "printing", "id": "k",
      "file": "f", "result": "r", "admitted": "", "ink": 1, "pages": 1,
      "owner": {"pid": 1, "start": 1}}]})");
  ASSERT_TRUE(Read_Job_Table(read).Ok());
  ASSERT_EQ(read.jobs.size(), 1u);
  EXPECT_EQ(read.jobs[0].started, "");
}
