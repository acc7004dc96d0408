/*
 * Turns calendar times into fixed-width text and parses that text back into seconds since the
 * epoch. Parsing checks length and separators first, then reads the digit fields, then checks
 * ranges, and only then does the day arithmetic; each step relies on the ones before it.
 */
#include "platform/iso8601.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// The number that the `width` digits at `at` give, or -1 when one of them is not a digit.
int Digits(std::string_view text, std::size_t at, std::size_t width) {
  int number = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    number = number * 10 + (text[i] - '0');
  }
  return number;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t Days_Since_Epoch(int year, int month, int day) {
  const int y = year - (month <= 2 ? 1 : 0);
  // January and February count to the year before, so year 0 can give y = -1; subtracting 399
  // makes the division round down, to era -1.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int year_of_era = y - era * 400;
  // Years start in March here, which puts the leap day last. For 1970-01-01 this gives day 306 of
  // year 1969, and the final sum is 0.
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return std::int64_t{era} * 146097 + day_of_era - 719468;
}

bool Is_Leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int Days_In_Month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && Is_Leap(year) ? 29 : days[month - 1];
}

}  // namespace

std::string Iso8601(const Calendar& time) {
  // The sign is printed apart from the hours, so that -30 minutes becomes "-00:30".
  const int offset = std::abs(time.utc_offset_minutes);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", time.year,
                time.month, time.day, time.hour, time.minute, time.second,
                time.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

std::optional<std::int64_t> Iso8601_Seconds(std::string_view text) {
  // 0123456789012345678901234
  // YYYY-MM-DDTHH:MM:SS+HH:MM
  if (text.size() != 25 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || (text[19] != '+' && text[19] != '-') || text[22] != ':') {
    return std::nullopt;
  }
  const int year = Digits(text, 0, 4);
  const int month = Digits(text, 5, 2);
  const int day = Digits(text, 8, 2);
  const int hour = Digits(text, 11, 2);
  const int minute = Digits(text, 14, 2);
  const int second = Digits(text, 17, 2);
  const int offset_hours = Digits(text, 20, 2);
  const int offset_minutes = Digits(text, 23, 2);
  // The month is checked before Days_In_Month indexes its table with it. Second 60 passes, and
  // counts as second 0 of the next minute.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > Days_In_Month(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60 ||
      offset_hours < 0 || offset_hours > 23 || offset_minutes < 0 || offset_minutes > 59) {
    return std::nullopt;
  }
  const int offset = (text[19] == '-' ? -1 : 1) * (offset_hours * 60 + offset_minutes) * 60;
  return Days_Since_Epoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

}  // namespace platform
