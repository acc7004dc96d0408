// JSON as the outside views write it. Names are bytes: an ID or a file name that is not valid
// UTF-8 is shown with U+FFFD in its place, here only; the data files keep the bytes as they are.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// `json` as compact text.
inline std::string Json_Text(const nlohmann::json& json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// `json` indented for a person.
inline std::string Json_Pretty(const nlohmann::json& json) {
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}
