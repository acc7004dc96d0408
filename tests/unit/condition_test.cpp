// The condition codes and the status banner, checked against their texts written out in full.
#include "status/condition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console_io.h"
#include "state/state.h"
#include "support/expected_text.h"
#include "support/scratch.h"
#include "support/unit_fixture.h"

using namespace testing_support;

namespace {

// The three banners with a stock of "3000 100", the fake clock's 2026-03-05 09:07:03, and user
// kim with a need of 12 ink units and 1 page.
const std::string waiting_banner =
    "***************************************************************\n"
    "**********************Print Condition *************************\n"
    "*******************1. Time 2026-3-5day 9:7:3 *************\n"
    "***************************************************************\n"
    "*******************2. Remain ink is 3000,paper is 100***********\n"
    "***************************************************************\n"
    "*******************3.Waiting **********************************\n"
    "***************************************************************\n";

// Ten lines against the waiting banner's eight. The first six are the same, the state line
// differs, and a user line with its closing rule follows.
const std::string printing_banner =
    "***************************************************************\n"
    "**********************Print Condition *************************\n"
    "*******************1. Time 2026-3-5day 9:7:3 *************\n"
    "***************************************************************\n"
    "*******************2. Remain ink is 3000,paper is 100***********\n"
    "***************************************************************\n"
    "*******************3.Printing *********************************\n"
    "***************************************************************\n"
    "*******************4. User kim, Consumables 12/1***********\n"
    "***************************************************************\n";

// The last line starts with a space, which the printing banner's does not have, so the two banners
// differ there as well as in the state line.
const std::string done_banner =
    "***************************************************************\n"
    "**********************Print Condition *************************\n"
    "*******************1. Time 2026-3-5day 9:7:3 *************\n"
    "***************************************************************\n"
    "*******************2. Remain ink is 3000,paper is 100***********\n"
    "***************************************************************\n"
    "*******************3.Done Printing ****************************\n"
    "***************************************************************\n"
    "*******************4. User kim, Consumables 12/1***********\n"
    " ***************************************************************\n";

const std::string error_line = "****************************ERROR!*****************************\n";

// Splits at each newline and drops it. A final newline adds no empty entry, an empty line in
// between stays as "", and an unterminated tail is kept: "a\n\nb" gives "a", "", "b". The indexes
// used below therefore count banner lines from zero.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

struct Code_Case {
  const char* name;
  char code;
  std::string expected;
};

// The values set here are the ones written into the three banner texts above, so a test that
// compares whole banners must leave them alone. Tests of a single line overwrite just the field or
// file they vary.
class Status : public Unit_Test {
 protected:
  void SetUp() override {
    Unit_Test::SetUp();
    Write_File("consumables.txt", "3000 100");
    pt.current_user = "kim";
    current_ink_info = 12;
    current_page_info = 1;
  }
  // Calls `write` with each case's code and compares what it wrote with the case.
  void Expect_Each(void (*write)(char), std::initializer_list<Code_Case> cases) {
    for (const Code_Case& c : cases) {
      // A failed EXPECT_EQ does not stop the loop, so the trace is what tells which code went
      // wrong.
      SCOPED_TRACE(c.name);
      write(c.code);
      // Output is taken after every call, so that each case is compared with its own text and not
      // with what earlier codes wrote.
      EXPECT_EQ(Visible(Take_Output()), Visible(c.expected));
    }
  }
};

// Refusal codes put the error line and a message in front of the waiting banner. 'S' and 'Z'
// choose the printing banner and 'E' the done banner; a code that matches nothing, a lowercase
// letter included, falls back to the waiting banner with no error line.
TEST_F(Status, EveryConditionCodeWritesItsLinesAndBanner) {
  Expect_Each(
      Make_User_Condition,
      {
          {"not registered", 'U', error_line + "!!!!!Not registered User!!!!!\n" + waiting_banner},
          {"queue full", 'W', error_line + "!!!!!Wait queue is full!!!!!\n" + waiting_banner},
          {"no consumables", 'C', error_line + "!!!!!No Consumables!!!!!\n" + waiting_banner},
          {"file missing", 'F', error_line + "!!!!!File is not exist!!!!!\n" + waiting_banner},
          {"stop", 'T', error_line + "!!!!!Stop Button!!!!!\n" + waiting_banner},
          {"bad admin word", 'A', error_line + "!!!!!give correct command!!!!!\n" + waiting_banner},
          {"one worker printing", 'Z', printing_banner},
          {"job starts", 'S', printing_banner},
          {"job done", 'E', done_banner},
          {"lowercase u is not U", 'u', waiting_banner},
          {"lowercase s is not S", 's', waiting_banner},
          {"lowercase e is not E", 'e', waiting_banner},
          {"no worker printing", 'a', waiting_banner},
          {"code without an entry", 'Q', waiting_banner},
          {"null character", '\0', waiting_banner},
      });
}

// Calls the banner writer directly, without the step that maps condition codes. Hence 'U' yields
// eight lines here but ten through Make_User_Condition, and 'Z' yields the waiting banner.
TEST_F(Status, BannerCodeChoosesTheVariantOnly) {
  Expect_Each(Make_Print_Condition,
              {
                  {"printing", 'S', printing_banner},
                  {"done", 'E', done_banner},
                  // 'Z' selects the printing banner only as a condition code.
                  {"Z is waiting here", 'Z', waiting_banner},
                  {"refusal code writes no error line here", 'U', waiting_banner},
                  {"lowercase s", 's', waiting_banner},
              });
}

TEST_F(Status, FixedLinesHaveTheirLengths) {
  Make_User_Condition('U');
  std::vector<std::string> lines = Lines(Take_Output());
  // Asserted, not expected: a shorter output would make the indexing below run past the end. The
  // ten are two error lines plus the eight of the waiting banner.
  ASSERT_EQ(lines.size(), 10u);
  // Skips indexes 1, 4 and 6, the message, time and stock lines, whose length depends on their
  // content.
  for (std::size_t i : {0, 2, 3, 5, 7, 8, 9}) EXPECT_EQ(lines[i].size(), 63u) << "line " << i + 1;

  Make_User_Condition('S');
  lines = Lines(Take_Output());
  ASSERT_EQ(lines.size(), 10u);
  // With no error lines in front, the time and stock lines move up to 2 and 4, and the user line
  // at 8 is skipped too.
  for (std::size_t i : {0, 1, 3, 5, 6, 7, 9}) EXPECT_EQ(lines[i].size(), 63u) << "line " << i + 1;

  Make_User_Condition('E');
  lines = Lines(Take_Output());
  ASSERT_EQ(lines.size(), 10u);
  // Index 9 is left out because of its leading space and is checked on its own below.
  for (std::size_t i : {0, 1, 3, 5, 6, 7}) EXPECT_EQ(lines[i].size(), 63u) << "line " << i + 1;
  EXPECT_EQ(lines[9], " " + std::string(63, '*'));
  EXPECT_EQ(lines[9].size(), 64u);
}

struct Time_Case {
  platform::Calendar when;
  std::string line;
};

// The rows cover one-digit and two-digit fields, and midnight, where each zero still prints as a
// single digit: "0:0:0".
TEST_F(Status, TimeLineShowsTheLocalTimeWithoutLeadingZeros) {
  const Time_Case cases[] = {
      {{2026, 3, 5, 9, 7, 3}, "*******************1. Time 2026-3-5day 9:7:3 *************\n"},
      {{2026, 12, 31, 23, 59, 58},
       "*******************1. Time 2026-12-31day 23:59:58 *************\n"},
      {{2027, 1, 1, 0, 0, 0}, "*******************1. Time 2027-1-1day 0:0:0 *************\n"},
      {{2030, 10, 10, 10, 10, 10},
       "*******************1. Time 2030-10-10day 10:10:10 *************\n"},
  };
  for (const Time_Case& c : cases) {
    SCOPED_TRACE(c.line);
    Fake_Clock::calendar = c.when;
    // 'a' brings no error lines, so the time line sits at index 2 of eight.
    Make_User_Condition('a');
    std::vector<std::string> lines = Lines(Take_Output());
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[2] + "\n", c.line);
  }
}

