#include "views/status.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "journal/json.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "platform/process.h"
#include "state/limits.h"
#include "state/state.h"
#include "store/data_files.h"
#include "store/token_list.h"
#include "util/text.h"
#include "util/visible_text.h"
#include "version.h"

namespace {

// When the program started, for its uptime: taken as the program is loaded.
const std::chrono::steady_clock::time_point program_start = std::chrono::steady_clock::now();

std::mutex addresses_lock;
std::vector<std::string> panel_addresses;
std::string printer_uri;

constexpr std::size_t whole_list = std::numeric_limits<std::size_t>::max();

// Records why a data file could not be looked at.
void Note_Problem(const char* path, const platform::Status& why,
                  std::vector<File_Problem>& problems) {
  problems.push_back({path, why.Reason()});
}

// Reads a data file for looking only: never created, never locked. Returns the content, or
// records why it could not be read.
std::optional<std::string> Look_At(const char* path, std::vector<File_Problem>& problems) {
  std::string content;
  const platform::Status opened = platform::Read_Whole_File(path, "r", content);
  if (opened.Ok()) return content;
  Note_Problem(path, opened, problems);
  return std::nullopt;
}

// Reads a name list for looking only, keeping its first `keep` names and counting every one, so
// that a list of any length costs the memory of the names kept.
std::optional<Name_List> Look_At_List(const char* path, std::size_t keep,
                                      std::vector<File_Problem>& problems) {
  auto reader = std::make_unique<Token_Reader>();
  const platform::Status opened = reader->Open_Quietly(path, "r");
  if (!opened.Ok()) {
    Note_Problem(path, opened, problems);
    return std::nullopt;
  }
  Name_List list;
  for (std::string_view name; reader->Next(name); ++list.count) {
    if (list.names.size() < keep) list.names.emplace_back(name);
  }
  if (reader->Failed()) {
    Note_Problem(path, reader->Read_Failure(), problems);
    return std::nullopt;
  }
  return list;
}

// consumables.txt, read and parsed, or a problem recorded.
void Read_Stock(Status_Snapshot& status) {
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
}

// The data files alone, each list kept up to `keep` names. Never creates, locks or rewrites a
// file.
Status_Snapshot Read_Status(std::size_t keep) {
  Status_Snapshot status;
  Read_Stock(status);
  status.users = Look_At_List(files::registry, keep, status.problems);
  status.queue = Look_At_List(files::wait_queue, keep, status.problems);
  return status;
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
    text += "registered users: " + std::to_string(status.users->count) + "\n";
    Add_Names(text, status.users->names);
  }
  if (status.queue) {
    text +=
        "wait queue, oldest first: " + util::Count_Of(status.queue->count, "name", "names") + "\n";
    Add_Names(text, status.queue->names);
    text +=
        "the queue admits " + util::Count_Of(*status.Admissible(), "more job", "more jobs") + "\n";
  }
  return text;
}

nlohmann::json Stock_Json(const std::optional<Stock_Pair>& stock) {
  if (!stock) return nullptr;
  return {{"ink", stock->ink},
          {"paper", stock->paper},
          {"ink_limit", ink_limit},
          {"paper_limit", paper_limit}};
}

nlohmann::json Problems_Json(const std::vector<File_Problem>& problems) {
  nlohmann::json json = nlohmann::json::array();
  for (const File_Problem& problem : problems) {
    json.push_back({{"file", problem.file}, {"problem", problem.problem}});
  }
  return json;
}

nlohmann::json Admissible_Json(const Status_Snapshot& status) {
  if (const std::optional<int> admissible = status.Admissible()) return *admissible;
  return nullptr;
}

