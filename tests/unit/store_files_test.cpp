// The data-file helpers: the stock pair's parse and write, the token-list reading rule, the
// joined form of a list, and the atomic file replacement under every rewrite.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/console_io.h"
#include "platform/files.h"
#include "platform/result_file.h"
#include "store/stock.h"
#include "store/token_list.h"
#include "support/case_names.h"
#include "support/scratch.h"
#include "support/unit_fixture.h"

using namespace testing_support;

namespace {

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// ---------------------------------------------------------------------------------------------
// Parse_Stock_Pair: reads the front of the text as "%d %d" would, within the signed 32-bit range.

struct Parse_Case {
  const char* name;
  std::string text;
  std::optional<Stock_Pair> expected;  // nullopt: the text is refused
};

std::ostream& operator<<(std::ostream& os, const Parse_Case& c) {
  return os << c.name << " [" << Visible(c.text) << "]";
}

const std::vector<Parse_Case> parse_cases = {
    {"plain", "3000 100", Stock_Pair{3000, 100}},
    {"zeros", "0 0", Stock_Pair{0, 0}},
    {"leading_white_space", " \t\n\r\v\f3000 100", Stock_Pair{3000, 100}},
    {"line_ends_between", "3000\n\n\t 100", Stock_Pair{3000, 100}},
    {"trailing_line_end", "3000 100\n", Stock_Pair{3000, 100}},
    {"trailing_text_ignored", "3000 100 and some words", Stock_Pair{3000, 100}},
    {"trailing_glued_text_ignored", "3000 100abc", Stock_Pair{3000, 100}},
    {"third_number_ignored", "1 2 3", Stock_Pair{1, 2}},
    {"negative_numbers", "-5 -70", Stock_Pair{-5, -70}},
    {"plus_signs", "+5 +7", Stock_Pair{5, 7}},
    {"leading_zeros_are_decimal", "0010 010", Stock_Pair{10, 10}},
    {"int32_bounds", "2147483647 -2147483648", Stock_Pair{int_max, int_min}},
    {"int32_bounds_reversed", "-2147483648 2147483647", Stock_Pair{int_min, int_max}},
    {"minus_then_number_glued", "12-5", Stock_Pair{12, -5}},
    {"ink_past_int32_max", "2147483648 100", std::nullopt},
    {"paper_past_int32_max", "3000 2147483648", std::nullopt},
    {"ink_below_int32_min", "-2147483649 100", std::nullopt},
    {"paper_below_int32_min", "3000 -2147483649", std::nullopt},
    {"far_out_of_range", "99999999999999999999999999 1", std::nullopt},
    {"one_number_only", "3000", std::nullopt},
    {"one_number_and_white_space", "3000 \n", std::nullopt},
    {"empty", "", std::nullopt},
    {"only_white_space", " \n\t ", std::nullopt},
    {"words", "ink paper", std::nullopt},
    {"first_not_a_number", "x3000 100", std::nullopt},
    {"second_not_a_number", "3000 abc", std::nullopt},
    {"letter_between", "3000x100", std::nullopt},
    {"sign_alone", "- 5 6", std::nullopt},
    {"sign_without_second_number", "3000 -", std::nullopt},
    {"double_sign", "--5 6", std::nullopt},
    {"decimal_point_stops_the_second", "3000.5 100", std::nullopt},
};

class Stock_Pair_Parse : public ::testing::TestWithParam<Parse_Case> {};

TEST_P(Stock_Pair_Parse, Reads) {
  const Parse_Case& c = GetParam();
  Stock_Pair stock{-1, -1};
  bool parsed = Parse_Stock_Pair(c.text, stock);
  ASSERT_EQ(parsed, c.expected.has_value());
  if (c.expected) {
    EXPECT_EQ(stock.ink, c.expected->ink);
    EXPECT_EQ(stock.paper, c.expected->paper);
  }
}

INSTANTIATE_TEST_SUITE_P(, Stock_Pair_Parse, ::testing::ValuesIn(parse_cases), Case_Name());

// ---------------------------------------------------------------------------------------------
// Write_Stock_Pair and Read_Stock_Pair on "consumables.txt".

using Stock_File = Unit_Test;

TEST_F(Stock_File, WriteGivesTwoNumbersAndOneSpaceWithNoLineEnd) {
  const std::vector<std::pair<Stock_Pair, std::string>> cases = {
      {{3000, 100}, "3000 100"},
      {{0, 0}, "0 0"},
      {{-5, 7}, "-5 7"},
      {{int_max, int_min}, "2147483647 -2147483648"},
  };
  for (const auto& [pair, text] : cases) {
    // A longer old content must not leave a tail behind.
    Write_File("consumables.txt", "123456789 123456789\nold tail\n");
    Write_Stock_Pair(pair);
    EXPECT_EQ(Visible(Read_File("consumables.txt").value_or("<missing>")), Visible(text));
  }
  EXPECT_EQ(Output(), "");
}

TEST_F(Stock_File, WriteCreatesAMissingFile) {
  Write_Stock_Pair({12, 34});
  EXPECT_EQ(Read_File("consumables.txt").value_or("<missing>"), "12 34");
}

TEST_F(Stock_File, ReadGivesWhatWriteWrote) {
  for (const Stock_Pair pair : {Stock_Pair{3000, 100}, Stock_Pair{int_min, int_max}}) {
    Write_Stock_Pair(pair);
    for (const char* mode : {"r", "r+"}) {
      Stock_Pair read = Read_Stock_Pair(mode, "unused\n");
      EXPECT_EQ(read.ink, pair.ink) << mode;
      EXPECT_EQ(read.paper, pair.paper) << mode;
    }
  }
  EXPECT_EQ(Output(), "");
}

TEST_F(Stock_File, ReadLeavesTheFileAsItWas) {
  Write_File("consumables.txt", "\n  2500\t90 trailing words\n");
  Stock_Pair read = Read_Stock_Pair("r+", "unused\n");
  EXPECT_EQ(read.ink, 2500);
  EXPECT_EQ(read.paper, 90);
  EXPECT_EQ(Read_File("consumables.txt").value_or("<missing>"), "\n  2500\t90 trailing words\n");
}

using Stock_File_DeathTest = Unit_Test;

// That a caller's output so far goes out before the message is checked through the callers:
// the status banner (status_test) and the admin result report (admin_report_test).
TEST_F(Stock_File_DeathTest, NoFileEndsWithTheCallersMessage) {
  EXPECT_EXIT(On_Stderr([] { Read_Stock_Pair("r", "Cannot open input file....\n"); }),
              ::testing::ExitedWithCode(1), ::testing::StrEq("Cannot open input file....\n"));
  EXPECT_FALSE(File_Exists("consumables.txt")) << "a reader must not create the stock file";
}

// The refills, the stock check and the job charge read the stock with nothing written before it;
// on the real standard output that empty block must not reach the C library as a null pointer
// (the sanitizer build would end with its own report instead of the message).
TEST_F(Stock_File_DeathTest, NoFileWithRealStdoutGivesMessage) {
  EXPECT_EXIT(
      {
        platform::Set_Output_Sink(nullptr);
        Read_Stock_Pair("r+", "Consumables File Dismiss....\n");
      },
      ::testing::ExitedWithCode(1), ::testing::StrEq("Consumables File Dismiss....\n"));
}

TEST_F(Stock_File_DeathTest, BadContentEndsNamingTheFileKeepsIt) {
  for (const std::string content : {"", "ink 3000", "3000", "3000 99999999999"}) {
    Write_File("consumables.txt", content);
    EXPECT_EXIT(On_Stderr([] { Read_Stock_Pair("r+", "unused\n"); }), ::testing::ExitedWithCode(1),
                ::testing::StrEq("netprinter: consumables.txt does not begin with two whole "
                                 "numbers (ink units, then paper sheets)\n"))
        << Visible(content);
    EXPECT_EQ(Visible(Read_File("consumables.txt").value_or("<missing>")), Visible(content));
  }
}

// ---------------------------------------------------------------------------------------------
// Read_Token_List: every white-space-delimited word is one entry, in file order.

struct Token_Case {
  const char* name;
  std::string content;
  std::vector<std::string> expected;
};

std::ostream& operator<<(std::ostream& os, const Token_Case& c) { return os << c.name; }

const std::string long_name(longest_name, 'n');  // the longest a name may be
const std::string overlong(100 * 1024, 'n');     // a word longer than any name
const std::string name_with_nul("ab\0cd", 5);

const std::vector<Token_Case> token_cases = {
    {"one_name", "kim", {"kim"}},
    {"two_names", "kim\nlee", {"kim", "lee"}},
    {"leading_line_end", "\nkim\nlee", {"kim", "lee"}},
    {"trailing_line_end", "kim\nlee\n", {"kim", "lee"}},
    {"many_line_ends", "\n\n\nkim\n\n\nlee\n\n", {"kim", "lee"}},
    {"tabs_and_spaces", "  kim\t\tlee \t bob  ", {"kim", "lee", "bob"}},
    {"carriage_returns", "kim\r\nlee\r\n", {"kim", "lee"}},
    {"empty_file", "", {}},
    {"only_white_space", " \n\t\r\n  \n", {}},
    {"duplicates_kept", "kim\nlee\nkim", {"kim", "lee", "kim"}},
    {"letter_case_kept_apart", "kim\nKim\nKIM", {"kim", "Kim", "KIM"}},
    {"long_name_whole", "\nkim\n" + long_name + "\nlee", {"kim", long_name, "lee"}},
    {"overlong_word_skipped", "\nkim\n" + overlong + "\nlee", {"kim", "lee"}},
    {"overlong_by_one_byte_skipped", "kim " + long_name + "n lee", {"kim", "lee"}},
    {"overlong_word_at_the_end", "kim\n" + overlong, {"kim"}},
    {"only_an_overlong_word", overlong + "\n", {}},
    {"nul_byte_inside_a_name", name_with_nul + "\nef", {name_with_nul, "ef"}},
    {"punctuation_in_a_word", "a.txt\nb-c_d.txt", {"a.txt", "b-c_d.txt"}},
};

class Token_List_Read : public Unit_Test, public ::testing::WithParamInterface<Token_Case> {};

TEST_P(Token_List_Read, GivesEveryWord) {
  const Token_Case& c = GetParam();
  Write_File("list.txt", c.content);
  std::vector<std::string> names = {"stale entry"};
  ASSERT_TRUE(Read_Token_List("list.txt", "r+", names).Ok());
  ASSERT_EQ(names.size(), c.expected.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(Visible(names[i].substr(0, 80)), Visible(c.expected[i].substr(0, 80))) << i;
    EXPECT_EQ(names[i].size(), c.expected[i].size()) << i;
    EXPECT_TRUE(names[i] == c.expected[i]) << i;
  }
  EXPECT_EQ(Read_File("list.txt").value_or("<missing>"), c.content) << "a read changes nothing";
}

INSTANTIATE_TEST_SUITE_P(, Token_List_Read, ::testing::ValuesIn(token_cases), Case_Name());

using Token_List_File = Unit_Test;

// Lists made at random, with the names put in known: names of every byte that is not white space
// (the bytes beside the white-space range, NUL and the bytes from 0x80 among them), of a few
// bytes, of about one 64-byte block, of about the longest a name may be, and of more than one
// 64 KiB read (no name then); white space of every kind in runs of one byte, of about a block and
// of more than a read. Every name comes back whole, in order, wherever the reads and blocks fall,
// and every word longer than a name is skipped and counted.
TEST_F(Token_List_File, RandomListsComeBackNameForName) {
  std::uint64_t state = 20261222;
  const auto below = [&state](std::uint64_t n) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % n;
  };
  const std::string space_bytes = " \t\n\v\f\r";
  std::string name_bytes;
  for (int c = 0; c < 256; ++c) {
    if (space_bytes.find(static_cast<char>(c)) == std::string::npos) {
      name_bytes += static_cast<char>(c);
    }
  }
  const auto length = [&below](std::uint64_t short_length) {
    const std::uint64_t kind = below(100);
    if (kind < 3) return 70000 + below(70000);         // longer than a read
    if (kind < 6) return longest_name - 2 + below(5);  // about the longest name
    if (kind < 16) return 56 + below(16);              // about a block
    return 1 + below(short_length);
  };
  for (int round = 0; round < 6; ++round) {
    std::string text;
    std::vector<std::string> expected;
    std::int64_t overlong_words = 0;
    while (text.size() < 300000) {
      std::uint64_t spaces = below(4) == 0 ? 0 : length(3);
      if (expected.empty() && below(2) == 0) spaces = 0;  // some lists begin with a name
      for (std::uint64_t i = 0; i < spaces; ++i) text += space_bytes[below(space_bytes.size())];
      std::string name;
      for (std::uint64_t i = length(12); i > 0; --i) name += name_bytes[below(name_bytes.size())];
      if (!text.empty() && space_bytes.find(text.back()) == std::string::npos) {
        text += space_bytes[below(space_bytes.size())];  // two names are never run together
      }
      text += name;
      if (name.size() <= longest_name) {
        expected.push_back(name);
      } else {
        ++overlong_words;
      }
    }
    if (round % 2 == 1) text += std::string(1 + below(100), '\n');
    Write_File("list.txt", text);
    std::vector<std::string> names;
    std::int64_t skipped = -1;
    ASSERT_TRUE(Read_Token_List("list.txt", "r", names, &skipped).Ok());
    ASSERT_EQ(names.size(), expected.size()) << "round " << round;
    EXPECT_EQ(skipped, overlong_words) << "round " << round;
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_TRUE(names[i] == expected[i])
          << "round " << round << ", name " << i << " of " << expected[i].size()
          << " bytes: " << Visible(names[i].substr(0, 80));
    }
  }
}