struct Stock_Case {
  std::string file;
  std::string line;
};

// The two numbers may be separated by any mix of spaces and newlines, as in "  25\n\n 9". Negative
// stock is printed as it is, and the last row is the largest 32-bit signed value.
TEST_F(Status, StockLineShowsWhatConsumablesHoldsNow) {
  const Stock_Case cases[] = {
      {"3000 100", "*******************2. Remain ink is 3000,paper is 100***********\n"},
      {"0 0", "*******************2. Remain ink is 0,paper is 0***********\n"},
      {"  25\n\n 9", "*******************2. Remain ink is 25,paper is 9***********\n"},
      {"-2 -1", "*******************2. Remain ink is -2,paper is -1***********\n"},
      {"2147483647 2147483647",
       "*******************2. Remain ink is 2147483647,paper is 2147483647***********\n"},
  };
  for (const Stock_Case& c : cases) {
    SCOPED_TRACE(Visible(c.file));
    Write_File("consumables.txt", c.file);
    Make_User_Condition('S');
    std::vector<std::string> lines = Lines(Take_Output());
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[4] + "\n", c.line);
    // Compares the raw text, so even rewriting the same numbers with tidier spacing would fail.
    EXPECT_EQ(Read_File("consumables.txt"), c.file) << "a banner only reads the stock";
  }
}

