// Calendar times as text and back: "YYYY-MM-DDTHH:MM:SS+HH:MM", the local time with its offset
// from UTC, as events, the job table and the status page give their times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace platform {

// `time` as "YYYY-MM-DDTHH:MM:SS+HH:MM" ("-HH:MM" west of UTC).
std::string Iso8601(const Calendar& time);

// The seconds since 1970-01-01T00:00:00Z of a time of exactly that form, or nothing for any other
// text (another length, a field that is not all digits, a month, day, hour, minute, second or
// offset out of its range).
std::optional<std::int64_t> Iso8601_Seconds(std::string_view text);

}  // namespace platform