// "YYYY-MM-DDTHH:MM:SS+HH:MM", as the events give their times.
std::string Iso8601(const platform::Calendar& time) {
  const int offset = std::abs(time.utc_offset_minutes);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", time.year,
                time.month, time.day, time.hour, time.minute, time.second,
                time.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

bool Is_Low(std::int32_t stock, std::int32_t limit) {
  return std::int64_t{stock} * 100 < std::int64_t{limit} * low_stock_percent;
}

// What keeps the printer from printing, then what soon will, most pressing first.
nlohmann::json Alerts_Json(const Status_Snapshot& status) {
  nlohmann::json alerts = nlohmann::json::array();
  if (!status.problems.empty()) alerts.push_back("unreadable_files");
  if (status.stock) {
    if (status.stock->paper <= 0) alerts.push_back("out_of_paper");
    if (status.stock->ink <= 0) alerts.push_back("out_of_ink");
    if (status.stock->paper > 0 && Is_Low(status.stock->paper, paper_limit)) {
      alerts.push_back("low_paper");
    }
    if (status.stock->ink > 0 && Is_Low(status.stock->ink, ink_limit)) alerts.push_back("low_ink");
  }
  return alerts;
}

nlohmann::json Printer_Json(const Status_Snapshot& status) {
  const bool printing =
      std::any_of(std::begin(status.slots), std::end(status.slots),
                  [](const Slot_View& slot) { return slot.busy && !slot.stopped; });
  nlohmann::json printer = {{"name", "netprinter"},
                            {"host", platform::Host_Name()},
                            {"folder", platform::Working_Folder()},
                            {"version", netprinter_version},
                            {"addresses", status.addresses},
                            {"time", Iso8601(status.time)},
                            {"utc_offset_minutes", status.time.utc_offset_minutes},
                            {"uptime_seconds", status.uptime_seconds},
                            {"pages_printed", status.pages_printed},
                            {"state", printing ? "printing" : "ready"},
                            {"alerts", Alerts_Json(status)}};
  // Known only to the program that serves IPP.
  if (!status.printer_uri.empty()) printer["printer_uri"] = status.printer_uri;
  return printer;
}

void Add_Slot_Job(nlohmann::json& job, const Slot_View& slot, int index) {
  job["state"] = slot.stopped ? "stopped" : "printing";
  job["slot"] = index;
  job["user"] = slot.user;
  job["pages_done"] = slot.pages_done;
  job["pages"] = slot.pages_estimated;
}

// The jobs as far as they can be told today: the wait-queue names, oldest first, each marked
// printing or stopped when a slot of this process holds a job of that name (the first such entry
// for each slot), queued otherwise, for nothing tells whether a worker will ever take it; then a
// job in a slot whose name is not among the names shown.
nlohmann::json Jobs_Json(const Status_Snapshot& status) {
  nlohmann::json jobs = nlohmann::json::array();
  bool matched[2] = {false, false};
  if (status.queue) {
    for (std::size_t i = 0; i < status.queue->names.size(); ++i) {
      const std::string& name = status.queue->names[i];
      nlohmann::json job = {{"position", i + 1}, {"file", name}, {"state", "queued"}};
      for (int s = 0; s < 2; ++s) {
        if (!matched[s] && status.slots[s].busy && status.slots[s].file == name) {
          matched[s] = true;
          Add_Slot_Job(job, status.slots[s], s);
          break;
        }
      }
      jobs.push_back(std::move(job));
    }
  }
  for (int s = 0; s < 2; ++s) {
    if (matched[s] || !status.slots[s].busy) continue;
    nlohmann::json job = {{"position", nullptr}, {"file", status.slots[s].file}};
    Add_Slot_Job(job, status.slots[s], s);
    jobs.push_back(std::move(job));
  }
  return jobs;
}

nlohmann::json Names_Json(const std::optional<Name_List>& list) {
  if (!list) return nullptr;
  return list->names;
}

nlohmann::json Count_Json(const std::optional<Name_List>& list) {
  if (!list) return nullptr;
  return list->count;
}

// --status --json, written as nlohmann writes the whole object with an indent of two, but a
// member at a time and the users a name at a time, so that the registry is never held whole.
class Json_Stream {
 public:
  Json_Stream() { out_.Stream(); }

  // A member whose value is small: nlohmann writes it, and its lines go one level deeper (every
  // line end in that text is nlohmann's own: one inside a string is written as \n).
  void Member(const char* key, const nlohmann::json& value) {
    Key(key);
    for (const char c : Json_Pretty(value)) {
      out_ += c;
      if (c == '\n') out_ += "  ";
    }
    out_.Send_If_Large();
  }

  // A member whose value is the array of every name `names` gives, one by one. Returns false,
  // with errno telling why, when a read failed before the end of the list.
  bool Names_Member(const char* key, Token_Reader& names) {
    Key(key);
    bool empty = true;
    for (std::string_view name; names.Next(name);) {
      out_ += empty ? "[\n    " : ",\n    ";
      out_ += Json_Text(nlohmann::json(name));
      out_.Send_If_Large();
      empty = false;
    }
    const int read_error = errno;
    out_ += empty ? "[]" : "\n  ]";
    errno = read_error;
    return !names.Failed();
  }

  void End() { out_ += members_ == 0 ? "{}\n" : "\n}\n"; }

 private:
  void Key(const char* key) {
    out_ += members_++ == 0 ? "{\n  " : ",\n  ";
    out_ += Json_Text(key) + ": ";
  }

  platform::Console_Block out_;
  int members_ = 0;
};

// The files that could not be read, as diagnostics on the standard error stream.
void Report_Problems(const std::vector<File_Problem>& problems) {
  std::string text;
  for (const File_Problem& problem : problems) {
    text += "netprinter: cannot read " + problem.file + ": " + problem.problem + "\n";
  }
  if (!text.empty()) platform::Write_Error(text);
}

int Show_Status_Json() {
  Status_Snapshot status;
  Read_Stock(status);
  // The queue is held whole: its count comes before it, and it is short unless made long by
  // hand. The registry is opened now, so that a failure to open it is among the problems, and
  // read as it is written.
  auto users = std::make_unique<Token_Reader>();
  const platform::Status users_opened = users->Open_Quietly(files::registry, "r");
  if (!users_opened.Ok()) {
    Note_Problem(files::registry, users_opened, status.problems);
  }
  status.queue = Look_At_List(files::wait_queue, whole_list, status.problems);
  Report_Problems(status.problems);

  bool users_read = true;
  std::string users_failure;
  {
    Json_Stream out;
    out.Member("admissible", Admissible_Json(status));
    out.Member("problems", Problems_Json(status.problems));
    out.Member("queue", Names_Json(status.queue));
    out.Member("stock", Stock_Json(status.stock));
    if (users_opened.Ok()) {
      users_read = out.Names_Member("users", *users);
      if (!users_read) users_failure = std::strerror(errno);
    } else {
      out.Member("users", nullptr);
    }
    out.End();
  }  // written out
  if (!users_read) {
    // The names before the failure are written and the object is ended; the message and the
    // status say that it is not the whole registry.
    platform::Write_Error(std::string("netprinter: cannot read ") + files::registry + ": " +
                          users_failure + "; the list of users is cut short\n");
    return 1;
  }
  return status.problems.empty() ? 0 : 1;
}

}  // namespace

