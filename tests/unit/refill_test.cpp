// The ink and paper refills: the limit case or the ordinary one, the paced steps (counted through
// the fake pause), the stock written back in one piece and the report that closes each refill.
#include "store/refill.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/request_loop.h"
#include "platform/clock.h"
#include "platform/console_io.h"
#include "state/state.h"
#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/scratch.h"
#include "support/unit_fixture.h"

using namespace testing_support;

namespace {

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// The report of a refill with the given code ('C' or 'G'), the stock it shows and the registry
// "kim" that every test here uses.
std::string Report(char code, std::int64_t ink, std::int64_t paper) {
  return Admin_Report(code == 'C' ? "Consumables already Full(Limit)" : "", ink, paper, {"kim"});
}

std::string Stock(std::int64_t ink, std::int64_t paper) {
  return std::to_string(ink) + " " + std::to_string(paper);
}

enum class Refill { ink, paper };

struct Refill_Case {
  const char* name;
  std::int64_t ink_before, paper_before;
  Refill refill;
  std::int32_t amount;
  int pauses;
  std::int64_t ink_after, paper_after;
  char code;  // 'C': the limit case, with its error block; 'G': the ordinary case
};

std::ostream& operator<<(std::ostream& os, const Refill_Case& c) { return os << c.name; }

// The worked examples first, then the edges: negative amounts, stocks above the limit edited by
// hand, exact sums at the ends of the 32-bit range. In every row the value that is not refilled
// has an odd value of its own, so a refill that touched it would show.
const std::vector<Refill_Case> refill_cases = {
    {"ink_600_plus_250_ordinary", 600, 77, Refill::ink, 250, 2, 850, 77, 'G'},
    {"ink_1000_plus_3000_limit", 1000, 77, Refill::ink, 3000, 20, 3000, 77, 'C'},
    {"ink_2999_plus_1_reaches_limit", 2999, 77, Refill::ink, 1, 0, 3000, 77, 'C'},
    {"ink_3000_plus_0_limit", 3000, 77, Refill::ink, 0, 0, 3000, 77, 'C'},
    {"ink_1000_minus_300", 1000, 77, Refill::ink, -300, 0, 700, 77, 'G'},
    {"paper_40_plus_25_ordinary", 1234, 40, Refill::paper, 25, 2, 1234, 65, 'G'},
    {"paper_90_plus_10_reaches_100_ordinary", 1234, 90, Refill::paper, 10, 1, 1234, 100, 'G'},
    {"paper_95_plus_10_limit", 1234, 95, Refill::paper, 10, 1, 1234, 100, 'C'},
    {"paper_100_plus_1_limit_pauses_once", 1234, 100, Refill::paper, 1, 1, 1234, 100, 'C'},
    {"paper_30_plus_80_limit", 1234, 30, Refill::paper, 80, 8, 1234, 100, 'C'},
    {"paper_100_plus_0_ordinary", 1234, 100, Refill::paper, 0, 0, 1234, 100, 'G'},

    {"ink_0_plus_0", 0, 77, Refill::ink, 0, 0, 0, 77, 'G'},
    {"ink_2999_plus_0", 2999, 77, Refill::ink, 0, 0, 2999, 77, 'G'},
    {"ink_0_plus_2999_ordinary", 0, 77, Refill::ink, 2999, 29, 2999, 77, 'G'},
    {"ink_2900_plus_99_no_step", 2900, 77, Refill::ink, 99, 0, 2999, 77, 'G'},
    {"paper_0_plus_0", 1234, 0, Refill::paper, 0, 0, 1234, 0, 'G'},
    {"paper_0_plus_9_no_step", 1234, 0, Refill::paper, 9, 0, 1234, 9, 'G'},
    {"paper_0_plus_100_ordinary", 1234, 0, Refill::paper, 100, 10, 1234, 100, 'G'},
    {"paper_0_plus_101_limit", 1234, 0, Refill::paper, 101, 11, 1234, 100, 'C'},

    {"ink_negative_below_zero", 200, 77, Refill::ink, -500, 0, -300, 77, 'G'},
    {"ink_negative_still_at_limit", 3500, 77, Refill::ink, -400, 0, 3000, 77, 'C'},
    {"ink_negative_stock_to_limit", -1000, 77, Refill::ink, 5000, 40, 3000, 77, 'C'},
    {"paper_negative_below_zero", 1234, 5, Refill::paper, -20, 0, 1234, -15, 'G'},
    {"paper_negative_still_past_limit", 1234, 130, Refill::paper, -20, 0, 1234, 100, 'C'},
    {"paper_negative_stock_to_limit", 1234, -15, Refill::paper, 200, 12, 1234, 100, 'C'},

    {"ink_100_plus_int32_max", 100, 77, Refill::ink, int_max, 29, 3000, 77, 'C'},
    {"ink_hand_edited_3500_plus_0", 3500, 77, Refill::ink, 0, 0, 3000, 77, 'C'},
    {"ink_hand_edited_3500_plus_100", 3500, 77, Refill::ink, 100, 0, 3000, 77, 'C'},
    {"paper_hand_edited_130_plus_0", 1234, 130, Refill::paper, 0, 0, 1234, 100, 'C'},
    {"paper_hand_edited_130_plus_5", 1234, 130, Refill::paper, 5, 0, 1234, 100, 'C'},
    {"paper_refill_keeps_ink_above_limit", 3500, 50, Refill::paper, 5, 0, 3500, 55, 'G'},
    {"ink_refill_keeps_paper_above_limit", 100, 130, Refill::ink, 5, 0, 105, 130, 'G'},

    // Exact sums: a wrapping sum would pick the wrong case or write a wrapped stock.
    {"ink_sum_below_int32_min_holds", -2147483000, 77, Refill::ink, -1000, 0, int_min, 77, 'G'},
    {"ink_minus_1_plus_int32_min_holds", -1, 77, Refill::ink, int_min, 0, int_min, 77, 'G'},
    {"ink_int32_max_amount_on_big_stock", 2147483000, 77, Refill::ink, int_max, 0, 3000, 77, 'C'},
    {"ink_1_plus_int32_max_is_limit", 1, 77, Refill::ink, int_max, 29, 3000, 77, 'C'},
    {"ink_int32_max_stock_plus_1", int_max, 77, Refill::ink, 1, 0, 3000, 77, 'C'},
    // Every step reaches the file, so the amounts stay to a few steps: the sum from the least
    // stock is still taken exactly.
    {"ink_int32_min_stock_plus_350", int_min, 77, Refill::ink, 350, 3, int_min + 350, 77, 'G'},
    {"paper_sum_below_int32_min_holds", 1234, -2147483000, Refill::paper, -1000, 0, 1234, int_min,
     'G'},
    {"paper_int32_max_amount_is_limit", 1234, 0, Refill::paper, int_max, 11, 1234, 100, 'C'},
    {"paper_int32_max_stock_plus_1", 1234, int_max, Refill::paper, 1, 0, 1234, 100, 'C'},
    {"paper_100_plus_int32_min", 1234, 100, Refill::paper, int_min, 0, 1234, -2147483548, 'G'},
};

class Refill_Table : public Unit_Test, public ::testing::WithParamInterface<Refill_Case> {};

TEST_P(Refill_Table, Steps) {
  const Refill_Case& c = GetParam();
  Write_File("consumables.txt", Stock(c.ink_before, c.paper_before));
  Write_File("registereduser.txt", "kim");
  if (c.refill == Refill::ink) {
    Consumables_ink(c.amount, "chief");
  } else {
    Consumables_paper(c.amount, "chief");
  }
  EXPECT_EQ(Fake_Clock::pauses.load(), c.pauses) << "pauses of one second";
  EXPECT_EQ(Read_File("consumables.txt").value_or("<missing>"), Stock(c.ink_after, c.paper_after));
  EXPECT_EQ(Visible(Output()), Visible(Report(c.code, c.ink_after, c.paper_after)));
  EXPECT_EQ(Read_File("registereduser.txt").value_or("<missing>"), "kim");
  EXPECT_EQ(Files_In(".").size(), 2u) << "no temporary file may be left behind";
}

INSTANTIATE_TEST_SUITE_P(, Refill_Table, ::testing::ValuesIn(refill_cases), Case_Name());

// A pause that also notes what "consumables.txt" holds and how many reports were out by then.
class Refill_Pacing : public Unit_Test {
 protected:
  void SetUp() override {
    Unit_Test::SetUp();
    self = this;
    seen.clear();
    platform::Set_Pause(Noting_Pause);
  }
  void TearDown() override {
    platform::Set_Pause(nullptr);
    self = nullptr;
    Unit_Test::TearDown();
  }