// Token_Reader::Count_Entries: the entries equal to a name, found without splitting the list,
// must be exactly those that reading entry by entry finds.

// The entries of `content` equal to `name`, by reading the list entry by entry.
std::int64_t Counted_By_Entries(const std::string& content, const std::string& name) {
  Write_File("list.txt", content);
  std::vector<std::string> names;
  EXPECT_TRUE(Read_Token_List("list.txt", "r", names).Ok());
  return std::count(names.begin(), names.end(), name);
}

std::int64_t Counted_By_Search(const std::string& content, const std::string& name) {
  Write_File("list.txt", content);
  Token_Reader list;
  EXPECT_TRUE(list.Open_Quietly("list.txt", "r").Ok());
  std::int64_t calls = 0;
  const std::int64_t count = list.Count_Entries(name, [&calls] { ++calls; });
  EXPECT_FALSE(list.Failed());
  EXPECT_EQ(calls, count) << "one call for every entry";
  return count;
}

struct Count_Case {
  const char* name;
  std::string content;
  std::string looked_for;
  std::int64_t expected;
};

std::ostream& operator<<(std::ostream& os, const Count_Case& c) { return os << c.name; }

const std::size_t read_size = std::size_t{1} << 16;

const std::vector<Count_Case> count_cases = {
    {"alone", "kim", "kim", 1},
    {"first_and_last", "kim\nlee\nkim", "kim", 2},
    {"inside_longer_names", "akim\nkimb\nakimb\nkim.txt", "kim", 0},
    {"every_kind_of_white_space", " kim\tkim\vkim\fkim\rkim\n", "kim", 5},
    {"repeated_letters", "aaa aa a aa", "aa", 2},
    {"run_together_twice", "kimkim kim", "kim", 1},
    {"empty_list", "", "kim", 0},
    {"only_the_name_s_start", "ki", "kim", 0},
    {"nul_bytes", std::string("k\0m k\0m\0", 8), std::string("k\0m", 3), 1},
    {"high_bytes", "\xed\x95\x9c \xed\x95\x9c\xed", "\xed\x95\x9c", 1},
    {"white_space_in_the_name", "kim lee", "kim lee", 0},
    {"empty_name", "kim  lee", "", 0},
    {"across_the_first_read", std::string(read_size - 2, ' ') + "kim kim", "kim", 2},
    {"right_after_the_first_read", std::string(read_size, ' ') + "kim", "kim", 1},
    {"right_before_a_read_s_end", std::string(read_size - 3, ' ') + "kim", "kim", 1},
    {"longer_name_before_a_read_s_end", std::string(read_size - 3, ' ') + "kimb", "kim", 0},
    {"prefix_across_a_read", std::string(read_size - 1, ' ') + "akim", "kim", 0},
    {"longest_name", "x " + std::string(4096, 'n') + " y", std::string(4096, 'n'), 1},
    {"name_longer_than_a_name_can_be", "x " + std::string(4097, 'n') + " y", std::string(4097, 'n'),
     0},
    {"name_longer_than_half_a_read", "x " + std::string(read_size, 'n') + " y",
     std::string(read_size, 'n'), 0},
};

