// The admission chain of a user's print request, from Divide_User_Input to the dispatch: what
// each outcome prints and leaves in the print table, the counters and the wait queue.

#include "admission/chain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "admission/remote.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "state/state.h"
#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/read_boundaries.h"
#include "support/unit_fixture.h"

using namespace testing_support;

namespace {

// The job's text: "hello world" wraps before its last letter; ink 10, one page.
const std::string job_text = "hello world\n";
const std::string long_name = "a_wait_queue_name_of_thirty_.txt";  // 32 characters

// A row names what differs from an admission of kim's job.txt into an empty wait queue.
struct Admission_Case {
  const char* name;
  std::string registry = "kim";
  std::optional<std::string> queue_before = "";  // nullopt: no wait-queue file
  std::string stock = "100 10";
  std::string id = "kim";
  // Expected:
  bool admitted = true;
  std::string output;  // while the console still holds the lock
  std::string current_user = "kim";
  std::vector<std::string> queue = {"job.txt"};
  std::int32_t ink_need = 10;
  std::int32_t page_need = 1;
  std::optional<std::string> queue_after = "job.txt";  // nullopt: still no wait-queue file
  // Admitted only: the wait queue and the stock once the worker has ended.
  std::string queue_at_end = "";
  std::string stock_at_end = "90 9";
};

void PrintTo(const Admission_Case& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> stale_queue = {"stale.txt"};

std::vector<Admission_Case> Admission_Cases() {
  const std::string five = "a.txt\nb.txt\nc.txt\nd.txt\ne.txt";
  const std::string admitted =
      Welcome("kim") + Need(10, 1) + Printing_Banner(100, 10, "kim", 10, 1);
  const std::string not_registered =
      testing_support::Refusal("Not registered User") + Waiting_Banner(100, 10);
  const std::string queue_full =
      Welcome("kim") + testing_support::Refusal("Wait queue is full") + Waiting_Banner(100, 10);
  const std::string hand_edited = "a.txt b.txt\n\nc.txt\td.txt\ne.txt f.txt g.txt h.txt\n";
  const Name_File across = Name_Across_A_Read();
  const Name_File longer = Name_Longer_Than_A_Read();
  const std::string& name_200k = Name_Of_200_KiB();
  const Name_File longest = Longest_Name_Across_A_Read();
  const std::string longest_id = name_200k.substr(0, list_longest_name);
  return {
      // Refused by the registry: the user, the queue as read and the needs stay those of the
      // request before.
      {.name = "UnregisteredUser",
       .registry = "kim\nlee",
       .queue_before = "a.txt",
       .id = "park",
       .admitted = false,
       .output = not_registered,
       .current_user = "previous",
       .queue = stale_queue,
       .ink_need = 0,
       .page_need = 0,
       .queue_after = "a.txt"},
      {.name = "LetterCaseMatters",
       .id = "Kim",
       .admitted = false,
       .output = not_registered,
       .current_user = "previous",
       .queue = stale_queue,
       .ink_need = 0,
       .page_need = 0,
       .queue_after = ""},
      {.name = "EmptyRegistry",
       .registry = "",
       .queue_before = std::nullopt,
       .admitted = false,
       .output = not_registered,
       .current_user = "previous",
       .queue = stale_queue,
       .ink_need = 0,
       .page_need = 0,
       .queue_after = std::nullopt},  // the capacity check never ran
      {.name = "AdmittedIntoAnEmptyQueue", .registry = "lee kim", .output = admitted},
      {.name = "ListedTwiceWelcomedTwiceAdmittedOnce",
       .registry = "kim\nlee\nkim",
       .queue_before = "a.txt",
       .output = Welcome("kim") + admitted,
       .queue = {"a.txt", "job.txt"},
       .queue_after = "a.txt\njob.txt",
       .queue_at_end = "a.txt"},
      {.name = "MissingQueueCreatedThenAdmitted", .queue_before = std::nullopt, .output = admitted},
      {.name = "QueueCreatedEvenWhenTheStockRefuses",
       .queue_before = std::nullopt,
       .stock = "9 10",
       .admitted = false,
       .output = Welcome("kim") + Need(10, 1) + testing_support::Refusal("No Consumables") +
                 Waiting_Banner(9, 10),
       .queue = {},
       .queue_after = ""},
      {.name = "FiveNamesAdmittedToSix",
       .queue_before = five,
       .output = admitted,
       .queue = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "job.txt"},
       .queue_after = five + "\njob.txt",
       .queue_at_end = five},
      {.name = "SixNamesRefusedWithoutANeedLine",
       .queue_before = five + "\nf.txt",
       .admitted = false,
       .output = queue_full,
       .queue = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"},
       .ink_need = 0,
       .page_need = 0,
       .queue_after = five + "\nf.txt"},
      {.name = "HandEditedQueueOfEightRefusedAtSix",
       .queue_before = hand_edited,
       .admitted = false,
       .output = queue_full,
       .queue = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"},  // read up to the sixth
       .ink_need = 0,
       .page_need = 0,
       .queue_after = hand_edited},
      {.name = "LongNamesLooseSpacingWrittenBack",
       .queue_before = "  " + long_name + " \n\n\tb.txt \n",
       .output = admitted,
       .queue = {long_name, "b.txt", "job.txt"},
       .queue_after = long_name + "\nb.txt\njob.txt",
       .queue_at_end = long_name + "\nb.txt"},
      {.name = "SameFileAlreadyQueuedAdmittedAgain",
       .queue_before = "job.txt",
       .output = admitted,
       .queue = {"job.txt", "job.txt"},
       .queue_after = "job.txt\njob.txt",
       .queue_at_end = "job.txt"},
      {.name = "StockEqualToTheNeedsAdmitted",
       .stock = "10 1",
       .output = Welcome("kim") + Need(10, 1) + Printing_Banner(10, 1, "kim", 10, 1),
       .stock_at_end = "0 0"},
      {.name = "InkOneShortRefused",
       .queue_before = "a.txt",
       .stock = "9 1",
       .admitted = false,
       .output = Welcome("kim") + Need(10, 1) + testing_support::Refusal("No Consumables") +
                 Waiting_Banner(9, 1),
       .queue = {"a.txt"},
       .queue_after = "a.txt"},
      {.name = "PaperOneShortRefused",
       .queue_before = "a.txt",
       .stock = "10 0",
       .admitted = false,
       .output = Welcome("kim") + Need(10, 1) + testing_support::Refusal("No Consumables") +
                 Waiting_Banner(10, 0),
       .queue = {"a.txt"},
       .queue_after = "a.txt"},

      // The registry is scanned 64 KiB at a time: an ID matches a name wherever the reads cut it,
      // and never a part of one.
      {.name = "IdAcrossAReadWelcomed",
       .registry = across.text,
       .id = "kimberly",
       .output = Welcome("kimberly") + Need(10, 1) + Printing_Banner(100, 10, "kimberly", 10, 1),
       .current_user = "kimberly"},
      {.name = "PartOfANameAcrossAReadIsNoId",
       .registry = across.text,
       .id = "kim",
       .admitted = false,
       .output = not_registered,
       .current_user = "previous",
       .queue = stale_queue,
       .ink_need = 0,
       .page_need = 0,
       .queue_after = ""},
      {.name = "LongestIdWelcomedWhole",
       .registry = longest.text,
       .id = longest_id,
       .output = Welcome(longest_id) + Need(10, 1) + Printing_Banner(100, 10, longest_id, 10, 1),
       .current_user = longest_id},
      // An entry longer than a name can be is no registered name, even typed whole.
      {.name = "IdOf200KiBIsNoName",
       .registry = longer.text,
       .id = name_200k,
       .admitted = false,
       .output = not_registered,
       .current_user = "previous",
       .queue = stale_queue,
       .ink_need = 0,
       .page_need = 0,
       .queue_after = ""},
      {.name = "First64KiBOfANameIsNoId",
       .registry = longer.text,
       .id = name_200k.substr(0, list_read_size),
       .admitted = false,
       .output = not_registered,
       .current_user = "previous",
       .queue = stale_queue,
       .ink_need = 0,
       .page_need = 0,
       .queue_after = ""},
  };
}

class Admission : public Unit_Test, public ::testing::WithParamInterface<Admission_Case> {
 protected:
  void SetUp() override {
    Unit_Test::SetUp();
    Fake_Clock::step = 100000;  // a worker that paces at all finishes at once
  }
};

TEST_P(Admission, Outcome) {
  const Admission_Case& c = GetParam();
  Write_File("registereduser.txt", c.registry);
  if (c.queue_before) Write_File("waitqueue.txt", *c.queue_before);
  Write_File("consumables.txt", c.stock);
  Write_File("job.txt", job_text);
  pt.current_file = "old.txt";
  pt.current_user = "previous";
  pt.queue = stale_queue;

  {
    // As the console does: the whole chain runs inside one hold of the state lock, so a worker
    // that it starts cannot settle before the checks below.
    std::lock_guard<std::mutex> hold(state_lock);
    Divide_User_Input(c.id, "job.txt");
    EXPECT_EQ(Visible(Mask_Clock(Take_Output())), Visible(c.output));
    EXPECT_EQ(pt.current_file, "job.txt");
    EXPECT_EQ(pt.current_user, c.current_user);
    EXPECT_EQ(pt.queue, c.queue);
    EXPECT_EQ(current_ink_info.load(), c.ink_need);
    EXPECT_EQ(current_page_info.load(), c.page_need);
    EXPECT_EQ(Read_File("waitqueue.txt"), c.queue_after);
    EXPECT_EQ(current_print.load(), c.admitted ? 1 : 0);
    if (!c.admitted) {
      EXPECT_EQ(Read_File("consumables.txt"), c.stock);
    }
  }

  platform::Wait_For_Threads();
  if (c.admitted) {
    EXPECT_EQ(Read_File("result_of_job.txt"), "hello worl\nd\n");
    EXPECT_EQ(Read_File("waitqueue.txt"), c.queue_at_end);
    EXPECT_EQ(Read_File("consumables.txt"), c.stock_at_end);
    int ink = 0, paper = 0;
    ASSERT_EQ(std::sscanf(c.stock_at_end.c_str(), "%d %d", &ink, &paper), 2);
    EXPECT_EQ(Visible(Mask_Clock(Take_Output())),
              Visible(Done_Banner(ink, paper, c.current_user, 10, 1)));
    EXPECT_EQ(current_print.load(), 0);
  } else {
    EXPECT_FALSE(File_Exists("result_of_job.txt"));
    EXPECT_EQ(Take_Output(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(, Admission, ::testing::ValuesIn(Admission_Cases()), Case_Name());

// A network client's admission runs by the same rules and comes to a verdict of its own, with
// the lines a console would show, but it leaves the console's records as the console's last
// request left them: the banners and the page workers read those.
struct Network_Case {
  const char* name;
  std::string registry = "kim\nlee";
  std::string queue = "";
  std::string stock = "100 10";
  std::string id = "lee";
  ::Refusal refusal = ::Refusal::none;
  std::vector<Console_Line::Kind> lines;
  std::string queue_after = "job.txt";
  std::int32_t ink = 10;  // the need, once laid out
  std::int32_t pages = 1;
};

void PrintTo(const Network_Case& c, std::ostream* os) { *os << c.name; }

using Kind = Console_Line::Kind;
const std::vector<Network_Case> network_cases = {
    {.name = "Admitted", .lines = {Kind::welcome, Kind::need, Kind::printing}},
    {.name = "Unregistered",
     .id = "park",
     .refusal = ::Refusal::unregistered,
     .lines = {Kind::refusal},
     .queue_after = "",
     .ink = 0,
     .pages = 0},
    {.name = "QueueFull",
     .queue = "a\nb\nc\nd\ne\nf",
     .refusal = ::Refusal::queue_full,
     .lines = {Kind::welcome, Kind::refusal},
     .queue_after = "a\nb\nc\nd\ne\nf",
     .ink = 0,
     .pages = 0},
    {.name = "ShortOfInk",
     .stock = "9 10",
     .refusal = ::Refusal::short_of_ink,
     .lines = {Kind::welcome, Kind::need, Kind::refusal},
     .queue_after = ""},
    {.name = "ShortOfPaper",
     .stock = "10 0",
     .refusal = ::Refusal::short_of_paper,
     .lines = {Kind::welcome, Kind::need, Kind::refusal},
     .queue_after = ""},
};

class Network_Admission : public Unit_Test, public ::testing::WithParamInterface<Network_Case> {
 protected:
  void SetUp() override {
    Unit_Test::SetUp();
    Fake_Clock::step = 100000;  // a worker that paces at all finishes at once
  }
};

TEST_P(Network_Admission, LeavesTheConsolesRecordsAlone) {
  const Network_Case& c = GetParam();
  Write_File("registereduser.txt", c.registry);
  Write_File("waitqueue.txt", c.queue);
  Write_File("consumables.txt", c.stock);
  Write_File("job.txt", job_text);
  pt.current_file = "old.txt";
  pt.current_user = "previous";
  pt.current_length = 7;
  pt.queue = stale_queue;
  current_ink_info = 3;
  current_page_info = 2;

  const Verdict verdict = Admit_Remote_Job(c.id, "job.txt");
  EXPECT_EQ(verdict.refusal, c.refusal);
  EXPECT_EQ(verdict.job != 0, c.refusal == ::Refusal::none);
  EXPECT_EQ(verdict.ink, c.ink);
  EXPECT_EQ(verdict.pages, c.pages);
  std::vector<Kind> kinds;
  for (const Console_Line& line : verdict.lines) kinds.push_back(line.kind);
  EXPECT_EQ(kinds, c.lines);
  EXPECT_EQ(Read_File("waitqueue.txt"), c.queue_after);
  platform::Wait_For_Threads();

  EXPECT_EQ(Take_Output(), "") << "a network client's job shows nothing on the console";
  EXPECT_EQ(pt.current_file, "old.txt");
  EXPECT_EQ(pt.current_user, "previous");
  EXPECT_EQ(pt.current_length, 7);
  // (A job's end reads the wait queue into the print table, as every dequeue does.)
  if (c.refusal != ::Refusal::none) {
    EXPECT_EQ(pt.queue, stale_queue);
  }
  EXPECT_EQ(current_ink_info.load(), 3);
  EXPECT_EQ(current_page_info.load(), 2);
}

INSTANTIATE_TEST_SUITE_P(, Network_Admission, ::testing::ValuesIn(network_cases), Case_Name());

// The ends of the chain that end the process: a data file or the text gone.
class Admission_DeathTest : public Unit_Test {
 protected:
  void SetUp() override {
    Unit_Test::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Write_File("registereduser.txt", "kim");
    Write_File("waitqueue.txt", "");
    Write_File("consumables.txt", "100 10");
    Write_File("job.txt", job_text);
  }
};

TEST_F(Admission_DeathTest, MissingRegistryEndsTheProcess) {
  std::remove("registereduser.txt");
  EXPECT_EXIT(Divide_User_Input("kim", "job.txt"), ::testing::ExitedWithCode(1),
              "^Registered File Dismiss\\.\\.\\.\\.\\.\n$");
}

TEST_F(Admission_DeathTest, MissingStockEndsTheProcess) {
  std::remove("consumables.txt");
  EXPECT_EXIT(Divide_User_Input("kim", "job.txt"), ::testing::ExitedWithCode(1),
              "^Cannot open input file\\.\\.\\.\\.\n$");
}

TEST_F(Admission_DeathTest, GoneTextEndsTheProcess) {
  std::remove("job.txt");
  EXPECT_EXIT(Divide_User_Input("kim", "job.txt"), ::testing::ExitedWithCode(1),
              "^your file is delete or move during program\n$");
}

// Another file renamed over the text after the request's checks accepted it is a text moved
// away: the estimate never counts it, and nothing is charged or queued.
TEST_F(Admission_DeathTest, TextReplacedAfterItsChecksEndsTheProcess) {
  auto checked = std::make_shared<platform::Reader>();
  ASSERT_TRUE(platform::Open_Text_To_Print(*checked, "job.txt").Ok());
  pt.current_checked = checked;
  Write_File("other.txt", "someone else's\n");
  ASSERT_EQ(std::rename("other.txt", "job.txt"), 0);
  EXPECT_EXIT(Divide_User_Input("kim", "job.txt"), ::testing::ExitedWithCode(1),
              "^your file is delete or move during program\n$");
  pt.current_checked.reset();
}

}  // namespace
