// The admin result report: the error block of its code, the stock and the numbered user list,
// each read afresh from the data files, byte for byte.
#include "store/admin_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/console_io.h"
#include "support/case_names.h"
#include "support/read_boundaries.h"
#include "support/scratch.h"
#include "support/unit_fixture.h"

using namespace testing_support;

namespace {

// The parts that the tests below join into an expected report: an optional error block, the result
// banner, the stock line, the list banner, the user line and the end banner, in that order. The
// first test spells the same text out in full instead, so a slip in one of these constants does
// not go unnoticed.
const std::string error_top = "$$$$$$$$$$$$$$$$$$$$$ERROR!$$$$$$$$$$$$$$$$$\n";
const std::string error_bottom = "$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$\n";
const std::string result_banner = "*******************Current Admin Result*****************\n";
const std::string list_banner = "*******************Registered User List*****************\n";
const std::string end_banner = "******************End of Admin Result*******************\n";

// Fixture for tests that compare a whole report as one string, so an extra, lost or reordered line
// fails them too.
class Admin_Report : public Unit_Test {
 protected:
  // Both texts are written exactly as given, with no line end added: the cases depend on whether a
  // file ends in one.
  void Files(const std::string& stock, const std::string& registry) {
    Write_File("consumables.txt", stock);
    Write_File("registereduser.txt", registry);
  }
  // A file that is gone reads as "<missing>", which keeps it apart from an empty one; the empty
  // registry case needs that difference. The count of two holds only when both files were set up
  // first, so a test that leaves one out cannot use this helper.
  void Expect_Files_Unchanged(const std::string& stock, const std::string& registry) {
    EXPECT_EQ(Visible(Read_File("consumables.txt").value_or("<missing>")), Visible(stock));
    EXPECT_EQ(Visible(Read_File("registereduser.txt").value_or("<missing>")), Visible(registry));
    EXPECT_EQ(Files_In(".").size(), 2u) << "the report creates no file";
  }
};

TEST_F(Admin_Report, TheDuplicateAddExampleGivesItsEightLines) {
  Files("3000 95", "kim\nlee");
  Make_Admin_Result('S');
  EXPECT_EQ(Visible(Output()),
            Visible("$$$$$$$$$$$$$$$$$$$$$ERROR!$$$$$$$$$$$$$$$$$\n"
                    "Already Registered User(Does not add)\n"
                    "$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$\n"
                    "*******************Current Admin Result*****************\n"
                    "Remain ink is 3000, Remain paper is 95\n"
                    "*******************Registered User List*****************\n"
                    "1. User kim 2. User lee \n"
                    "******************End of Admin Result*******************\n"));
}

// The code selects the error block and nothing else; letter case tells 'd' from 'D'.
struct Code_Case {
  // The argument handed to Make_Admin_Result as it stands, including the NUL character.
  char code;
  const char* block;  // the error block, or "" for none
};

std::ostream& operator<<(std::ostream& os, const Code_Case& c) {
  return os << "'" << c.code << "'";
}

// The fixture is already a GoogleTest test class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class Report_Code : public Admin_Report, public ::testing::WithParamInterface<Code_Case> {};

TEST_P(Report_Code, OpensWithTheBlockOfItsCodeOnly) {
  const Code_Case& c = GetParam();
  // The stock values are a negative number and the largest 32-bit int, which must come out as they
  // were read. The registry's leading line end must not count as an entry: kim is still number 1.
  Files("-5 2147483647\n", "\nkim\nlee\n");
  Make_Admin_Result(c.code);
  EXPECT_EQ(Visible(Output()), Visible(std::string(c.block) + result_banner +
                                       "Remain ink is -5, Remain paper is 2147483647\n" +
                                       list_banner + "1. User kim 2. User lee \n" + end_banner));
  Expect_Files_Unchanged("-5 2147483647\n", "\nkim\nlee\n");
}

// Only the capitals S, D and C open with a block. G, an unrelated letter, the lower-case forms and
// NUL all go straight to the result banner.
INSTANTIATE_TEST_SUITE_P(
    , Report_Code,
    ::testing::Values(Code_Case{'S',
                                "$$$$$$$$$$$$$$$$$$$$$ERROR!$$$$$$$$$$$$$$$$$\n"
                                "Already Registered User(Does not add)\n"
                                "$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$\n"},
                      Code_Case{'D',
                                "$$$$$$$$$$$$$$$$$$$$$ERROR!$$$$$$$$$$$$$$$$$\n"
                                "Unregistered User(Does not delete)\n"
                                "$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$\n"},
                      Code_Case{'C',
                                "$$$$$$$$$$$$$$$$$$$$$ERROR!$$$$$$$$$$$$$$$$$\n"
                                "Consumables already Full(Limit)\n"
                                "$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$\n"},
                      Code_Case{'G', ""}, Code_Case{'g', ""}, Code_Case{'d', ""},
                      Code_Case{'x', ""}, Code_Case{'s', ""}, Code_Case{'c', ""},
                      Code_Case{'\0', ""}),
    [](const auto& test) {
      // GoogleTest wants unique test names of letters, digits and underscores, so NUL needs a word
      // of its own. The prefix keeps 'd' and 'D' apart by more than letter case: they become
      // lower_d and upper_D. The comparison with 'a' suffices because the other codes here are
      // capitals, which come before it in ASCII.
      char code = test.param.code;
      if (code == '\0') return std::string("nul");
      return std::string(code >= 'a' ? "lower_" : "upper_") + code;
    });

struct List_Case {
  const char* name;
  std::string registry;
  // Holds the space that follows each entry, the last one included, but not the line end, which
  // the test adds. With no users it is empty, and the report still prints a blank line there.
  std::string list_line;  // the line between the list banner and the end banner
};

std::ostream& operator<<(std::ostream& os, const List_Case& c) { return os << c.name; }

class Report_List : public Admin_Report, public ::testing::WithParamInterface<List_Case> {};

TEST_P(Report_List, NumbersEveryEntryFromOne) {
  const List_Case& c = GetParam();
  Files("3000 100", c.registry);
  // Code 'd' prints no error block, so the expected text can start at the result banner.
  Make_Admin_Result('d');
  EXPECT_EQ(Visible(Output()), Visible(result_banner + "Remain ink is 3000, Remain paper is 100\n" +
                                       list_banner + c.list_line + "\n" + end_banner));
  Expect_Files_Unchanged("3000 100", c.registry);
}

// "1. User NAME 2. User NAME ...": the list line of `names`.
std::string List_Line(const std::vector<std::string>& names) {
  std::string line;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Numbers start at 1 while the index starts at 0, and the space is added after the last name
    // as well: kim and lee give "1. User kim 2. User lee ".
    line += std::to_string(i + 1) + ". User " + names[i] + " ";
  }
  return line;
}