class Token_List_Count : public Unit_Test, public ::testing::WithParamInterface<Count_Case> {};

TEST_P(Token_List_Count, FindsTheEntriesThatEqualTheName) {
  const Count_Case& c = GetParam();
  EXPECT_EQ(Counted_By_Entries(c.content, c.looked_for), c.expected);
  EXPECT_EQ(Counted_By_Search(c.content, c.looked_for), c.expected);
}

INSTANTIATE_TEST_SUITE_P(, Token_List_Count, ::testing::ValuesIn(count_cases), Case_Name());

// Lists of a few names in runs of white space, the name looked for standing whole, inside longer
// names and across the places where the 64 KiB reads end.
TEST_F(Token_List_File, CountOfRandomListsIsTheCountOfTheirEntries) {
  std::uint64_t state = 20261225;
  const auto below = [&state](std::uint64_t n) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % n;
  };
  const std::string words[] = {"ab", "aba", "b", "abab", "ba", "bab"};
  for (int round = 0; round < 40; ++round) {
    const std::string& name = words[below(3)];
    std::string text;
    const std::size_t size = below(2) ? 3 * read_size + below(1000) : below(200);
    while (text.size() < size) {
      if (below(50) == 0) text += std::string(below(read_size), ' ');  // moves what follows
      text += words[below(std::size(words))];
      text += " \n\t"[below(3)];
      if (below(3) == 0) text += '\n';
    }
    if (below(2)) text.pop_back();  // some lists end with a name
    EXPECT_EQ(Counted_By_Search(text, name), Counted_By_Entries(text, name))
        << "round " << round << ", " << text.size() << " bytes, name " << name;
  }
}