TEST_F(Status, UserLineShowsTheSharedFieldsAsTheyStand) {
  // A name of 25 characters must come out uncut, and zero needs must still be printed as "0/0".
  pt.current_user = "averyveryverylongusername";
  current_ink_info = 0;
  current_page_info = 0;
  Make_User_Condition('Z');
  std::vector<std::string> lines = Lines(Take_Output());
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[8],
            "*******************4. User averyveryverylongusername, Consumables 0/0***********");

  // Changes all three fields between two calls, so a banner that kept values from the first one
  // would show here.
  pt.current_user = "lee";
  current_ink_info = 2147483647;
  current_page_info = 12;
  Make_User_Condition('E');
  lines = Lines(Take_Output());
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[8], "*******************4. User lee, Consumables 2147483647/12***********");
}

// At namespace scope because Record_Block, a plain function, has no captures through which to
// reach a test's local vector.
std::vector<std::string> blocks;
// Copies the text, since a view need not stay valid after the call returns.
void Record_Block(std::string_view text) { blocks.emplace_back(text); }

// A done banner from a worker must never be split by a console prompt, so the error lines and
// the banner leave in a single write.
TEST_F(Status, OneCallWritesOneBlock) {
  // The vector outlives the test, so blocks left from a repeated run would upset the count of two.
  blocks.clear();
  platform::Set_Output_Sink(Record_Block);
  Make_User_Condition('U');
  Make_User_Condition('E');
  // The sink is removed before the checks: a failing ASSERT_EQ returns at once and would otherwise
  // leave Record_Block installed for later tests.
  platform::Set_Output_Sink(nullptr);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(Visible(blocks[0]),
            Visible(error_line + "!!!!!Not registered User!!!!!\n" + waiting_banner));
  EXPECT_EQ(Visible(blocks[1]), Visible(done_banner));
}

// The banner reads the stock after its first four lines. When it cannot, what the call built so
// far (an error line and message, those four lines) still goes out, in front of the message that
// ends the process, and the stock file is left as it was.
using Status_DeathTest = Status;

// The exit check looks at the child's stderr, which is why the call goes through On_Stderr. StrEq
// compares the whole text literally; as a regular expression, the banner's asterisks would be
// operators.
TEST_F(Status_DeathTest, NoStockEndsAfterTheFirstLines) {
  ASSERT_EQ(std::remove("consumables.txt"), 0);
  EXPECT_EXIT(On_Stderr([] { Make_User_Condition('U'); }), ::testing::ExitedWithCode(1),
              ::testing::StrEq(error_line + "!!!!!Not registered User!!!!!\n" +
                               First_Lines(waiting_banner, 4) + "Cannot open input file....\n"));
  // The child process shares the directory, so a file it created would be visible here.
  EXPECT_FALSE(File_Exists("consumables.txt")) << "a banner must not create the stock file";
}

TEST_F(Status_DeathTest, BadStockEndsNamingTheFile) {
  // In turn: no numbers, a word where the ink belongs, the paper missing, and a paper count too
  // large for a 32-bit integer.
  for (const std::string content : {"", "ink 3000", "3000", "3000 99999999999"}) {
    Write_File("consumables.txt", content);
    EXPECT_EXIT(On_Stderr([] { Make_Print_Condition('S'); }), ::testing::ExitedWithCode(1),
                ::testing::StrEq(First_Lines(printing_banner, 4) +
                                 "netprinter: consumables.txt does not begin with two whole "
                                 "numbers (ink units, then paper sheets)\n"))
        << Visible(content);
    // The "<missing>" fallback keeps a deleted file apart from an empty one, which matters for the
    // row whose content is empty.
    EXPECT_EQ(Visible(Read_File("consumables.txt").value_or("<missing>")), Visible(content));
  }
}

}  // namespace
