#include "journal/events.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "journal/json.h"
#include "platform/append_log.h"
#include "platform/clock.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "platform/iso8601.h"
#include "platform/process.h"
#include "state/limits.h"
#include "state/state.h"
#include "util/visible_text.h"

namespace {

std::mutex events_lock;
std::deque<Event> recent;  // newest at the front
// Moved on after each change of `recent`, under events_lock.
std::atomic<std::uint64_t> recent_version{0};
platform::Append_Log job_log;
std::string job_log_path;
bool job_log_failed = false;  // warned once; each later line tries the log again
std::string held;             // lines held back while the log is a text being printed

const char* Kind_Name(Event_Kind kind) {
  switch (kind) {
    case Event_Kind::admitted: return "admitted";
    case Event_Kind::started: return "started";
    case Event_Kind::refused: return "refused";
    case Event_Kind::held: return "held";
    case Event_Kind::done: return "done";
    case Event_Kind::stopped: return "stopped";
    case Event_Kind::cancelled: return "cancelled";
    case Event_Kind::unprinted: return "unprinted";
    case Event_Kind::refill: return "refill";
    case Event_Kind::add: return "add";
    case Event_Kind::remove: return "delete";
  }
  return "unknown";
}

// Opens the log at `job_log_path` with every check; false with the reason when it can't or may
// not be the log.
bool Open_Log(std::string& reason) {
  // Names the printer gives files of its own, in the data folder: not created, not touched.
  if (platform::In_Working_Folder(job_log_path)) {
    const std::size_t slash = job_log_path.rfind('/');
    const std::string name =
        slash == std::string::npos ? job_log_path : job_log_path.substr(slash + 1);
    if (std::ranges::count(files::All(), name) != 0) {
      reason = "it is a data file of the printer";
      return false;
    }
    if (name.starts_with("result_of_")) {
      reason = "it is a result file of the printer";
      return false;
    }
  }
  const platform::Status opened = job_log.Open(job_log_path, files::All());
  reason = opened.Reason();
  return opened.Ok();
}

// Stops logging after a failure, with one message.
void Give_Up(const char* what, const std::string& reason) {
  job_log.Close();
  if (!job_log_failed) {
    platform::Write_Error("netprinter: cannot " + std::string(what) + " the job log " +
                          util::Visible_Text(job_log_path) + ": " + reason +
                          "; events are not logged until it can be written again\n");
  }
  job_log_failed = true;
}

void Write_Line(const std::string& line) {
  if (const platform::Status written = job_log.Write(line); !written.Ok()) {
    Give_Up("write", written.Reason());
    return;
  }
  job_log_failed = false;
}

// True while the log is the text of a job that a worker of this process prints, or of the job
// that `event` admits to print now (its worker starts once the event is noted).
bool Log_Is_Printing(const Event& event) {
  if (((event.kind == Event_Kind::admitted && event.charged) ||
       event.kind == Event_Kind::started) &&
      job_log.Is_File(event.file)) {
    return true;
  }
  const Slot_Handles slots = Copy_Slots();
  for (const std::shared_ptr<Worker_Control>& slot : slots) {
    if (slot && !slot->finished.load() && !slot->stop_request.load() &&
        job_log.Is_File(slot->file)) {
      return true;
    }
  }
  return false;
}

// Appends the line of `event` to the job log; the caller holds events_lock.
void Log_Line(const Event& event) {
  // A log that failed (the disk was full), or one renamed or removed since the last line
  // (rotated): opened again by name, and tried again.
  if (job_log_failed || job_log.Moved()) {
    std::string reason;
    if (!Open_Log(reason)) {
      Give_Up("reopen", reason);
      return;
    }
  }
  std::string line = Json_Text(Event_Json(event)) + "\n";
  if (Log_Is_Printing(event)) {
    held += line;
    return;
  }
  if (!held.empty()) line = std::exchange(held, "") + line;
  Write_Line(line);
}

}  // namespace

std::string Local_Time_Iso8601() { return platform::Iso8601(platform::Local_Time()); }

nlohmann::json Event_Json(const Event& event) {
  nlohmann::json json = {{"time", event.time}, {"event", Kind_Name(event.kind)}, {"id", event.id}};
  switch (event.kind) {
    case Event_Kind::admitted: json["charged"] = event.charged; [[fallthrough]];
    case Event_Kind::started:
    case Event_Kind::done:
      json["file"] = event.file;
      json["ink"] = event.ink;
      json["pages"] = event.pages;
      break;
    case Event_Kind::refused:
      if (event.refusal == Refusal::no_such_command) {
        json["command"] = event.file;
      } else {
        json["file"] = event.file;
      }
      json["reason"] = event.reason;
      // The need that the stock did not cover.
      if (Is_Short_Of_Stock(event.refusal)) {
        json["ink"] = event.ink;
        json["pages"] = event.pages;
      }
      break;
    case Event_Kind::stopped:
      json["file"] = event.file;
      json["user"] = event.user;
      break;
    case Event_Kind::cancelled:
      json["file"] = event.file;
      json["user"] = event.user;
      json["reason"] = event.reason;
      break;
    case Event_Kind::unprinted:
      json["file"] = event.file;
      json["reason"] = event.reason;
      break;
    case Event_Kind::held:
      json["file"] = event.file;
      json["ink"] = event.ink;
      json["pages"] = event.pages;
      json["waiting_for"] = event.consumable;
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
  if (event.job != 0) json["job"] = event.job;
  if (event.via_ipp) json["via"] = "ipp";
  return json;
}

void Note_Event(Event event) {
  event.time = Local_Time_Iso8601();
  if (event.refusal != Refusal::none) event.reason = Word_Of(event.refusal);
  std::lock_guard<std::mutex> hold(events_lock);
  if (!job_log_path.empty()) Log_Line(event);
  recent.push_front(std::move(event));
  if (recent.size() > recent_event_count) recent.pop_back();
  ++recent_version;
}

std::vector<Event> Recent_Events() {
  std::lock_guard<std::mutex> hold(events_lock);
  return {recent.begin(), recent.end()};
}

std::uint64_t Recent_Events_Version() { return recent_version.load(); }

bool Open_Job_Log(const std::string& path, std::string& problem) {
  std::lock_guard<std::mutex> hold(events_lock);
  job_log_path = path;
  job_log_failed = false;
  held.clear();
  std::string reason;
  if (Open_Log(reason)) return true;
  job_log_path.clear();
  problem =
      "netprinter: cannot open the job log " + util::Visible_Text(path) + ": " + reason + "\n";
  return false;
}

void Forget_Events() {
  std::lock_guard<std::mutex> hold(events_lock);
  recent.clear();
  ++recent_version;
}

void Close_Job_Log() {
  std::lock_guard<std::mutex> hold(events_lock);
  if (!held.empty() && job_log.Is_Open() && !job_log_failed) Write_Line(std::exchange(held, ""));
  held.clear();
  job_log.Close();
  job_log_path.clear();
}