// A read that fails is told, as Next tells it, and counts nothing that was not read.
TEST_F(Token_List_File, CountOverAReadErrorTellsIt) {
  Token_Reader list;
  ASSERT_TRUE(list.Open_Quietly("/proc/self/mem", "r").Ok());
  EXPECT_EQ(list.Count_Entries("kim", [] {}), 0);
  EXPECT_TRUE(list.Failed());
}

TEST_F(Token_List_File, MissingFileIsReportedAndLeavesNoEntries) {
  std::vector<std::string> names = {"stale entry"};
  EXPECT_FALSE(Read_Token_List("missing.txt", "r+", names).Ok());
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(File_Exists("missing.txt")) << "a reader must not create the file";
}

// A read that fails half-way must not pass for an empty or a shorter list, which a rewrite would
// then write back in place of the names. Reading this process's memory from address 0 is a read
// error on a regular file.
TEST_F(Token_List_File, ReadErrorIsNotTakenForAnEmptyList) {
  std::vector<std::string> names = {"old"};
  EXPECT_FALSE(Read_Token_List("/proc/self/mem", "r", names).Ok());
  EXPECT_TRUE(names.empty());
}

using Token_List_DeathTest = Unit_Test;

// A folder, a FIFO or a device where a data file should be is refused by name; reading a FIFO
// would wait for ever.
TEST_F(Token_List_DeathTest, NotRegularFileEndsNamingIt) {
  ASSERT_EQ(::mkdir("waitqueue.txt", 0755), 0);
  ASSERT_EQ(::mkfifo("registereduser.txt", 0644), 0);
  std::vector<std::string> names;
  EXPECT_EXIT(Read_Token_List("waitqueue.txt", "r", names), ::testing::ExitedWithCode(1),
              ::testing::StrEq("netprinter: waitqueue.txt is not a regular file\n"));
  EXPECT_EXIT(Read_Token_List("registereduser.txt", "r+", names), ::testing::ExitedWithCode(1),
              ::testing::StrEq("netprinter: registereduser.txt is not a regular file\n"));
}

