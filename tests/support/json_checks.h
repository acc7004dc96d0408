// Reading what the program's JSON views write with a real JSON parser: a whole document
// (--status --json, --estimate --json) or the lines of a job log. The parser is strict: a string
// that is not valid UTF-8, a raw control character or anything after the value is an error.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace testing_support {

// `text` as one JSON value, or nothing when it is not exactly one (surrounding white space aside).
inline std::optional<nlohmann::json> Parse_Json(const std::string& text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// A job log read line by line: each line parsed on its own, and the lines that were not one
// JSON object, or not ended by a line feed.
struct Log_Lines {
  std::vector<nlohmann::json> objects;
  std::vector<std::string> bad;
};

inline Log_Lines Parse_Log(const std::string& log) {
  Log_Lines lines;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end == std::string::npos ? end : end - at);
    std::optional<nlohmann::json> object = Parse_Json(line);
    if (end == std::string::npos || !object || !object->is_object()) {
      lines.bad.push_back(line);
    } else {
      lines.objects.push_back(std::move(*object));
    }
    at = end == std::string::npos ? log.size() : end + 1;
  }
  return lines;
}

// True for a local time as the job log writes it: ISO 8601 to the second, with the offset from
// UTC as a sign, hours and minutes ("2026-12-22T09:07:03+01:00").
inline bool Is_Local_Iso8601(const std::string& time) {
  static const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{2}:\d{2})");
  return std::regex_match(time, form);
}

}  // namespace testing_support