// The registry is scanned 64 KiB at a time: a name is listed whole wherever the reads cut it.
List_Case Listed(const char* name, const Name_File& file) {
  return {name, file.text, List_Line(file.names)};
}

// The filler stops three bytes short of a read, so the six white-space bytes before kim are split:
// "\n\t " ends one read and "\r\n\n" begins the next. Neither half may yield an empty entry or use
// up a number.
Name_File Spaces_Across_A_Read() {
  Name_File file = Filler(list_read_size - 3);
  file.text += "\n\t \r\n\nkim";
  file.names.push_back("kim");
  return file;
}

// A repeated name is listed again under its own number, not merged. In the cases built from
// filler, the size places the name: kimberly has eight letters, so filler of list_read_size - 8
// makes it end exactly where a read ends.
INSTANTIATE_TEST_SUITE_P(
    , Report_List,
    ::testing::Values(
        List_Case{"empty_registry", "", ""}, List_Case{"only_white_space", "\n \n\t", ""},
        List_Case{"one_name", "kim", "1. User kim "},
        List_Case{"leading_line_end", "\nkim\nlee", "1. User kim 2. User lee "},
        List_Case{"trailing_line_end", "kim\nlee\n", "1. User kim 2. User lee "},
        List_Case{"name_listed_twice", "kim\nlee\nkim", "1. User kim 2. User lee 3. User kim "},
        List_Case{"long_name_whole", "\nabcdefghijklmnopqrstuvwxyz\nkim",
                  "1. User abcdefghijklmnopqrstuvwxyz 2. User kim "},
        List_Case{"numbers_past_nine", "a b c d e f g h i j k",
                  "1. User a 2. User b 3. User c 4. User d 5. User e 6. User f 7. User g "
                  "8. User h 9. User i 10. User j 11. User k "},
        Listed("name_across_a_read", Name_Across_A_Read()),
        Listed("name_ends_at_a_read", Then(Filler(list_read_size - 8), {"kimberly"})),
        Listed("name_starts_a_read", Then(Filler(list_read_size), {"kimberly", "lee"})),
        Listed("longest_name_across_a_read", Longest_Name_Across_A_Read()),
        Listed("entry_of_200_KiB_left_out", Entry_Longer_Than_A_Name()),
        Listed("spaces_across_reads", Spaces_Across_A_Read())),
    Case_Name());