TEST_F(Token_List_File, JoinPutsOneLineEndBetween) {
  EXPECT_EQ(Join_Token_List({}), "");
  EXPECT_EQ(Join_Token_List({"kim"}), "kim");
  EXPECT_EQ(Join_Token_List({"kim", "lee", "kim"}), "kim\nlee\nkim");
}

TEST_F(Token_List_File, WrittenListReadsBackTheSame) {
  const std::vector<std::string> names = {"kim", long_name, "Kim", "kim", name_with_nul};
  Write_File("list.txt", "\nold\ncontent\nthat is longer than nothing\n");
  Write_Token_List("list.txt", names);
  EXPECT_TRUE(Read_File("list.txt") == Join_Token_List(names));
  std::vector<std::string> read;
  ASSERT_TRUE(Read_Token_List("list.txt", "r", read).Ok());
  EXPECT_TRUE(read == names);
}

// A rewrite from the names read keeps every word too long to be a name as it stands, in its
// place among the names kept: the names taken out go, the names added come at the end.
struct Rewrite_Case {
  const char* name;
  std::optional<std::string> before;  // nothing: there is no list yet
  std::vector<std::string> names;
  std::string after;
};

std::ostream& operator<<(std::ostream& os, const Rewrite_Case& c) { return os << c.name; }

const std::string word_a(5000, 'a');  // longer than a name may be
const std::string word_b(200 * 1024, 'b');

const std::vector<Rewrite_Case> rewrite_cases = {
    {"no_list_yet", std::nullopt, {"a.txt"}, "a.txt"},
    {"names_alone", "a.txt\nb.txt", {"a.txt", "b.txt", "c.txt"}, "a.txt\nb.txt\nc.txt"},
    {"names_alone_taken_out", "a.txt b.txt\n\tc.txt", {"a.txt", "c.txt"}, "a.txt\nc.txt"},
    {"added_after_a_word",
     "a.txt\n" + word_a + "\nb.txt",
     {"a.txt", "b.txt", "c.txt"},
     "a.txt\n" + word_a + "\nb.txt\nc.txt"},
    {"first_name_taken_out", word_a + "\na.txt\nb.txt", {"b.txt"}, word_a + "\nb.txt"},
    {"name_after_a_word_taken_out",
     "a.txt\n" + word_a + "\nb.txt\nc.txt",
     {"a.txt", "c.txt"},
     "a.txt\n" + word_a + "\nc.txt"},
    {"every_name_taken_out", " a.txt " + word_a + "\tb.txt\n", {}, word_a},
    {"two_words",
     word_b + " a.txt\n" + word_a,
     {"a.txt", "x.txt"},
     word_b + "\na.txt\n" + word_a + "\nx.txt"},
    {"only_a_word_then_a_name", word_b, {"a.txt"}, word_b + "\na.txt"},
    // A name put together from two reads, then a word: the word is copied alone.
    {"word_after_a_name_across_a_read",
     std::string((std::size_t{1} << 16) - 3, ' ') + "kimberly\n" + word_a + "\nlee",
     {"kimberly", "lee"},
     "kimberly\n" + word_a + "\nlee"},
};

class Token_List_Rewrite : public Unit_Test, public ::testing::WithParamInterface<Rewrite_Case> {};

TEST_P(Token_List_Rewrite, KeepsWordsLongerThanANameInPlace) {
  const Rewrite_Case& c = GetParam();
  if (c.before) Write_File("list.txt", *c.before);
  ASSERT_TRUE(Write_Token_List("list.txt", c.names).Ok());
  const std::string after = Read_File("list.txt").value_or("<missing>");
  EXPECT_EQ(after.size(), c.after.size());
  EXPECT_TRUE(after == c.after) << Visible(after.substr(0, 80));
  std::vector<std::string> read;
  ASSERT_TRUE(Read_Token_List("list.txt", "r", read).Ok());
  EXPECT_EQ(read, c.names);
}

INSTANTIATE_TEST_SUITE_P(, Token_List_Rewrite, ::testing::ValuesIn(rewrite_cases), Case_Name());

TEST_F(Token_List_File, WritingAnEmptyListLeavesAnEmptyFile) {
  Write_File("list.txt", "kim\nlee");
  Write_Token_List("list.txt", {});
  EXPECT_EQ(Read_File("list.txt").value_or("<missing>"), "");
}

// ---------------------------------------------------------------------------------------------
// platform::Replace_File: the rewrite under every data file.

using Replace_File = Unit_Test;