std::optional<int> Status_Snapshot::Admissible() const {
  if (!queue) return std::nullopt;
  return static_cast<int>(
      std::max<std::int64_t>(0, static_cast<std::int64_t>(queue_admits_up_to) + 1 - queue->count));
}

Status_Snapshot Read_Live_Status() {
  Status_Snapshot status = Read_Status(page_list_cap);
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
  status.time = platform::Local_Time();
  status.uptime_seconds = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::steady_clock::now() - program_start)
                              .count();
  status.pages_printed = pages_printed.load();
  {
    std::lock_guard<std::mutex> hold(addresses_lock);
    status.addresses = panel_addresses;
    status.printer_uri = printer_uri;
  }
  return status;
}

void Set_Printer_Uri(std::string uri) {
  std::lock_guard<std::mutex> hold(addresses_lock);
  printer_uri = std::move(uri);
}

void Set_Panel_Addresses(std::vector<std::string> addresses) {
  std::lock_guard<std::mutex> hold(addresses_lock);
  panel_addresses = std::move(addresses);
}

int Show_Status(bool json) {
  if (json) return Show_Status_Json();
  const Status_Snapshot status = Read_Status(whole_list);
  Report_Problems(status.problems);
  platform::Write_Block(Status_Text(status));
  return status.problems.empty() ? 0 : 1;
}

nlohmann::json Status_Json(const Status_Snapshot& status) {
  nlohmann::json json;
  json["stock"] = Stock_Json(status.stock);
  json["users"] = Names_Json(status.users);
  json["users_count"] = Count_Json(status.users);
  json["queue"] = Names_Json(status.queue);
  json["queue_count"] = Count_Json(status.queue);
  json["admissible"] = Admissible_Json(status);
  json["problems"] = Problems_Json(status.problems);
  json["printer"] = Printer_Json(status);
  json["jobs"] = Jobs_Json(status);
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
  return json;
}
