#include "journal/events.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>

#include "journal/json.h"
#include "platform/append_log.h"
#include "platform/clock.h"
#include "platform/console_io.h"
#include "platform/files.h"

namespace {

std::mutex events_lock;
std::deque<Event> recent;  // newest at the front
platform::Append_Log job_log;
std::string job_log_path;
bool job_log_failed = false;  // warned once; later lines are not tried

const char* Kind_Name(Event_Kind kind) {
  switch (kind) {
    case Event_Kind::admitted: return "admitted";
    case Event_Kind::refused: return "refused";
    case Event_Kind::done: return "done";
    case Event_Kind::stopped: return "stopped";
    case Event_Kind::unprinted: return "unprinted";
    case Event_Kind::refill: return "refill";
    case Event_Kind::add: return "add";
    case Event_Kind::remove: return "delete";
  }
  return "unknown";
}

// "YYYY-MM-DDTHH:MM:SS+HH:MM" for the local time now.
std::string Local_Time_Iso8601() {
  const platform::Calendar now = platform::Local_Time();
  const int offset = std::abs(now.utc_offset_minutes);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", now.year, now.month,
                now.day, now.hour, now.minute, now.second, now.utc_offset_minutes < 0 ? '-' : '+',
                offset / 60, offset % 60);
  return text;
}

}  // namespace

nlohmann::json Event_Json(const Event& event) {
  nlohmann::json json = {{"time", event.time}, {"event", Kind_Name(event.kind)}, {"id", event.id}};
  switch (event.kind) {
    case Event_Kind::admitted: json["charged"] = event.charged; [[fallthrough]];
    case Event_Kind::done:
      json["file"] = event.file;
      json["ink"] = event.ink;
      json["pages"] = event.pages;
      break;
    case Event_Kind::refused:
      if (event.reason == "no_such_command") {
        json["command"] = event.file;
      } else {
        json["file"] = event.file;
      }
      json["reason"] = event.reason;
      // The need that the stock did not cover.
      if (event.reason == "no_consumables") {
        json["ink"] = event.ink;
        json["pages"] = event.pages;
      }
      break;
    case Event_Kind::stopped:
      json["file"] = event.file;
      json["user"] = event.user;
      break;
    case Event_Kind::unprinted:
      json["file"] = event.file;
      json["reason"] = event.reason;
      break;
    case Event_Kind::refill:
      json["consumable"] = event.consumable;
      json["asked"] = event.asked;
      json["added"] = event.added;
      json["stock"] = event.stock;
      json["full"] = event.full;
      break;
    case Event_Kind::add:
    case Event_Kind::remove:
      json["user"] = event.user;
      json["found"] = event.found;
      break;
  }
  return json;
}

void Note_Event(Event event) {
  event.time = Local_Time_Iso8601();
  std::string line;
  std::lock_guard<std::mutex> hold(events_lock);
  if (job_log.Is_Open() && !job_log_failed) {
    line = Json_Text(Event_Json(event)) + "\n";
    if (!job_log.Write(line)) {
      job_log_failed = true;
      platform::Write_Error("netprinter: cannot write the job log " + job_log_path + ": " +
                            std::strerror(errno) + "; no further events are logged\n");
    }
  }
  recent.push_front(std::move(event));
  if (recent.size() > recent_event_count) recent.pop_back();
}

std::vector<Event> Recent_Events() {
  std::lock_guard<std::mutex> hold(events_lock);
  return {recent.begin(), recent.end()};
}

bool Open_Job_Log(const std::string& path) {
  std::lock_guard<std::mutex> hold(events_lock);
  job_log_path = path;
  job_log_failed = false;
  return job_log.Open(path);
}
