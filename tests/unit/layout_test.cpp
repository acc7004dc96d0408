// The layout rules, as the consumption estimate reports them for a text file and as the Layout
// state machine counts them byte by byte.

#include "print/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "admission/estimate.h"
#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/unit_fixture.h"

using testing_support::Case_Name;
using testing_support::Repeat;
using testing_support::Unit_Test;
using testing_support::Visible;
using testing_support::Write_File;

namespace {

struct Layout_Case {
  const char* name;
  std::string text;
  std::int32_t ink;     // what the estimate reports
  std::int32_t pages;   // what the estimate reports (never below 1)
  std::int32_t lines;   // lines counted on the unfinished page at the end
  std::int32_t column;  // column at the end
};

void PrintTo(const Layout_Case& c, std::ostream* os) { *os << c.name; }

std::string High_Run() {
  std::string run;
  for (int i = 0; i < 12; ++i) run += static_cast<char>(0x80 + i * 10);  // 0x80 .. 0xEE
  run += static_cast<char>(0xFE);
  return run;
}

const std::vector<Layout_Case> layout_cases = {
    {"EmptyFile", "", 0, 1, 0, 0},
    {"TwoWordsWrapBeforeTheLastLetter", "abcde fghij\n", 10, 1, 2, 0},
    {"TwentyFiveCharacters", std::string(25, 'x'), 25, 1, 2, 5},
    {"TenCharactersStayAtColumnTen", "0123456789", 10, 1, 0, 10},
    {"HundredCharactersNineWrapsOnePage", std::string(100, 'x'), 100, 1, 0, 10},
    {"SeventeenShortLines", Repeat("ab\n", 17), 34, 1, 8, 0},
    {"EighteenShortLines", Repeat("ab\n", 18), 36, 2, 0, 0},
    {"TwentyShortLinesLastTwoMakeNoPage", Repeat("ab\n", 20), 40, 2, 2, 0},
    {"FortyFiveFullLinesCountTwiceEach", Repeat("0123456789\n", 45), 450, 10, 0, 0},
    {"WrapEndsPageNewlineStartsNext", Repeat("ab\n", 8) + "0123456789\n" + Repeat("ab\n", 20), 66,
     3, 3, 0},
    {"ElevenSpacesTakeColumnsNoInk", std::string(11, ' '), 0, 1, 1, 1},
    {"TabTakesNoColumn", "a\tb\n", 2, 1, 1, 0},
    {"CarriageReturnAtColumnTenWraps", "0123456789\r\n", 10, 1, 2, 0},
    {"OtherByteAtColumnTenStillWraps", "0123456789\x7f", 10, 1, 1, 0},
    {"ByteFFDoesNotEndTheText",
     "ab\xff"
     "cd\n",
     4, 1, 1, 0},
    {"HighBytesTakeNothing", High_Run() + "\n", 0, 1, 1, 0},
    {"ControlBytesAndDelTakeNothing", std::string("\x00\x01\x1f\x7f", 4) + "\x0b\x0c", 0, 1, 0, 0},
    {"InkRangeEdges", "! ~\x1f", 2, 1, 0, 3},
    {"NinetyOneCharactersNineWraps", std::string(91, 'x'), 91, 1, 0, 1},
};

class Layout_File : public Unit_Test {};

class Layout_Estimate : public Unit_Test, public ::testing::WithParamInterface<Layout_Case> {};

TEST_P(Layout_Estimate, Counts) {
  const Layout_Case& c = GetParam();
  Write_File("text.txt", c.text);
  Estimate estimate;
  estimate.ink = -1;
  estimate.pages = -1;
  ASSERT_TRUE(Estimate_File("text.txt", estimate).Ok());
  EXPECT_EQ(estimate.ink, c.ink) << Visible(c.text);
  EXPECT_EQ(estimate.pages, c.pages) << Visible(c.text);

  Layout layout;
  for (char byte : c.text) layout.Feed(static_cast<unsigned char>(byte));
  EXPECT_EQ(layout.lines, c.lines) << Visible(c.text);
  EXPECT_EQ(layout.column, c.column) << Visible(c.text);
}

INSTANTIATE_TEST_SUITE_P(, Layout_Estimate, ::testing::ValuesIn(layout_cases), Case_Name());

TEST_F(Layout_File, EstimateOfAMissingFileFails) {
  Estimate estimate;
  EXPECT_FALSE(Estimate_File("missing.txt", estimate).Ok());
}

// An independent count of the same rules, by text line rather than by byte: a text line is the
// run of bytes up to a line feed. Within one, every tenth column-taking byte that some further
// byte follows (in the line or its line feed) ends an output line with a wrap; then every line
// feed ends one more. Every ninth counted line, in the order they occur, completes a page.
struct Reference_Count {
  std::int64_t ink = 0;
  std::vector<std::size_t> wraps;           // index of the byte that a wrap comes before
  std::vector<std::size_t> page_completed;  // index of the byte whose line completes a page
  std::int64_t lines_left = 0;              // counted lines after the last full page
  std::int64_t column = 0;
};

Reference_Count Count_By_Text_Lines(const std::string& text) {
  Reference_Count r;
  std::vector<std::size_t> line_ends;  // byte index of each counted line, in order
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    bool has_newline = end != std::string::npos;
    if (!has_newline) end = text.size();
    // Positions of the column-taking bytes of this text line.
    std::vector<std::size_t> takes;
    for (std::size_t i = start; i < end; ++i) {
      unsigned char b = static_cast<unsigned char>(text[i]);
      if (b >= 0x20 && b <= 0x7E) takes.push_back(i);
      if (b >= 0x21 && b <= 0x7E) ++r.ink;
    }
    std::size_t wrapped_takes = 0;
    for (std::size_t k = 10; k <= takes.size(); k += 10) {
      std::size_t next = takes[k - 1] + 1;  // the byte after the tenth of this run
      if (next < text.size()) {
        r.wraps.push_back(next);
        line_ends.push_back(next);
        wrapped_takes = k;
      }
    }
    if (has_newline) {
      line_ends.push_back(end);
    } else {
      r.column = static_cast<std::int64_t>(takes.size() - wrapped_takes);
    }
    if (!has_newline) break;
    start = end + 1;
  }
  for (std::size_t n = 9; n <= line_ends.size(); n += 9)
    r.page_completed.push_back(line_ends[n - 1]);
  r.lines_left = static_cast<std::int64_t>(line_ends.size() % 9);
  return r;
}