// The read and write bits stay; a set-id or execute bit never does, since a data file is never a
// program.
TEST_F(Replace_File, KeepsThePermissionBitsLeavesNoTemporary) {
  for (mode_t bits : {mode_t{0640}, mode_t{0600}, mode_t{0604}, mode_t{0755}, mode_t{04775},
                      mode_t{02664}, mode_t{07777}}) {
    Write_File("data.txt", "old content, longer than the new one\n");
    ASSERT_EQ(::chmod("data.txt", bits), 0);
    platform::Replace_File("data.txt", "new");
    EXPECT_EQ(Read_File("data.txt").value_or("<missing>"), "new");
    EXPECT_EQ(Permission_Bits("data.txt"), bits & 0666) << std::oct << bits;
    auto files = Files_In(".");
    EXPECT_EQ(files.size(), 1u) << "only the replaced file may remain";
    EXPECT_TRUE(files.count("data.txt"));
  }
}

TEST_F(Replace_File, CreatesAMissingFileWithTheUsualBits) {
  mode_t mask = ::umask(022);
  platform::Replace_File("new.txt", "kim");
  ::umask(mask);
  EXPECT_EQ(Read_File("new.txt").value_or("<missing>"), "kim");
  EXPECT_EQ(Permission_Bits("new.txt"), mode_t{0644});
  EXPECT_EQ(Files_In(".").size(), 1u);
}

TEST_F(Replace_File, EmptyContentLeavesAnEmptyFile) {
  Write_File("data.txt", "something");
  platform::Replace_File("data.txt", "");
  EXPECT_EQ(Read_File("data.txt").value_or("<missing>"), "");
  EXPECT_EQ(Files_In(".").size(), 1u);
}

// A rewrite that cannot be made ends nothing: it says why, and the caller decides.
using Replace_File_Failure = Unit_Test;

TEST_F(Replace_File_Failure, LeavesOldFileNoTemporary) {
  // A folder in the file's place cannot be replaced by a file: the rename fails after the
  // temporary file was written, so this shows that the temporary is cleared away.
  ASSERT_EQ(::mkdir("data.txt", 0755), 0);
  Write_File("data.txt/inside", "keep");
  const platform::Status failure = platform::Replace_File("data.txt", "new");
  EXPECT_FALSE(failure.Ok());
  EXPECT_TRUE(failure.Reason().starts_with("cannot rewrite data.txt: ")) << failure.Reason();
  EXPECT_EQ(Read_File("data.txt/inside").value_or("<missing>"), "keep");
  EXPECT_TRUE(Files_In(".").empty()) << "no temporary file may be left beside data.txt";
}

TEST_F(Replace_File_Failure, MissingFolderNamesTheFile) {
  const platform::Status failure = platform::Replace_File("no_such_folder/data.txt", "new");
  EXPECT_EQ(failure.Error(), ENOENT);
  EXPECT_EQ(failure.Reason(), "cannot rewrite no_such_folder/data.txt: No such file or directory");
  EXPECT_TRUE(Files_In(".").empty());
}

// ---------------------------------------------------------------------------------------------
// platform::Append_File: the registry's addition, one write at the end of the file.

using Append_File = Unit_Test;

TEST_F(Append_File, AddsAtTheEndAndCreatesAMissingFile) {
  EXPECT_TRUE(platform::Append_Whole("list.txt", "\nkim").Ok());
  EXPECT_EQ(Read_File("list.txt").value_or("<missing>"), "\nkim");
  EXPECT_TRUE(platform::Append_Whole("list.txt", "\nlee").Ok());
  EXPECT_EQ(Read_File("list.txt").value_or("<missing>"), "\nkim\nlee");
}

TEST_F(Append_File, FailsWithoutWritingWhenItCannotOpen) {
  ASSERT_EQ(::mkdir("list.txt", 0755), 0);
  EXPECT_FALSE(platform::Append_Whole("list.txt", "\nkim").Ok());
  EXPECT_FALSE(platform::Append_Whole("no_such_folder/list.txt", "\nkim").Ok());
  EXPECT_FALSE(File_Exists("no_such_folder"));
}

// ---------------------------------------------------------------------------------------------
// platform::Result_File: a job's result file is opened and checked again for every piece, so one
// that another user swaps for a link or a hard link while the job prints is refused at the next
// piece, and nothing reaches the file it now leads to. (The console transcripts plant such files
// before a job; only here can the swap come between two pieces.)

using Result_File_Pieces = Unit_Test;

TEST_F(Result_File_Pieces, SwapWhilePrintingIsRefused) {
  Write_File("text.txt", "hello\n");
  Write_File("data.txt", "3000 100");
  platform::Reader text;
  ASSERT_TRUE(platform::Open_Text_To_Print(text, "text.txt").Ok());
  platform::Result_File result("result.txt", text, {"data.txt"});
  ASSERT_TRUE(result.Append("he").Ok());
  ASSERT_TRUE(result.Append("l").Ok());

  // A plain file that somebody else puts in its place is refused: it is not the one the job
  // wrote, and its reader may be anybody. It is made just after the job's file went, when most
  // file systems would hand it the same inode number were the job's file not still held.
  ASSERT_EQ(::unlink("result.txt"), 0);
  Write_File("other.txt", "planted");
  ASSERT_EQ(::rename("other.txt", "result.txt"), 0);
  EXPECT_EQ(result.Append("l").Reason(), "another file was put in its place while the job printed");
  EXPECT_EQ(Read_File("result.txt"), "planted");

  struct Swap {
    const char* name;
    int (*make)(const char*, const char*);
    const char* to;
    const char* failure;
  };
  for (const Swap& swap :
       {Swap{"link to the data file", ::symlink, "data.txt", "it is a symbolic link"},
        Swap{"hard link of the data file", ::link, "data.txt", "it is the data file data.txt"},
        Swap{"hard link of the text", ::link, "text.txt", "it is the text being printed"}}) {
    SCOPED_TRACE(swap.name);
    ASSERT_EQ(::unlink("result.txt"), 0);
    ASSERT_EQ(swap.make(swap.to, "result.txt"), 0);
    EXPECT_EQ(result.Append("l").Reason(), swap.failure);
  }
  EXPECT_EQ(Read_File("data.txt"), "3000 100");
  EXPECT_EQ(Read_File("text.txt"), "hello\n");

  // A result file that is gone is made again by the job, as its own: the job may go on.
  ASSERT_EQ(::unlink("result.txt"), 0);
  EXPECT_TRUE(result.Append("lo\n").Ok());
  EXPECT_EQ(Read_File("result.txt"), "lo\n");
}

