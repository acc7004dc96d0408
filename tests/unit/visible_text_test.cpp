// util::Visible_Text: which bytes a text view shows as escapes, and that everything else, valid
// UTF-8 next to the controls and stray bytes that are no controls, passes through untouched.

#include "util/visible_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_names.h"

namespace {

struct Escape_Case {
  std::string name;
  std::string text;
  std::string shown;
};

void PrintTo(const Escape_Case& c, std::ostream* os) { *os << c.name; }

class Visible_Text_Cases : public ::testing::TestWithParam<Escape_Case> {};

TEST_P(Visible_Text_Cases, ShowsControlsAsEscapes) {
  const Escape_Case& c = GetParam();
  EXPECT_EQ(util::Visible_Text(c.text), c.shown);
  // Escaping what was escaped changes nothing: a message built from escaped names may pass
  // through a second escaping writer.
  EXPECT_EQ(util::Visible_Text(c.shown), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    , Visible_Text_Cases,
    ::testing::Values(
        Escape_Case{"plain", "kim report.txt", "kim report.txt"}, Escape_Case{"empty", "", ""},
        Escape_Case{"backslash_kept", R"(a\x1b\b)", R"(a\x1b\b)"},
        Escape_Case{"escape_sequence", "\x1b[31mred\x1b[0m", R"(\x1b[31mred\x1b[0m)"},
        Escape_Case{"nul_and_c0_ends", std::string("a\0b\x1f", 4), R"(a\x00b\x1f)"},
        Escape_Case{"white_space_controls", "a\tb\nc\rd", R"(a\x09b\x0ac\x0dd)"},
        Escape_Case{"del", "a\x7f", R"(a\x7f)"},
        Escape_Case{"c1_csi_in_utf8",
                    "a\xc2\x9b"
                    "2J",
                    R"(a\xc2\x9b2J)"},
        Escape_Case{"c1_first_and_last", "\xc2\x80\xc2\x9f", R"(\xc2\x80\xc2\x9f)"},
        Escape_Case{"nbsp_after_c1_kept", "\xc2\xa0", "\xc2\xa0"},
        Escape_Case{"lone_c1_byte",
                    "a\x9b"
                    "2J",
                    R"(a\x9b2J)"},
        Escape_Case{"right_to_left_override", "evil\xe2\x80\xaetxt.exe",
                    R"(evil\xe2\x80\xaetxt.exe)"},
        Escape_Case{"embeddings_and_overrides", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
                    R"(\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad)"},
        Escape_Case{"isolates", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
                    R"(\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9)"},
        // Neighbours of the ranges: an em dash, U+202F and U+2065 are shown as they are.
        Escape_Case{"neighbours_kept", "\xe2\x80\x94\xe2\x80\xaf\xe2\x81\xa5",
                    "\xe2\x80\x94\xe2\x80\xaf\xe2\x81\xa5"},
        Escape_Case{"utf8_kept", "caf\xc3\xa9 \xea\xb9\x80 \xf0\x9f\x98\x80",
                    "caf\xc3\xa9 \xea\xb9\x80 \xf0\x9f\x98\x80"},
        // Bytes that are not UTF-8 but no control to any terminal stay (JSON shows them as
        // U+FFFD); the override cut short is no override, but its continuation byte 0x80 is a
        // C1 control once it stands alone.
        Escape_Case{"latin1_kept", "caf\xe9", "caf\xe9"},
        Escape_Case{"cut_override", "a\xe2\x80", "a\xe2\\x80"},
        Escape_Case{"overlong_c1_not_decoded", "\xc1\x9b", "\xc1\\x9b"}),
    testing_support::Case_Name());

// util::Display_Width: the columns a terminal gives a name, which the text views pad by.
struct Width_Case {
  std::string name;
  std::string text;
  std::size_t columns;
};

void PrintTo(const Width_Case& c, std::ostream* os) { *os << c.name; }

class Display_Width_Cases : public ::testing::TestWithParam<Width_Case> {};

TEST_P(Display_Width_Cases, CountsColumnsAsATerminalShowsThem) {
  const Width_Case& c = GetParam();
  EXPECT_EQ(util::Display_Width(c.text), c.columns);
}

INSTANTIATE_TEST_SUITE_P(
    , Display_Width_Cases,
    ::testing::Values(Width_Case{"empty", "", 0}, Width_Case{"ascii", "job12.txt", 9},
                      // Two Hangul syllables take two columns each.
                      Width_Case{"hangul_wide", "\xed\x95\x9c\xea\xb8\x80.txt", 8},
                      Width_Case{"accented_narrow", "caf\xc3\xa9", 4},
                      // e and a combining acute accent: one column.
                      Width_Case{"combining_mark", "e\xcc\x81", 1},
                      Width_Case{"emoji_wide", "\xf0\x9f\x98\x80", 2},
                      // A byte that is no UTF-8 lead shows as one replacement character; a stray
                      // continuation byte, as before, as none.
                      Width_Case{"latin1_byte", "caf\xe9", 4},
                      Width_Case{"stray_continuation",
                                 "a\xa0"
                                 "b",
                                 2}),
    testing_support::Case_Name());

}  // namespace
