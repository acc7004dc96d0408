// The registry edits: what "registereduser.txt" holds afterwards, byte for byte, and the reports
// that each add or delete prints.
#include "store/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/console_io.h"
#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/read_boundaries.h"
#include "support/scratch.h"
#include "support/unit_fixture.h"

using namespace testing_support;

namespace {

// Each test writes this text to "consumables.txt", and its two numbers must stay equal to the 2500
// and 60 that Report passes on, or the expected reports no longer fit. A registry edit reads the
// stock for its report but must leave the file as it was.
const std::string stock = "2500 60";

// One admin result report over the stock above: `error` is the error block's message, or empty.
std::string Report(const std::string& error, const std::vector<std::string>& users) {
  return Admin_Report(error, 2500, 60, users);
}

// Messages of the two refusals; in both cases the registry keeps its bytes exactly.
const std::string already = "Already Registered User(Does not add)";
const std::string unregistered = "Unregistered User(Does not delete)";

enum class Edit { add, remove };

// `before` and `after` are whole file contents, and `out` is everything the edit prints, which can
// be several reports in a row. The rows are filled by position, so the order of the fields
// matters.
struct Edit_Case {
  const char* name;
  std::string before;
  Edit edit;
  std::string user;
  std::string after;
  std::string out;
};

// GoogleTest prints the parameter of a failing case through this operator; giving only the name
// keeps the long texts of some rows out of the message.
std::ostream& operator<<(std::ostream& os, const Edit_Case& c) { return os << c.name; }

// Names("u", 3) gives "u0\nu1\nu2": no line end at either edge, so a row that joins two such runs
// has to supply the one between them.
std::string Names(const char* prefix, int count) {
  std::string joined;
  for (int i = 0; i < count; ++i)
    joined += (i ? "\n" : "") + std::string(prefix) + std::to_string(i);
  return joined;
}

// The same names in the same order as Names gives, as the list a report needs; the two must change
// together.
std::vector<std::string> Name_List(const char* prefix, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

// long_b ends in "kim", so a delete of "kim" that matched the tail of a name would show. Both
// strings have to be defined above edit_cases, because globals in one source file are initialised
// from top to bottom and the table copies them.
const std::string long_a(300, 'a');
const std::string long_b = std::string(200, 'b') + "kim";

// An accepted addition expects `before`, a line end and the name: "kim\nlee\n" becomes
// "kim\nlee\n\nbob", and the blank line in it counts as no entry. A refused edit expects `before`
// again. The refusal is reported once for each matching entry, so adding "kim" to "kim\nlee\nkim"
// expects two reports.
const std::vector<Edit_Case> edit_cases = {
    // Additions append a line end and the name, whatever the file ended with.
    {"add_to_empty_registry", "", Edit::add, "kim", "\nkim", Report("", {"kim"})},
    {"add_to_grown_registry", "\nkim\nlee", Edit::add, "bob", "\nkim\nlee\nbob",
     Report("", {"kim", "lee", "bob"})},
    {"add_after_a_trailing_line_end", "kim\nlee\n", Edit::add, "bob", "kim\nlee\n\nbob",
     Report("", {"kim", "lee", "bob"})},
    {"add_to_white_space_only", " \n\t", Edit::add, "kim", " \n\t\nkim", Report("", {"kim"})},
    {"add_registered_name", "\nkim\nlee", Edit::add, "lee", "\nkim\nlee",
     Report(already, {"kim", "lee"})},
    {"add_name_that_stands_twice", "kim\nlee\nkim", Edit::add, "kim", "kim\nlee\nkim",
     Report(already, {"kim", "lee", "kim"}) + Report(already, {"kim", "lee", "kim"})},
    {"add_case_different_name", "\nkim", Edit::add, "Kim", "\nkim\nKim",
     Report("", {"kim", "Kim"})},
    {"add_prefix_of_a_registered_name", "kimberly", Edit::add, "kim", "kimberly\nkim",
     Report("", {"kimberly", "kim"})},
    {"add_longer_form_of_a_name", "kim", Edit::add, "kimberly", "kim\nkimberly",
     Report("", {"kim", "kimberly"})},
    {"add_very_long_name_whole", "\nkim", Edit::add, long_a, "\nkim\n" + long_a,
     Report("", {"kim", long_a})},

    // A delete rewrites the file from the names kept: one line end between them, none around.
    {"delete_every_occurrence", "\nkim\nlee\nkim\nbob\nkim", Edit::remove, "kim", "lee\nbob",
     Report("", {"lee", "bob"})},
    {"delete_the_only_entry", "\nkim", Edit::remove, "kim", "", Report("", {})},
    {"delete_the_only_name_standing_twice", "kim\n\nkim\n", Edit::remove, "kim", "",
     Report("", {})},
    {"delete_unregistered_name", "\nkim\nlee\n", Edit::remove, "bob", "\nkim\nlee\n",
     Report(unregistered, {"kim", "lee"})},
    {"delete_from_empty_registry", "", Edit::remove, "kim", "", Report(unregistered, {})},
    {"delete_keeps_other_letter_case", "kim\nKim", Edit::remove, "Kim", "kim", Report("", {"kim"})},
    {"delete_is_no_prefix_match", "kimberly\nkim\nki", Edit::remove, "kim", "kimberly\nki",
     Report("", {"kimberly", "ki"})},
    {"delete_drops_outer_white_space", "\n\nkim\n lee\t\nbob\n\n", Edit::remove, "lee", "kim\nbob",
     Report("", {"kim", "bob"})},
    {"delete_first_keeps_order", "\nkim\nlee\nbob", Edit::remove, "kim", "lee\nbob",
     Report("", {"lee", "bob"})},
    {"delete_last_keeps_order", "\nkim\nlee\nbob", Edit::remove, "bob", "kim\nlee",
     Report("", {"kim", "lee"})},
    {"delete_keeps_more_than_forty_names", Names("u", 20) + "\ngone\n" + Names("w", 25),
     Edit::remove, "gone", Names("u", 20) + "\n" + Names("w", 25),
     [] {
       // The 45 kept names in file order, the u names and then the w names; "gone" stood between
       // the two runs.
       std::vector<std::string> kept = Name_List("u", 20);
       for (const std::string& name : Name_List("w", 25)) kept.push_back(name);
       return Report("", kept);
     }()},
    {"delete_keeps_very_long_names_whole", "\n" + long_a + "\nkim\n" + long_b, Edit::remove, "kim",
     long_a + "\n" + long_b, Report("", {long_a, long_b})},
    {"delete_very_long_name", "\n" + long_a + "\nkim", Edit::remove, long_a, "kim",
     Report("", {"kim"})},
};

// The registry is scanned 64 KiB at a time: the names that begin in one read and end in another
// match, are kept and are listed whole, and a part of one is no name of its own.
std::vector<std::string> Without(std::vector<std::string> names, const std::string& name) {
  // The list comes in by value, so the caller's names stay usable for the next row. Every equal
  // entry goes, just as a delete drops every occurrence.
  std::erase(names, name);
  return names;
}

std::vector<std::string> With(std::vector<std::string> names, const std::string& name) {
  // At the end, where an addition puts its name.
  names.push_back(name);
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  // The separator goes in only once there is text before it, which gives the form a delete writes:
  // one line end between names, none around them.
  for (const std::string& name : names) text += (text.empty() ? "" : "\n") + name;
  return text;
}

// These rows compute their expected texts from the name lists that come with each file text, so
// they follow the support helpers if those change.
std::vector<Edit_Case> Read_Boundary_Cases() {
  const Name_File across = Name_Across_A_Read();
  const Name_File longer = Name_Longer_Than_A_Read();
  const std::string& name_200k = Name_Of_200_KiB();
  // Only the names are used here. They go with longer.text as the list its reports show, without
  // the overlong word, while longer.names still holds that word and gives the rewritten file.
  const Name_File no_word = Entry_Longer_Than_A_Name();
  const Name_File longest = Longest_Name_Across_A_Read();
  // The longest accepted name, cut from the front of the overlong word. It is already registered
  // in longest.text, but in longer.text it is merely the start of a longer word, so there the
  // addition must go through.
  const std::string longest_id = name_200k.substr(0, list_longest_name);
  // The refused 200 KiB addition expects an unchanged file and yet an ordinary report with no
  // error block, unlike the addition of a name already registered.
  return {
      {"add_name_across_a_read", across.text, Edit::add, "kimberly", across.text,
       Report(already, across.names)},
      {"add_part_of_a_name_across_a_read", across.text, Edit::add, "kim", across.text + "\nkim",
       Report("", With(across.names, "kim"))},
      {"delete_name_across_a_read", across.text, Edit::remove, "kimberly",
       Joined(Without(across.names, "kimberly")), Report("", Without(across.names, "kimberly"))},
      {"delete_keeps_a_name_across_a_read", across.text, Edit::remove, "lee",
       Joined(Without(across.names, "lee")), Report("", Without(across.names, "lee"))},
      {"add_longest_name_across_a_read", longest.text, Edit::add, longest_id, longest.text,
       Report(already, longest.names)},
      {"delete_longest_name_across_a_read", longest.text, Edit::remove, longest_id,
       Joined(Without(longest.names, longest_id)), Report("", Without(longest.names, longest_id))},
      // A word longer than a name can be is no name: an addition of it is refused, a delete
      // finds nothing in it, and a rewrite keeps it as it stood, in its place. The report
      // leaves it out.
      {"add_200_KiB_name_refused", longer.text, Edit::add, name_200k, longer.text,
       Report("", no_word.names)},
      {"add_first_4_KiB_of_a_200_KiB_word", longer.text, Edit::add, longest_id,
       longer.text + "\n" + longest_id, Report("", With(no_word.names, longest_id))},
      {"delete_200_KiB_word_finds_nothing", longer.text, Edit::remove, name_200k, longer.text,
       Report(unregistered, no_word.names)},
      {"delete_keeps_a_200_KiB_word", longer.text, Edit::remove, "lee",
       Joined(Without(longer.names, "lee")), Report("", Without(no_word.names, "lee"))},
      {"delete_keeps_a_word_after_a_name_across_a_read", across.text + "\n" + name_200k,
       Edit::remove, "lee", Joined(Without(across.names, "lee")) + "\n" + name_200k,
       Report("", Without(across.names, "lee"))},
      {"delete_keeps_a_200_KiB_word_last", longer.text + "\nkim", Edit::remove, "lee",
       Joined(Without(longer.names, "lee")) + "\nkim",
       Report("", With(Without(no_word.names, "lee"), "kim"))},
  };
}

class Registry_Edit : public Unit_Test, public ::testing::WithParamInterface<Edit_Case> {};

// Both files must exist before the edit: the report shows the stock, and an edit without a
// registry ends the process.
TEST_P(Registry_Edit, Writes) {
  const Edit_Case& c = GetParam();
  Write_File("consumables.txt", stock);
  Write_File("registereduser.txt", c.before);
  if (c.edit == Edit::add) {
    Add_User(c.user, "chief");
  } else {
    Delete_User(c.user, "chief");
  }
  EXPECT_EQ(Visible(Read_File("registereduser.txt").value_or("<missing>")), Visible(c.after));
  EXPECT_EQ(Visible(Output()), Visible(c.out));
  EXPECT_EQ(Read_File("consumables.txt").value_or("<missing>"), stock);
  // The two are the files written above, so the count relies on a scratch directory that held
  // nothing else.
  EXPECT_EQ(Files_In(".").size(), 2u) << "no temporary file may be left behind";
}

std::vector<Edit_Case> All_Edit_Cases() {
  std::vector<Edit_Case> cases = edit_cases;
  // The fixed table is const and is copied, while the boundary rows, with their large texts, are
  // moved out of the temporary list, which lives until the loop ends.
  for (Edit_Case& c : Read_Boundary_Cases()) cases.push_back(std::move(c));
  return cases;
}

// The empty first argument leaves the suite without a prefix. GoogleTest requires the generated
// test names to be unique and made of letters, digits and underscores, so new rows should be named
// accordingly.
INSTANTIATE_TEST_SUITE_P(, Registry_Edit, ::testing::ValuesIn(All_Edit_Cases()), Case_Name());

using Registry_Edits = Unit_Test;

// The delete leaves "kim\nbob" with no line end around it, so the line end of the next addition is
// the only separator. A deleted name can be added again and then stands last, not in its old
// place. Output is compared once, as three reports in a row.
TEST_F(Registry_Edits, AddAfterADeleteAppendsLineEndAndName) {
  Write_File("consumables.txt", stock);
  Write_File("registereduser.txt", "\nkim\nlee\nbob");
  Delete_User("lee", "chief");
  EXPECT_EQ(Visible(Read_File("registereduser.txt").value_or("<missing>")), Visible("kim\nbob"));
  Add_User("zed", "chief");
  EXPECT_EQ(Visible(Read_File("registereduser.txt").value_or("<missing>")),
            Visible("kim\nbob\nzed"));
  Add_User("lee", "chief");
  EXPECT_EQ(Visible(Read_File("registereduser.txt").value_or("<missing>")),
            Visible("kim\nbob\nzed\nlee"));
  EXPECT_EQ(Visible(Output()),
            Visible(Report("", {"kim", "bob"}) + Report("", {"kim", "bob", "zed"}) +
                    Report("", {"kim", "bob", "zed", "lee"})));
}

// A delete puts a new file in place of the old one, so the bits have to be carried over. 0640
// differs from the 0644 that a new file commonly gets under umask 022, and the content check shows
// that a rewrite did take place.
TEST_F(Registry_Edits, ADeleteKeepsTheRegistrysPermissionBits) {
  Write_File("consumables.txt", stock);
  Write_File("registereduser.txt", "kim\nlee");
  ASSERT_EQ(::chmod("registereduser.txt", 0640), 0);
  Delete_User("kim", "chief");
  EXPECT_EQ(Permission_Bits("registereduser.txt"), mode_t{0640});
  EXPECT_EQ(Read_File("registereduser.txt").value_or("<missing>"), "lee");
}

TEST_F(Registry_Edits, UnregisteredDeleteDoesNotRewrite) {
  Write_File("consumables.txt", stock);
  Write_File("registereduser.txt", "\nkim");
  const ino_t before = File_Inode("registereduser.txt");
  // Two zeros would compare equal below and prove nothing, so a real inode number is required
  // first.
  ASSERT_NE(before, ino_t{0});
  Delete_User("lee", "chief");
  EXPECT_EQ(File_Inode("registereduser.txt"), before)
      << "a rewrite would have put a new file in its place";
}

using Registry_Edits_DeathTest = Unit_Test;

// EXPECT_EXIT runs each edit in a child process, so its exit leaves the test running and the
// second edit can follow. StrEq has to match the whole captured text, so anything printed before
// the message would fail it. The child works on the same directory, which is why the file checks
// afterwards can see what it did.
TEST_F(Registry_Edits_DeathTest, NoRegistryEndsBeforeAnyOutput) {
  Write_File("consumables.txt", stock);
  EXPECT_EXIT(On_Stderr([] { Add_User("kim", "chief"); }), ::testing::ExitedWithCode(1),
              ::testing::StrEq("Registered File Dismiss.....\n"));
  EXPECT_EXIT(On_Stderr([] { Delete_User("kim", "chief"); }), ::testing::ExitedWithCode(1),
              ::testing::StrEq("Registered File Dismiss.....\n"));
  EXPECT_FALSE(File_Exists("registereduser.txt")) << "an edit must not create the registry";
  EXPECT_EQ(Read_File("consumables.txt").value_or("<missing>"), stock);
}

}  // namespace