// A result file that is there before the job begins is the job's only if it belongs to this user
// or to the text's owner, and nobody may read it who may not read the text.
TEST_F(Result_File_Pieces, ThereBeforeMustBeNoWiderThanTheText) {
  Write_File("text.txt", "hello\n");
  ASSERT_EQ(::chmod("text.txt", 0600), 0);
  platform::Reader text;
  ASSERT_TRUE(platform::Open_Text_To_Print(text, "text.txt").Ok());

  Write_File("result.txt", "before\n");
  ASSERT_EQ(::chmod("result.txt", 0644), 0);
  platform::Result_File wide("result.txt", text, {});
  EXPECT_EQ(wide.Append("h").Reason(), "more users may read it than may read the text");
  EXPECT_EQ(Read_File("result.txt"), "before\n");

  ASSERT_EQ(::chmod("result.txt", 0600), 0);
  platform::Result_File narrow("result.txt", text, {});
  EXPECT_TRUE(narrow.Append("h").Ok());
  EXPECT_EQ(Read_File("result.txt"), "before\nh");

  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs the superuser";
  ASSERT_EQ(::chown("result.txt", 65534, 65534), 0);
  platform::Result_File foreign("result.txt", text, {});
  EXPECT_EQ(foreign.Append("e").Reason(), "it belongs to another user");
  EXPECT_EQ(Read_File("result.txt"), "before\nh");
}

// A result file is one name in the working folder: a name with a folder part is refused, so
// nothing goes through a folder or a link that another user made, nor outside the folder.
TEST_F(Result_File_Pieces, NameWithAFolderIsRefused) {
  ASSERT_EQ(::mkdir("d", 0755), 0);
  ASSERT_EQ(::mkdir("elsewhere", 0755), 0);
  ASSERT_EQ(::mkdir("result_of_d", 0755), 0);
  Write_File("d/text.txt", "hello\n");
  ASSERT_EQ(::symlink("elsewhere", "result_of_l"), 0);
  platform::Reader text;
  ASSERT_TRUE(platform::Open_Text_To_Print(text, "d/text.txt").Ok());
  for (const char* name : {"result_of_l/text.txt", "result_of_d/text.txt",
                           "result_of_d/../result.txt", "./result.txt"}) {
    SCOPED_TRACE(name);
    platform::Result_File result(name, text, {});
    EXPECT_EQ(result.Probe().Reason(), "its name holds a '/'");
    EXPECT_EQ(result.Append("h").Reason(), "its name holds a '/'");
  }
  EXPECT_TRUE(std::filesystem::is_empty("elsewhere"));
  EXPECT_TRUE(std::filesystem::is_empty("result_of_d"));
  EXPECT_FALSE(File_Exists("result.txt"));
}

// The pieces go to the folder the job began in, even when the process has moved on.
TEST_F(Result_File_Pieces, StaysInTheFolderItBeganIn) {
  Write_File("text.txt", "hello\n");
  ASSERT_EQ(::mkdir("other", 0755), 0);
  platform::Reader text;
  ASSERT_TRUE(platform::Open_Text_To_Print(text, "text.txt").Ok());
  platform::Result_File result("result.txt", text, {});
  ASSERT_TRUE(result.Append("he").Ok());
  ASSERT_EQ(::chdir("other"), 0);
  EXPECT_TRUE(result.Append("llo").Ok());
  ASSERT_EQ(::chdir(".."), 0);
  EXPECT_EQ(Read_File("result.txt"), "hello");
  EXPECT_FALSE(File_Exists("other/result.txt"));
}

// The look before a job is admitted: whatever the worker would refuse is refused, nothing is
// created, written or changed, and what the worker would take is taken.
struct Probe_Case {
  std::string name;
  std::function<void()> plant;  // what stands at "result.txt" (or does not)
  std::string failure;          // empty: the probe passes
  std::string result_name = "result.txt";
};

void PrintTo(const Probe_Case& c, std::ostream* os) { *os << c.name; }

