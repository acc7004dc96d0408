// Calendar times as "YYYY-MM-DDTHH:MM:SS+HH:MM" and back: the text that events, the job table and
// the status page carry, and the seconds that the status page sorts by and IPP reports.

#include "platform/iso8601.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/case_names.h"

using testing_support::Case_Name;

namespace {

// Checks the conversion of calendar times to text and of text to seconds since 1970 in UTC. One
// table holds valid times with both expected results, the other holds texts that must give no
// value at all. The parser is fed the table's own text and not the formatter's output, so an error
// shared by both directions cannot cancel out.
struct Time_Case {
  const char* name;
  // In order: year, month, day, hour, minute, second, and the offset in minutes east of UTC,
  // negative to the west.
  platform::Calendar time;
  std::string text;
  // The offset is already taken off: 09:07:03 at +01:00 counts as 08:07:03 UTC.
  std::int64_t seconds;
};

void PrintTo(const Time_Case& c, std::ostream* os) { *os << c.name; }

class Iso8601_Round_Trip : public ::testing::TestWithParam<Time_Case> {};

TEST_P(Iso8601_Round_Trip, FormatsAndParsesBack) {
  const Time_Case& c = GetParam();
  EXPECT_EQ(platform::Iso8601(c.time), c.text);
  // Wrapped in an optional so that a real time is told from a failure; the second before 1970 is a
  // valid -1.
  EXPECT_EQ(platform::Iso8601_Seconds(c.text), std::optional<std::int64_t>(c.seconds));
}

// An offset of -330 minutes is written -05:30, and taking it off moves 23:59:59 on February 29 to
// 05:29:59 on March 1 in UTC. Likewise 14 * 60 moves noon on February 29, 2000 back to 22:00 the
// day before. 2147483648 is one more than a signed 32-bit count can hold, and the last row falls
// in the year 10000 once in UTC.
INSTANTIATE_TEST_SUITE_P(
    Table, Iso8601_Round_Trip,
    ::testing::Values(
        Time_Case{"epoch", {1970, 1, 1, 0, 0, 0, 0}, "1970-01-01T00:00:00+00:00", 0},
        Time_Case{
            "east_of_utc", {2026, 3, 5, 9, 7, 3, 60}, "2026-03-05T09:07:03+01:00", 1772698023},
        Time_Case{"west_half_hour_leap_day",
                  {2024, 2, 29, 23, 59, 59, -330},
                  "2024-02-29T23:59:59-05:30",
                  1709270999},
        Time_Case{"before_epoch", {1969, 12, 31, 23, 59, 59, 0}, "1969-12-31T23:59:59+00:00", -1},
        Time_Case{"leap_century",
                  {2000, 2, 29, 12, 0, 0, 14 * 60},
                  "2000-02-29T12:00:00+14:00",
                  951775200},
        Time_Case{
            "past_32_bits", {2038, 1, 19, 3, 14, 8, 0}, "2038-01-19T03:14:08+00:00", 2147483648},
        Time_Case{"last_year",
                  {9999, 12, 31, 23, 59, 59, -12 * 60},
                  "9999-12-31T23:59:59-12:00",
                  253402343999}),
    Case_Name{});

struct Bad_Case {
  const char* name;
  std::string text;
};

void PrintTo(const Bad_Case& c, std::ostream* os) { *os << c.name; }

class Iso8601_Bad : public ::testing::TestWithParam<Bad_Case> {};

// Out-of-range fields must be refused, not carried over into the next day or month.
TEST_P(Iso8601_Bad, IsNoTime) {
  EXPECT_EQ(platform::Iso8601_Seconds(GetParam().text), std::nullopt);
}

// Most rows spoil a single part of 2026-03-05T09:07:03+01:00, so a failure points at one rule. The
// blank in the year and the sign in the month keep the text's length, and a lenient number reader
// would take both. 2100 is no leap year, being divisible by 100 but not by 400, whereas 2000 in
// the table above is one.
INSTANTIATE_TEST_SUITE_P(
    Table, Iso8601_Bad,
    ::testing::Values(Bad_Case{"empty", ""}, Bad_Case{"no_offset", "2026-03-05T09:07:03"},
                      Bad_Case{"zulu", "2026-03-05T09:07:03Z"},
                      Bad_Case{"trailing_text", "2026-03-05T09:07:03+01:00x"},
                      Bad_Case{"space_for_t", "2026-03-05 09:07:03+01:00"},
                      Bad_Case{"blank_in_year", " 026-03-05T09:07:03+01:00"},
                      Bad_Case{"sign_in_month", "2026-+3-05T09:07:03+01:00"},
                      Bad_Case{"letter_in_minute", "2026-03-05T09:0x:03+01:00"},
                      Bad_Case{"other_offset_sign", "2026-03-05T09:07:03*01:00"},
                      Bad_Case{"no_offset_colon", "2026-03-05T09:07:03+0100"},
                      Bad_Case{"month_zero", "2026-00-05T09:07:03+01:00"},
                      Bad_Case{"month_13", "2026-13-05T09:07:03+01:00"},
                      Bad_Case{"day_zero", "2026-03-00T09:07:03+01:00"},
                      Bad_Case{"april_31", "2026-04-31T09:07:03+01:00"},
                      Bad_Case{"february_29_common_year", "2026-02-29T09:07:03+01:00"},
                      Bad_Case{"february_29_century", "2100-02-29T09:07:03+01:00"},
                      Bad_Case{"hour_24", "2026-03-05T24:00:00+01:00"},
                      Bad_Case{"minute_60", "2026-03-05T09:60:03+01:00"},
                      Bad_Case{"second_61", "2026-03-05T09:07:61+01:00"},
                      Bad_Case{"offset_hour_24", "2026-03-05T09:07:03+24:00"},
                      Bad_Case{"offset_minute_60", "2026-03-05T09:07:03+01:60"}),
    Case_Name{});

}  // namespace