  struct Seen {
    std::string stock_file;
    std::size_t reports_out;
  };
  static inline Refill_Pacing* self = nullptr;
  static inline std::vector<Seen> seen;

  static std::size_t Reports_In(const std::string& text) {
    return Count_Of(text, "End of Admin Result");
  }

  static void Noting_Pause() {
    ++Fake_Clock::pauses;
    seen.push_back(
        {Read_File("consumables.txt").value_or("<missing>"), Reports_In(self->Output())});
  }

  // How many pauses were taken before the first report, between the first and the second, ...
  std::vector<int> Pauses_Per_Report() const {
    std::vector<int> per(Reports_In(Output()), 0);
    for (const Seen& s : seen) {
      if (per.size() <= s.reports_out) per.resize(s.reports_out + 1, 0);
      ++per[s.reports_out];
    }
    return per;
  }
};

// Each step is in the file before its pause, so that another console that charges between two
// steps is never overwritten.
TEST_F(Refill_Pacing, EachStepReachesTheFileBeforeItsPause) {
  Write_File("consumables.txt", "600 70");
  Write_File("registereduser.txt", "kim");
  Consumables_ink(250, "chief");
  Consumables_paper(25, "chief");
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].stock_file, "700 70");
  EXPECT_EQ(seen[1].stock_file, "800 70");
  EXPECT_EQ(seen[2].stock_file, "850 80");
  EXPECT_EQ(seen[3].stock_file, "850 90");
  EXPECT_EQ(Pauses_Per_Report(), (std::vector<int>{2, 2}))
      << "nothing is printed before the pauses";
  EXPECT_EQ(Read_File("consumables.txt").value_or("<missing>"), "850 95");
}