std::vector<Probe_Case> Probe_Cases() {
  return {
      {"nothing there yet", [] {}, ""},
      {"a file of ours, no wider than the text",
       [] {
         Write_File("result.txt", "earlier\n");
         ASSERT_EQ(::chmod("result.txt", 0600), 0);
       },
       ""},
      {"a symbolic link", [] { ASSERT_EQ(::symlink("data.txt", "result.txt"), 0); },
       "it is a symbolic link"},
      {"a symbolic link to nothing", [] { ASSERT_EQ(::symlink("none.txt", "result.txt"), 0); },
       "it is a symbolic link"},
      {"a FIFO", [] { ASSERT_EQ(::mkfifo("result.txt", 0644), 0); }, "it is not a regular file"},
      {"a folder", [] { ASSERT_EQ(::mkdir("result.txt", 0755), 0); }, "it is not a regular file"},
      {"a hard link of the text", [] { ASSERT_EQ(::link("text.txt", "result.txt"), 0); },
       "it is the text being printed"},
      {"a hard link of a data file", [] { ASSERT_EQ(::link("data.txt", "result.txt"), 0); },
       "it is the data file data.txt"},
      {"wider than the text",
       [] {
         Write_File("result.txt", "earlier\n");
         ASSERT_EQ(::chmod("result.txt", 0644), 0);
       },
       "more users may read it than may read the text"},
      {"a name too long for the folder", [] {}, "File name too long", std::string(256, 'r')},
      {"a name as long as a name may be", [] {}, "", std::string(255, 'r')},
  };
}

class Result_File_Probe : public Unit_Test, public ::testing::WithParamInterface<Probe_Case> {};

TEST_P(Result_File_Probe, RefusesWhatTheWorkerWould) {
  const Probe_Case& c = GetParam();
  Write_File("text.txt", "hello\n");
  ASSERT_EQ(::chmod("text.txt", 0600), 0);
  Write_File("data.txt", "3000 100");
  c.plant();
  if (HasFatalFailure()) return;
  const Files before = Files_In(".");
  platform::Reader text;
  ASSERT_TRUE(platform::Open_Text_To_Print(text, "text.txt").Ok());

  platform::Result_File result(c.result_name, text, {"data.txt"});
  const platform::Status probed = result.Probe();
  EXPECT_EQ(probed.Ok(), c.failure.empty());
  EXPECT_EQ(probed.Reason(), c.failure);
  EXPECT_EQ(Files_In("."), before) << "the probe changed the folder";
  if (c.name == "nothing there yet" || c.result_name != "result.txt") {
    struct stat status {};
    EXPECT_NE(::lstat(c.result_name.c_str(), &status), 0) << "the probe created the result file";
  }
}

INSTANTIATE_TEST_SUITE_P(, Result_File_Probe, ::testing::ValuesIn(Probe_Cases()), Case_Name());

// A folder that this user may not write to takes no new result file; one of its files that is
// there already and ours may still be written.
TEST_F(Result_File_Pieces, ProbeOfAFolderNotOursToWrite) {
  Write_File("text.txt", "hello\n");
  Write_File("result_of_kept.txt", "");
  // What the probes find, as 0 when both find what they should.
  auto probe = [] {
    platform::Reader text;
    if (!platform::Open_Text_To_Print(text, "text.txt").Ok()) return 1;
    platform::Result_File fresh("result.txt", text, {});
    platform::Result_File kept("result_of_kept.txt", text, {});
    const bool fresh_refused = fresh.Probe().Reason() == "Permission denied";
    return fresh_refused && kept.Probe().Ok() ? 0 : 2;
  };
  if (::geteuid() == 0) {
    // The superuser may write to any folder: the probes run as another user, in a child, in a
    // folder of the superuser's where that user owns the old result file.
    ASSERT_EQ(::chmod(".", 0755), 0);
    ASSERT_EQ(::chmod("text.txt", 0666), 0);
    ASSERT_EQ(::chown("result_of_kept.txt", 65534, 65534), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
          if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(3);
          std::_Exit(probe());
        },
        ::testing::ExitedWithCode(0), "");
    return;
  }
  ASSERT_EQ(::chmod(".", 0555), 0);
  const int found = probe();
  ASSERT_EQ(::chmod(".", 0755), 0);
  EXPECT_EQ(found, 0);
}

// A rewrite of a file that is there writes its temporary file for the owner alone until the
// commit gives it the old file's bits: a private list is never readable while it is written out.
TEST_F(Replace_File, TemporaryIsPrivateUntilTheCommit) {
  Write_File("list.txt", "kim");
  ASSERT_EQ(::chmod("list.txt", 0640), 0);
  {
    platform::Rewrite rewrite("list.txt");
    rewrite.Write("lee");
    std::string temporary;
    for (const auto& [name, content] : Files_In(".")) {
      if (name != "list.txt") temporary = name;
    }
    ASSERT_TRUE(temporary.starts_with("list.txt.netprinter-")) << temporary;
    EXPECT_EQ(Permission_Bits(temporary), 0600u);
    rewrite.Commit();
  }
  EXPECT_EQ(Read_File("list.txt"), "lee");
  EXPECT_EQ(Permission_Bits("list.txt"), 0640u);
  EXPECT_EQ(Files_In(".").size(), 1u);
}

}  // namespace