// Random texts, biased towards the bytes that matter: line feeds, spaces, letters and high
// bytes, with the mix changing from text to text so that both long and short lines occur.
std::string Random_Text(std::mt19937& random) {
  std::uniform_int_distribution<int> length(0, 2000);
  std::uniform_int_distribution<int> newline_share(1, 30);  // in hundredths
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::uniform_int_distribution<int> high(0x80, 0xFF);
  std::uniform_int_distribution<int> any(0, 255);
  int n = length(random);
  int newline = newline_share(random);
  std::string text;
  for (int i = 0; i < n; ++i) {
    int p = percent(random);
    if (p < newline) {
      text += '\n';
    } else if (p < newline + 15) {
      text += ' ';
    } else if (p < newline + 25) {
      text += static_cast<char>(high(random));
    } else if (p < newline + 30) {
      text += static_cast<char>(any(random));
    } else {
      text += static_cast<char>(letter(random));
    }
  }
  return text;
}

TEST_F(Layout_File, CountsLikeACountByTextLinesOnRandomTexts) {
  std::mt19937 random(20260305);
  for (int round = 0; round < 1500; ++round) {
    std::string text = Random_Text(random);
    Reference_Count expected = Count_By_Text_Lines(text);

    Layout layout;
    std::vector<std::size_t> wraps;
    std::vector<std::size_t> pages;
    for (std::size_t i = 0; i < text.size(); ++i) {
      Layout::Step step = layout.Feed(static_cast<unsigned char>(text[i]));
      if (step.wrapped) wraps.push_back(i);
      if (step.page_completed) pages.push_back(i);
    }
    SCOPED_TRACE("round " + std::to_string(round) + ": " + Visible(text));
    ASSERT_EQ(layout.ink, expected.ink);
    ASSERT_EQ(wraps, expected.wraps);
    ASSERT_EQ(pages, expected.page_completed);
    ASSERT_EQ(layout.pages, static_cast<std::int32_t>(expected.page_completed.size()));
    ASSERT_EQ(layout.lines, expected.lines_left);
    ASSERT_EQ(layout.column, expected.column);

    if (round % 5 == 0) {  // the estimate reads files by the same rules
      Write_File("random.txt", text);
      Estimate estimate;
      ASSERT_TRUE(Estimate_File("random.txt", estimate).Ok());
      EXPECT_EQ(estimate.ink, expected.ink);
      EXPECT_EQ(estimate.pages, std::max<std::int32_t>(
                                    1, static_cast<std::int32_t>(expected.page_completed.size())));
    }
  }
}

TEST(Layout, InkCountStopsAtTheLargestValue) {
  constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
  Layout layout;
  layout.ink = most - 1;
  layout.Feed('a');
  EXPECT_EQ(layout.ink, most);
  layout.Feed('b');
  layout.Feed('c');
  EXPECT_EQ(layout.ink, most);
  EXPECT_EQ(layout.column, 3);
}

TEST(Layout, PagesStillCompleteAtTheLargestCount) {
  constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
  Layout layout;
  layout.pages = most - 1;
  layout.lines = 8;
  EXPECT_TRUE(layout.Feed('\n').page_completed);
  EXPECT_EQ(layout.pages, most);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(layout.Feed('\n').page_completed);
  EXPECT_TRUE(layout.Feed('\n').page_completed);
  EXPECT_EQ(layout.pages, most);
  EXPECT_EQ(layout.lines, 0);

  // A wrap that completes a page at the maximum, then the line feed that follows it.
  layout.lines = 8;
  layout.column = 10;
  Layout::Step step = layout.Feed('\n');
  EXPECT_TRUE(step.wrapped);
  EXPECT_TRUE(step.page_completed);
  EXPECT_EQ(layout.pages, most);
  EXPECT_EQ(layout.lines, 1);
}

}  // namespace