// Inside the console's hold of the state lock, each pause lets the lock go: a network client's
// request takes it during the pause, while a worker's end waits until the whole command is over
// and the console has let go, as when the lock was held throughout.
std::atomic<bool> command_over{false};
std::atomic<int> taken_in_pause{0};
std::unique_ptr<std::thread> worker_end;

void Pause_Beside_Others() {
  ++Fake_Clock::pauses;
  if (!worker_end) {
    worker_end = std::make_unique<std::thread>([] {
      State_Hold hold;
      Wait_For_Console_Pause();
      EXPECT_TRUE(command_over.load()) << "a worker's end came inside the refill";
    });
  }
  std::thread request([] {
    const State_Hold hold(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    if (hold.Held()) ++taken_in_pause;
  });
  request.join();
}

TEST_F(Refill_Pacing, PausesLetTheStateLockGoAndAWorkersEndWaitsForTheCommand) {
  command_over = false;
  taken_in_pause = 0;
  Write_File("consumables.txt", "600 70");
  Write_File("registereduser.txt", "kim");
  platform::Set_Pause(Pause_Beside_Others);
  {
    State_Hold console;
    Consumables_ink(300, "chief");
    command_over = true;
  }
  ASSERT_TRUE(worker_end);
  worker_end->join();
  worker_end.reset();
  EXPECT_EQ(taken_in_pause.load(), 3) << "a pause held the state lock";
  EXPECT_EQ(Visible(Output()), Visible(Report('G', 900, 70)));
}

struct Full_Case {
  const char* name;
  std::int64_t ink_before, paper_before;
  std::vector<int> pauses_per_report;  // ink refill's pauses, then paper refill's
  char paper_code;
  std::string word = "full";  // as typed: any beginning of the command word
  std::int32_t amount = 0;    // the refill amount, which the command does not use
};

std::ostream& operator<<(std::ostream& os, const Full_Case& c) { return os << c.name; }

class Full_Command : public Refill_Pacing, public ::testing::WithParamInterface<Full_Case> {};

TEST_P(Full_Command, FillsInkThenPaper) {
  const Full_Case& c = GetParam();
  Write_File("consumables.txt", Stock(c.ink_before, c.paper_before));
  Write_File("registereduser.txt", "kim");
  Determine_Command(c.word, c.amount);
  EXPECT_EQ(Pauses_Per_Report(), c.pauses_per_report);
  EXPECT_EQ(Visible(Output()),
            Visible(Report('C', 3000, c.paper_before) + Report(c.paper_code, 3000, 100)));
  EXPECT_EQ(Read_File("consumables.txt").value_or("<missing>"), "3000 100");
}

INSTANTIATE_TEST_SUITE_P(
    , Full_Command,
    ::testing::Values(Full_Case{"from_empty", 0, 0, {30, 10}, 'G'},
                      Full_Case{"from_1200_60", 1200, 60, {18, 5}, 'C'},
                      Full_Case{"already_full", 3000, 100, {0, 1}, 'C'},
                      Full_Case{"from_above_limits", 3100, 140, {0, 0}, 'C'},
                      Full_Case{"f_with_an_amount", 2990, 95, {0, 1}, 'C', "f", -5000}),
    Case_Name());

using Refill_DeathTest = Unit_Test;

TEST_F(Refill_DeathTest, NoStockEndsWithEachRefillsMessage) {
  Write_File("registereduser.txt", "kim");
  EXPECT_EXIT(On_Stderr([] { Consumables_ink(100, "chief"); }), ::testing::ExitedWithCode(1),
              ::testing::StrEq("Consumables File Dismiss....\n"));
  EXPECT_EXIT(On_Stderr([] { Consumables_paper(10, "chief"); }), ::testing::ExitedWithCode(1),
              ::testing::StrEq("Cannot open input file....\n"));
  EXPECT_FALSE(File_Exists("consumables.txt")) << "a refill must not create the stock file";
}

TEST_F(Refill_DeathTest, BadStockEndsAndIsNotWrittenBack) {
  Write_File("registereduser.txt", "kim");
  for (const std::string content : {"ink 3000 paper 100", "3000", "3000 abc\n"}) {
    Write_File("consumables.txt", content);
    for (int paper = 0; paper < 2; ++paper) {
      EXPECT_EXIT(
          On_Stderr([paper] {
            if (paper) {
              Consumables_paper(10, "chief");
            } else {
              Consumables_ink(100, "chief");
            }
          }),
          ::testing::ExitedWithCode(1),
          ::testing::StrEq("netprinter: consumables.txt does not begin with two whole numbers "
                           "(ink units, then paper sheets)\n"))
          << Visible(content);
      EXPECT_EQ(Visible(Read_File("consumables.txt").value_or("<missing>")), Visible(content));
    }
  }
}

}  // namespace