TEST_F(Admin_Report, ReadsTheFilesAfreshOnEveryCall) {
  Files("3000 100", "kim");
  Make_Admin_Result('d');
  Files("10 20", "kim\nlee");
  Make_Admin_Result('d');
  // The output of both calls is compared together, so stock or names kept from the first call
  // would show up in the second half.
  EXPECT_EQ(Visible(Output()), Visible(result_banner + "Remain ink is 3000, Remain paper is 100\n" +
                                       list_banner + "1. User kim \n" + end_banner + result_banner +
                                       "Remain ink is 10, Remain paper is 20\n" + list_banner +
                                       "1. User kim 2. User lee \n" + end_banner));
}

using Admin_Report_DeathTest = Admin_Report;

TEST_F(Admin_Report_DeathTest, NoRegistryEndsAfterTheStockLines) {
  Write_File("consumables.txt", "3000 95");
  // EXPECT_EXIT runs the call in a child process and matches only its standard error, hence
  // On_Stderr. The expected text has no list banner: the registry must be opened before that
  // banner is printed.
  EXPECT_EXIT(
      On_Stderr([] { Make_Admin_Result('S'); }), ::testing::ExitedWithCode(1),
      ::testing::StrEq(error_top + "Already Registered User(Does not add)\n" + error_bottom +
                       result_banner + "Remain ink is 3000, Remain paper is 95\n" +
                       "Registered File Dismiss.....\n"));
  EXPECT_FALSE(File_Exists("registereduser.txt")) << "the report must not create the registry";
}

TEST_F(Admin_Report_DeathTest, NoStockEndsWithTheInputMessage) {
  Write_File("registereduser.txt", "kim");
  // The message stands alone, without even the result banner, so the stock has to be read before
  // that banner is printed.
  EXPECT_EXIT(On_Stderr([] { Make_Admin_Result('d'); }), ::testing::ExitedWithCode(1),
              ::testing::StrEq("Cannot open input file....\n"));
  // The error block is printed before the stock is read, so it stands before the message.
  EXPECT_EXIT(On_Stderr([] { Make_Admin_Result('C'); }), ::testing::ExitedWithCode(1),
              ::testing::StrEq(error_top + "Consumables already Full(Limit)\n" + error_bottom +
                               "Cannot open input file....\n"));
  EXPECT_FALSE(File_Exists("consumables.txt"));
}

TEST_F(Admin_Report_DeathTest, BadStockEndsNamingTheFile) {
  Files("full full", "kim");
  // Code 'G' has no error block, so the message about the stock is the entire output. The check
  // after it makes sure that the failed read left both files as they were.
  EXPECT_EXIT(On_Stderr([] { Make_Admin_Result('G'); }), ::testing::ExitedWithCode(1),
              ::testing::StrEq("netprinter: consumables.txt does not begin with two whole numbers "
                               "(ink units, then paper sheets)\n"));
  Expect_Files_Unchanged("full full", "kim");
}

}  // namespace
