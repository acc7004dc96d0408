#include "views/status.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "journal/json.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "state/limits.h"
#include "state/state.h"
#include "store/data_files.h"
#include "store/token_list.h"
#include "util/text.h"
#include "util/visible_text.h"

namespace {

// Whether a look at a data file found it; when not, records why.
bool Found(const char* path, platform::Open_Result opened, std::vector<File_Problem>& problems) {
  switch (opened) {
    case platform::Open_Result::opened: return true;
    case platform::Open_Result::not_regular:
      problems.push_back({path, "not a regular file"});
      break;
    case platform::Open_Result::cannot_open:
      problems.push_back({path, std::strerror(errno)});
      break;
  }
  return false;
}

// Reads a data file for looking only: never created, never locked. Returns the content, or
// records why it could not be read.
std::optional<std::string> Look_At(const char* path, std::vector<File_Problem>& problems) {
  std::string content;
  if (!Found(path, platform::Read_Whole_File(path, "r", content), problems)) return std::nullopt;
  return content;
}

std::optional<std::vector<std::string>> Look_At_List(const char* path,
                                                     std::vector<File_Problem>& problems) {
  std::vector<std::string> names;
  if (!Found(path, Look_At_Token_List(path, names), problems)) return std::nullopt;
  return names;
}

Slot_View View_Of(const Worker_Control& control) {
  Slot_View view;
  view.stopped = control.stop_request.load();
  // A job that has ended leaves its slot idle; a stopped one stays in view, marked as stopped.
  view.busy = view.stopped || !control.finished.load();
  if (!view.busy) return view;
  view.file = control.file;
  view.user = control.user;
  view.pages_done = control.pages_done.load();
  view.pages_estimated = control.pages_estimated;
  view.bytes_done = control.bytes_done.load();
  view.bytes_total = control.bytes_total.load();
  return view;
}

void Add_Names(std::string& text, const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += "  " + std::to_string(i + 1) + ". " + util::Visible_Text(names[i]) + "\n";
  }
}

nlohmann::json Names_Json(const std::optional<std::vector<std::string>>& names) {
  if (!names) return nullptr;
  return *names;
}

// The data files alone. Never creates, locks or rewrites a file.
Status_Snapshot Read_Status() {
  Status_Snapshot status;
  if (const std::optional<std::string> content = Look_At(files::consumables, status.problems)) {
    Stock_Pair stock;
    if (Parse_Stock_Pair(*content, stock)) {
      status.stock = stock;
    } else {
      status.problems.push_back(
          {files::consumables,
           "does not begin with two whole numbers (ink units, then paper sheets)"});
    }
  }
  status.users = Look_At_List(files::registry, status.problems);
  status.queue = Look_At_List(files::wait_queue, status.problems);
  return status;
}

// The text of --status, lines for a person. The files it could not read are not among them:
// they are diagnostics, for the standard error stream.
std::string Status_Text(const Status_Snapshot& status) {
  std::string text;
  if (status.stock) {
    text += "ink:   " + std::to_string(status.stock->ink) + " of " + std::to_string(ink_limit) +
            " units\n";
    text += "paper: " + std::to_string(status.stock->paper) + " of " + std::to_string(paper_limit) +
            " sheets\n";
  }
  if (status.users) {
    text += "registered users: " + std::to_string(status.users->size()) + "\n";
    Add_Names(text, *status.users);
  }
  if (status.queue) {
    text += "wait queue, oldest first: " +
            util::Count_Of(static_cast<std::int64_t>(status.queue->size()), "name", "names") + "\n";
    Add_Names(text, *status.queue);
    text +=
        "the queue admits " + util::Count_Of(*status.Admissible(), "more job", "more jobs") + "\n";
  }
  return text;
}

}  // namespace

std::optional<int> Status_Snapshot::Admissible() const {
  if (!queue) return std::nullopt;
  const auto held = static_cast<std::int64_t>(queue->size());
  return static_cast<int>(
      std::max<std::int64_t>(0, static_cast<std::int64_t>(queue_admits_up_to) + 1 - held));
}

Status_Snapshot Read_Live_Status() {
  Status_Snapshot status = Read_Status();
  status.live = true;
  std::shared_ptr<Worker_Control> slots[2];
  {
    std::lock_guard<std::mutex> hold(slot_view_lock);
    slots[0] = thread[0];
    slots[1] = thread[1];
  }
  for (int i = 0; i < 2; ++i) {
    if (slots[i]) status.slots[i] = View_Of(*slots[i]);
  }
  status.events = Recent_Events();
  return status;
}

int Show_Status(bool json) {
  const Status_Snapshot status = Read_Status();
  std::string problems;
  for (const File_Problem& problem : status.problems) {
    problems += "netprinter: cannot read " + problem.file + ": " + problem.problem + "\n";
  }
  if (!problems.empty()) platform::Write_Error(problems);
  platform::Write_Block(json ? Json_Pretty(Status_Json(status)) + "\n" : Status_Text(status));
  return status.problems.empty() ? 0 : 1;
}

nlohmann::json Status_Json(const Status_Snapshot& status) {
  nlohmann::json json;
  if (status.stock) {
    json["stock"] = {{"ink", status.stock->ink},
                     {"paper", status.stock->paper},
                     {"ink_limit", ink_limit},
                     {"paper_limit", paper_limit}};
  } else {
    json["stock"] = nullptr;
  }
  json["users"] = Names_Json(status.users);
  json["queue"] = Names_Json(status.queue);
  if (const std::optional<int> admissible = status.Admissible()) {
    json["admissible"] = *admissible;
  } else {
    json["admissible"] = nullptr;
  }
  json["problems"] = nlohmann::json::array();
  for (const File_Problem& problem : status.problems) {
    json["problems"].push_back({{"file", problem.file}, {"problem", problem.problem}});
  }
  if (status.live) {
    json["workers"] = nlohmann::json::array();
    for (int i = 0; i < 2; ++i) {
      const Slot_View& slot = status.slots[i];
      nlohmann::json worker = {{"slot", i}, {"busy", slot.busy}};
      if (slot.busy) {
        worker["stopped"] = slot.stopped;
        worker["file"] = slot.file;
        worker["user"] = slot.user;
        worker["pages_done"] = slot.pages_done;
        worker["pages"] = slot.pages_estimated;
        worker["bytes_done"] = slot.bytes_done;
        worker["bytes"] = slot.bytes_total;
      }
      json["workers"].push_back(std::move(worker));
    }
    json["events"] = nlohmann::json::array();
    for (const Event& event : status.events) json["events"].push_back(Event_Json(event));
  }
  return json;
}
