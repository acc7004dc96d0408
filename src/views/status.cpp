#include "views/status.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "journal/json.h"
#include "platform/clock.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "platform/iso8601.h"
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
const std::chrono::steady_clock::time_point program_start = platform::Steady_Now();

std::mutex addresses_lock;
std::vector<std::string> panel_addresses;
std::string printer_uri;
std::string printer_name;

constexpr std::size_t whole_list = std::numeric_limits<std::size_t>::max();

// Records why a data file could not be looked at.
void Note_Problem(const char* path, const platform::Status& why,
                  std::vector<File_Problem>& problems) {
  problems.push_back({path, why.Reason(), why.Error() == ENOENT});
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
  list.overlong = reader->Overlong_Entries();
  return list;
}

// consumables.txt, read and parsed, or a problem recorded.
std::optional<Stock_Pair> Read_Stock(std::vector<File_Problem>& problems) {
  if (const std::optional<std::string> content = Look_At(files::consumables, problems)) {
    Stock_Pair stock;
    if (Parse_Stock_Pair(*content, stock)) return stock;
    problems.push_back({files::consumables,
                        "does not begin with two whole numbers (ink units, then paper sheets)"});
  }
  return std::nullopt;
}

// jobs.json, read, or a problem recorded. A missing table is an empty one.
std::optional<Job_Table> Read_Jobs(std::vector<File_Problem>& problems) {
  Job_Table table;
  const platform::Status read = Read_Job_Table(table);
  if (read.Ok()) return table;
  Note_Problem(files::job_table, read, problems);
  return std::nullopt;
}

// The data files alone, each list kept up to `keep` names. Never creates, locks or rewrites a
// file.
Status_Snapshot Read_Status(std::size_t keep) {
  Status_Snapshot status;
  status.stock = Read_Stock(status.problems);
  status.users = Look_At_List(files::registry, keep, status.problems);
  status.queue = Look_At_List(files::wait_queue, keep, status.problems);
  status.jobs = Read_Jobs(status.problems);
  status.lock_holder = platform::Folder_Lock_Holder();
  return status;
}

// What the page last made of one data file, kept while the file is the same version (the same
// file, size and modification time; no file there is a version too, all zero, which a file that
// appears changes): a poll of the page then costs a look at the file, not a reading of it,
// however long the registry. A file that could not be read is read again at every poll.
template <typename Content>
struct Kept_Read {
  platform::File_Version version;
  std::shared_ptr<const Content> content;
};

// A name list as the page shows it, with the JSON text of its names, made once for as long as
// the list is kept.
struct Page_List {
  Name_List list;
  std::string names_text;  // Json_Text of the names
};

std::optional<Page_List> Page_List_Of(std::optional<Name_List> list) {
  if (!list) return std::nullopt;
  Page_List page;
  page.names_text = Json_Text(list->names);
  page.list = std::move(*list);
  return page;
}

std::mutex kept_lock;
Kept_Read<Stock_Pair> kept_stock;
Kept_Read<Page_List> kept_users, kept_queue;
Kept_Read<Job_Table> kept_jobs;
// The JSON text of the recent events, while their version (Recent_Events_Version) stays.
struct {
  std::uint64_t version = 0;
  std::shared_ptr<const std::string> text;
} kept_events;

// What `read` makes of the file at `path` (nothing, with a problem recorded, when it cannot be
// read), or what it made at the last read while the file has not changed since.
template <typename Content, typename Read>
std::shared_ptr<const Content> Read_Kept(const char* path, Kept_Read<Content>& kept,
                                         std::vector<File_Problem>& problems, Read read) {
  const platform::File_Version version = platform::Version_Of(path);
  if (kept.content && kept.version == version) return kept.content;
  // Looked at before the reading: a change during it is then never taken for settled.
  const bool settled = platform::Left_Alone(version);
  const std::size_t problems_before = problems.size();
  std::optional<Content> made = read();
  kept.content.reset();
  if (!made) return nullptr;
  auto content = std::make_shared<const Content>(std::move(*made));
  // Kept only when it was read whole, and the file had been left alone.
  if (settled && problems.size() == problems_before) {
    kept.version = version;
    kept.content = content;
  }
  return content;
}

// The data files as the page reads them: Read_Status(page_list_cap), with what was made of each
// file kept from the last poll while the file has not changed. The users stay apart from the
// snapshot, with the text of their names: the page's answer takes that text as it is.
struct Page_Read {
  Status_Snapshot status;  // without its users
  std::shared_ptr<const Page_List> users, queue;
};

Page_Read Read_Page_Files() {
  Page_Read read;
  Status_Snapshot& status = read.status;
  std::lock_guard<std::mutex> hold(kept_lock);
  if (const auto stock = Read_Kept(files::consumables, kept_stock, status.problems,
                                   [&status] { return Read_Stock(status.problems); })) {
    status.stock = *stock;
  }
  read.users = Read_Kept(files::registry, kept_users, status.problems, [&status] {
    return Page_List_Of(Look_At_List(files::registry, page_list_cap, status.problems));
  });
  read.queue = Read_Kept(files::wait_queue, kept_queue, status.problems, [&status] {
    return Page_List_Of(Look_At_List(files::wait_queue, page_list_cap, status.problems));
  });
  // The job list matches the queue's entries to the jobs.
  if (read.queue) status.queue = read.queue->list;
  if (const auto jobs = Read_Kept(files::job_table, kept_jobs, status.problems,
                                  [&status] { return Read_Jobs(status.problems); })) {
    status.jobs = *jobs;
  }
  status.lock_holder = platform::Folder_Lock_Holder();
  return read;
}

// Who holds the data folder's lock, in words: "process 4242 (refilling)".
std::string Holder_Words(const platform::Folder_Holder& holder) {
  std::string words = "process " + std::to_string(holder.pid);
  if (!holder.activity.empty()) words += " (" + holder.activity + ")";
  return words;
}

// The lock's holder for the JSON forms: its process and what it does ("" when its record does
// not say).
nlohmann::json Holder_Json(const platform::Folder_Holder& holder) {
  return {{"pid", holder.pid}, {"activity", holder.activity}};
}

}  // namespace

Slot_View View_Of(const Worker_Control& control) {
  Slot_View view;
  view.stopped = control.stop_request.load();
  // A job that has ended leaves its slot idle; a stopped one stays in view, marked as stopped.
  view.busy = view.stopped || !control.finished.load();
  if (!view.busy) return view;
  view.number = control.number;
  view.file = control.file;
  view.user = control.user;
  view.pages_done = control.pages_done.load();
  view.pages_estimated = control.pages_estimated;
  view.bytes_done = control.bytes_done.load();
  view.bytes_total = control.bytes_total.load();
  return view;
}

namespace {

void Add_Names(std::string& text, const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += "  " + std::to_string(i + 1) + ". " + util::Visible_Text(names[i]) + "\n";
  }
}

// ---- The job list -------------------------------------------------------------------------------

constexpr const char* lost_owner = "left by a process that has ended";
constexpr const char* lost_entry = "no job claims this queue entry";

// One line of the job list: a job of the table, a queue entry that a worker slot of this process
// prints without a job of the table (its record was lost), or a queue entry that no job claims.
struct Listed_Job {
  const Job* job = nullptr;
  const Slot_View* slot = nullptr;  // the slot of this process that prints it
  int slot_index = -1;
  std::string_view file;
  std::optional<std::size_t> position;  // its place in the wait queue, from 1
  Job_State state = Job_State::lost;    // as shown: a job whose owner has ended is lost
};

// The busy slot of this process that prints job `number`, or -1.
int Slot_Of(const Status_Snapshot& status, std::int64_t number) {
  for (int s = 0; s < 2; ++s) {
    if (status.slots[s].busy && !status.slots[s].stopped && status.slots[s].number == number) {
      return s;
    }
  }
  return -1;
}

// The jobs that wait or print, in the order of the wait queue, and the queue entries that no job
// claims, shown as lost. Entries and jobs are matched by file name, a name as often as it stands:
// of k entries of one name and j unfinished jobs of it, the last j entries are the jobs in the
// order of their numbers (an entry left from before is older than the jobs that followed it) and
// the first k - j are lost. A job whose name is not among the entries follows, unless the queue
// was cut short: then its entry is taken to lie beyond the names shown.
std::vector<Listed_Job> List_Jobs(const Status_Snapshot& status, std::size_t cap) {
  std::vector<Listed_Job> listed;
  if (!status.jobs) return listed;
  std::map<std::string_view, std::vector<const Job*>> unfinished;
  for (const Job& job : status.jobs->jobs) {
    if (Is_Unfinished(job.state)) unfinished[job.file].push_back(&job);
  }
  std::map<std::string_view, std::size_t> entries;  // how many entries each name has
  const std::vector<std::string> no_names;
  const std::vector<std::string>& names = status.queue ? status.queue->names : no_names;
  for (const std::string& name : names) ++entries[name];

  std::map<std::string_view, std::size_t> seen;   // entries of each name met so far
  std::map<std::string_view, std::size_t> taken;  // jobs of each name placed so far
  bool slot_taken[2] = {false, false};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    const std::vector<const Job*>& jobs = unfinished[name];
    const std::size_t k = entries[name];
    const std::size_t lost = k > jobs.size() ? k - jobs.size() : 0;
    Listed_Job line;
    line.file = name;
    line.position = i + 1;
    if (seen[name]++ >= lost) {
      line.job = jobs[taken[name]++];
      line.state = Shown_State(*line.job);
    } else {
      // An entry without a job of the table, which a slot of this process prints all the same,
      // is that slot's job.
      for (int s = 0; s < 2; ++s) {
        const Slot_View& slot = status.slots[s];
        if (!slot_taken[s] && slot.busy && !slot.stopped && slot.file == name &&
            !status.jobs->Find(slot.number)) {
          slot_taken[s] = true;
          line.slot_index = s;
          line.state = Job_State::printing;
          break;
        }
      }
    }
    listed.push_back(line);
  }
  const bool whole_queue = !status.queue || status.queue->count == std::ssize(names);
  if (whole_queue) {
    for (const Job& job : status.jobs->jobs) {
      if (!Is_Unfinished(job.state)) continue;
      std::size_t& placed = taken[job.file];
      const std::vector<const Job*>& jobs = unfinished[job.file];
      if (placed < jobs.size() && jobs[placed] == &job) {
        ++placed;
        listed.push_back({.job = &job, .file = job.file, .state = Shown_State(job)});
      }
    }
  }
  // A job of this process prints in one of its slots. The table calls it printing a moment
  // before its slot takes it (the record and the charge come first): until then it still waits
  // for the slot, and is shown so, never as printing in none.
  const platform::Process_Identity self = platform::This_Process();
  for (Listed_Job& line : listed) {
    if (line.job && line.state == Job_State::printing) {
      line.slot_index = Slot_Of(status, line.job->number);
      if (line.slot_index < 0 && status.slots_known && line.job->owner == self)
        line.state = Job_State::waiting;
    }
    if (line.slot_index >= 0) line.slot = &status.slots[line.slot_index];
  }
  if (listed.size() > cap) listed.resize(cap);
  return listed;
}

// The jobs that have ended, the one that ended last first (by its end, then by its number), at
// most `finished_jobs_shown` of them.
std::vector<const Job*> Finished_Jobs(const Status_Snapshot& status) {
  std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, const Job*>> finished;
  if (!status.jobs) return {};
  for (const Job& job : status.jobs->jobs) {
    if (Is_Unfinished(job.state)) continue;
    const std::int64_t ended =
        platform::Iso8601_Seconds(job.ended).value_or(std::numeric_limits<std::int64_t>::min());
    finished.push_back({{ended, job.number}, &job});
  }
  std::sort(finished.begin(), finished.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<const Job*> shown;
  for (std::size_t i = 0; i < finished.size() && i < finished_jobs_shown; ++i) {
    shown.push_back(finished[i].second);
  }
  return shown;
}

// What a waiting job waits for: "slot", "ink" or "paper".
std::string Waits_For(const Job& job) { return job.waiting_for.empty() ? "slot" : job.waiting_for; }

}  // namespace

std::int32_t Pages_Done(const Job& job, const Slot_View* slot) {
  return slot ? std::max(job.pages_done, slot->pages_done) : job.pages_done;
}

namespace {

// The state as a person reads it: "printing", "waiting for a slot", "lost: left by ...".
std::string State_Words(Job_State state, const Job* job) {
  std::string words = Job_State_Name(state);
  if ((state == Job_State::waiting || state == Job_State::held) && job) {
    const std::string what = Waits_For(*job);
    words += what == "slot" ? " for a slot" : " for " + what;
  }
  if (state == Job_State::lost) words += std::string(": ") + (job ? lost_owner : lost_entry);
  return words;
}

// One job of a list as JSON: its number (null for a queue entry that no job claims), file, place
// in the queue (null when it has none) and state always; the rest where it applies, so that a
// long list of entries stays small.
nlohmann::json Job_Line_Json(const Job* job, const Slot_View* slot, int slot_index,
                             std::string_view file, std::optional<std::size_t> position,
                             Job_State state, bool for_page) {
  nlohmann::json json;
  json["number"] = nullptr;
  if (job) {
    json["number"] = job->number;
  } else if (slot && slot->number != 0) {
    json["number"] = slot->number;
  }
  json["file"] = std::string(file);
  json["position"] = nullptr;
  if (position) json["position"] = *position;
  json["state"] = Job_State_Name(state);
  if (job) {
    json["user"] = job->id;
    json["pages_done"] = Pages_Done(*job, slot);
    json["pages"] = job->pages;
    json["admitted"] = job->admitted;
    json["via"] = job->via;
    // The page's: its charge, and whether it has been taken off the stock (a waiting job's is
    // taken as it starts).
    if (for_page) {
      json["ink"] = job->ink;
      json["charged"] = job->charged;
    }
    if (!job->name.empty()) json["name"] = job->name;
    if (!job->ended.empty()) json["ended"] = job->ended;
    if (state == Job_State::waiting || state == Job_State::held) {
      json["waiting_for"] = Waits_For(*job);
    }
  } else if (slot) {
    json["user"] = slot->user;
    json["pages_done"] = slot->pages_done;
    json["pages"] = slot->pages_estimated;
  }
  if (state == Job_State::lost) json["reason"] = job || slot ? "owner_ended" : "unclaimed";
  if (slot_index >= 0) json["slot"] = slot_index;
  return json;
}

nlohmann::json Jobs_Json(const Status_Snapshot& status, std::size_t cap, bool for_page) {
  if (!status.jobs) return nullptr;
  nlohmann::json jobs = nlohmann::json::array();
  for (const Listed_Job& line : List_Jobs(status, cap)) {
    jobs.push_back(Job_Line_Json(line.job, line.slot, line.slot_index, line.file, line.position,
                                 line.state, for_page));
  }
  return jobs;
}

nlohmann::json Finished_Json(const Status_Snapshot& status, bool for_page) {
  if (!status.jobs) return nullptr;
  nlohmann::json jobs = nlohmann::json::array();
  for (const Job* job : Finished_Jobs(status)) {
    jobs.push_back(Job_Line_Json(job, nullptr, -1, job->file, std::nullopt, job->state, for_page));
  }
  return jobs;
}

// A time of the table for a person: "2026-03-05 09:07:03" (the printer's clock, without its
// offset), or the text as it is when it is not of that form.
std::string Time_Words(const std::string& time) {
  if (!platform::Iso8601_Seconds(time)) return util::Visible_Text(time);
  return time.substr(0, 10) + " " + time.substr(11, 8);
}

// The columns a terminal gives the text: a wide character such as Hangul takes two.
std::size_t Shown_Width(const std::string& text) { return util::Display_Width(text); }

// Rows of cells as aligned lines, two blanks before the first cell and between cells; the last
// cell of a row is not padded.
void Add_Table(std::string& text, const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t c = 0; c < row.size(); ++c) {
      widths[c] = std::max(widths[c], Shown_Width(row[c]));
    }
  }
  for (const auto& row : rows) {
    std::string line = " ";
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += " " + row[c];
      if (c + 1 < row.size()) line.append(widths[c] - Shown_Width(row[c]) + 1, ' ');
    }
    text += line + "\n";
  }
}

// A job's file as a person reads it: the name a network client gave the job, in quotes, when it
// has one (its spool file's name says nothing to them), or the file.
std::string File_Words(const Job* job, std::string_view file) {
  if (job && !job->name.empty()) return "\"" + util::Visible_Text(job->name) + "\"";
  return util::Visible_Text(file);
}

std::string Pages_Words(std::int32_t done, std::int32_t pages) {
  return std::to_string(done) + " of " + std::to_string(pages);
}

void Add_Jobs(std::string& text, const Status_Snapshot& status) {
  if (!status.jobs) return;
  // A list with nothing in it is left out: a folder without jobs shows what it always showed.
  const std::vector<Listed_Job> listed = List_Jobs(status, whole_list);
  if (!listed.empty()) {
    text += "jobs, oldest first: " + util::Count_Of(std::ssize(listed), "job", "jobs") + "\n";
    std::vector<std::vector<std::string>> rows = {
        {"job", "ID", "file", "pages", "admitted", "state"}};
    for (const Listed_Job& line : listed) {
      const Job* job = line.job;
      rows.push_back({job ? "#" + std::to_string(job->number) : "-",
                      job ? util::Visible_Text(job->id) : "-", File_Words(job, line.file),
                      job ? Pages_Words(Pages_Done(*job, line.slot), job->pages) : "-",
                      job ? Time_Words(job->admitted) : "-", State_Words(line.state, job)});
    }
    Add_Table(text, rows);
  }
  const std::vector<const Job*> finished = Finished_Jobs(status);
  if (!finished.empty()) {
    text += "jobs that ended last, newest first: " +
            util::Count_Of(std::ssize(finished), "job", "jobs") + "\n";
    std::vector<std::vector<std::string>> rows = {{"job", "ID", "file", "pages", "ended", "state"}};
    for (const Job* job : finished) {
      rows.push_back({"#" + std::to_string(job->number), util::Visible_Text(job->id),
                      File_Words(job, job->file), Pages_Words(job->pages_done, job->pages),
                      Time_Words(job->ended), State_Words(job->state, job)});
    }
    Add_Table(text, rows);
  }
}

}  // namespace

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
  Add_Jobs(text, status);
  if (status.lock_holder) {
    text += "the data folder is locked by " + Holder_Words(*status.lock_holder) + "\n";
  }
  return text;
}

namespace {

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

}  // namespace

bool Is_Low(std::int32_t stock, std::int32_t limit) {
  return std::int64_t{stock} * 100 < std::int64_t{limit} * low_stock_percent;
}

namespace {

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
  nlohmann::json printer = {
      {"name", status.printer_name.empty() ? "netprinter" : status.printer_name},
      {"host", platform::Host_Name()},
      {"folder", platform::Working_Folder()},
      {"version", netprinter_version},
      {"addresses", status.addresses},
      {"time", platform::Iso8601(status.time)},
      {"utc_offset_minutes", status.time.utc_offset_minutes},
      {"uptime_seconds", status.uptime_seconds},
      {"pages_printed", status.pages_printed},
      {"state", printing ? "printing" : "ready"},
      {"alerts", Alerts_Json(status)},
      // The prefix of the administrator's commands, for the remedies the page gives in words
      // ("chief paper 50").
      {"administrator", admin_prefix}};
  // Known only to the program that serves IPP.
  if (!status.printer_uri.empty()) printer["printer_uri"] = status.printer_uri;
  if (status.lock_holder) {
    printer["folder_lock"] = Holder_Json(*status.lock_holder);
    // Whether the lock is this program's own (held for a moment as it admits or settles a job)
    // or another process's, which keeps it from admitting anything while it holds it.
    printer["folder_lock_own"] = status.lock_holder->pid == platform::This_Process().pid;
  }
  return printer;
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
  bool damaged_table = false;
  bool missing = false;
  for (const File_Problem& problem : problems) {
    text += "netprinter: cannot read " + problem.file + ": " + problem.problem + "\n";
    missing |= problem.missing;
    damaged_table |=
        problem.file == files::job_table && problem.problem.rfind(damaged_table_reason, 0) == 0;
  }
  if (!text.empty()) platform::Write_Error(text);
  if (missing) platform::Hint("netprinter: 'netprinter --init' creates the missing data files");
  if (damaged_table) Hint_About_Damaged_Table();
}

// The entries of a list that were too long to be names, said once for its file.
void Tell_Overlong_Of(const char* path, const std::optional<Name_List>& list) {
  if (list) Tell_Overlong(path, list->overlong);
}

int Show_Status_Json() {
  Status_Snapshot status;
  status.stock = Read_Stock(status.problems);
  // The queue is held whole: its count comes before it, and it is short unless made long by
  // hand. The registry is opened now, so that a failure to open it is among the problems, and
  // read as it is written.
  auto users = std::make_unique<Token_Reader>();
  const platform::Status users_opened = users->Open_Quietly(files::registry, "r");
  if (!users_opened.Ok()) {
    Note_Problem(files::registry, users_opened, status.problems);
  }
  status.queue = Look_At_List(files::wait_queue, whole_list, status.problems);
  status.jobs = Read_Jobs(status.problems);
  status.lock_holder = platform::Folder_Lock_Holder();
  Report_Problems(status.problems);

  bool users_read = true;
  std::string users_failure;
  {
    Json_Stream out;
    out.Member("admissible", Admissible_Json(status));
    out.Member("finished", Finished_Json(status, false));
    out.Member("jobs", Jobs_Json(status, whole_list, false));
    if (status.lock_holder) out.Member("lock", Holder_Json(*status.lock_holder));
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
  if (users_opened.Ok()) Tell_Overlong(files::registry, users->Overlong_Entries());
  Tell_Overlong_Of(files::wait_queue, status.queue);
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

namespace {

// The object of Status_Json without the members that the page keeps as text: the lists' (users,
// users_count, queue, queue_count) and the events.
nlohmann::json Status_Json_Apart_From_Kept(const Status_Snapshot& status);

// The "events" member of Status_Json.
nlohmann::json Events_Json(const std::vector<Event>& events);

// The running program's own facts beside the data files: its slots, clock and identity, and its
// events unless `events` is false.
void Add_Live_Facts(Status_Snapshot& status, bool events = true) {
  const Slot_Handles slots = Copy_Slots();
  for (int i = 0; i < 2; ++i) {
    if (slots[i]) status.slots[i] = View_Of(*slots[i]);
  }
  status.slots_known = true;
  if (events) status.events = Recent_Events();
  status.time = platform::Local_Time();
  status.uptime_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(platform::Steady_Now() - program_start)
          .count();
  status.pages_printed = pages_printed.load();
  {
    std::lock_guard<std::mutex> hold(addresses_lock);
    status.addresses = panel_addresses;
    status.printer_uri = printer_uri;
    status.printer_name = printer_name;
  }
}

// The compact text of `object` with the members of `texts` among its own, each given as the text
// of its value that Json_Text made: what Json_Text writes for the object that holds them all.
// `texts` is in the order of its keys and names none of the object's.
std::string Text_With_Members(const nlohmann::json& object,
                              const std::vector<std::pair<std::string, std::string_view>>& texts) {
  std::string out = "{";
  const auto add = [&out](const std::string& key, std::string_view value) {
    if (out.size() > 1) out += ',';
    out += Json_Text(key);
    out += ':';
    out += value;
  };
  auto text = texts.begin();
  // An object's members in the order nlohmann writes them: its keys' order.
  for (auto member = object.begin(); member != object.end(); ++member) {
    for (; text != texts.end() && text->first < member.key(); ++text) {
      add(text->first, text->second);
    }
    add(member.key(), Json_Text(member.value()));
  }
  for (; text != texts.end(); ++text) add(text->first, text->second);
  out += '}';
  return out;
}

}  // namespace

Status_Snapshot Read_Live_Status() {
  Page_Read read = Read_Page_Files();
  if (read.users) read.status.users = read.users->list;
  Add_Live_Facts(read.status);
  return std::move(read.status);
}

std::string Live_Status_Json_Text(const std::function<void(nlohmann::json& status)>& adjust) {
  Page_Read read = Read_Page_Files();
  Add_Live_Facts(read.status, false);
  std::shared_ptr<const std::string> events;
  {
    // The events' text, kept until an event is noted.
    const std::uint64_t version = Recent_Events_Version();
    std::lock_guard<std::mutex> hold(kept_lock);
    if (!kept_events.text || kept_events.version != version) {
      kept_events.text =
          std::make_shared<const std::string>(Json_Text(Events_Json(Recent_Events())));
      kept_events.version = version;
    }
    events = kept_events.text;
  }
  nlohmann::json json = Status_Json_Apart_From_Kept(read.status);
  if (adjust) adjust(json);
  // Those members are the kept texts.
  for (const char* key : {"events", "queue", "queue_count", "users", "users_count"}) {
    json.erase(key);
  }
  const std::string none = Json_Text(nullptr);
  const auto names = [&none](const std::shared_ptr<const Page_List>& list) -> std::string_view {
    return list ? std::string_view(list->names_text) : std::string_view(none);
  };
  const auto count = [&none](const std::shared_ptr<const Page_List>& list) {
    return list ? Json_Text(list->list.count) : none;
  };
  const std::string queue_count = count(read.queue);
  const std::string users_count = count(read.users);
  return Text_With_Members(json, {{"events", *events},
                                  {"queue", names(read.queue)},
                                  {"queue_count", queue_count},
                                  {"users", names(read.users)},
                                  {"users_count", users_count}});
}

void Set_Printer_Name(std::string name) {
  std::lock_guard<std::mutex> hold(addresses_lock);
  printer_name = std::move(name);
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
  Tell_Overlong_Of(files::registry, status.users);
  Tell_Overlong_Of(files::wait_queue, status.queue);
  platform::Write_Block(Status_Text(status));
  return status.problems.empty() ? 0 : 1;
}

nlohmann::json Status_Json(const Status_Snapshot& status) {
  nlohmann::json json = Status_Json_Apart_From_Kept(status);
  json["events"] = Events_Json(status.events);
  json["users"] = Names_Json(status.users);
  json["users_count"] = Count_Json(status.users);
  json["queue"] = Names_Json(status.queue);
  json["queue_count"] = Count_Json(status.queue);
  return json;
}

namespace {

nlohmann::json Status_Json_Apart_From_Kept(const Status_Snapshot& status) {
  nlohmann::json json;
  json["stock"] = Stock_Json(status.stock);
  json["admissible"] = Admissible_Json(status);
  json["problems"] = Problems_Json(status.problems);
  json["printer"] = Printer_Json(status);
  json["jobs"] = Jobs_Json(status, page_list_cap, true);
  json["finished"] = Finished_Json(status, true);
  // How many jobs of the table have ended, of which "finished" shows the last few.
  json["finished_count"] = nullptr;
  if (status.jobs) {
    json["finished_count"] =
        std::count_if(status.jobs->jobs.begin(), status.jobs->jobs.end(),
                      [](const Job& job) { return !Is_Unfinished(job.state); });
  }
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
  return json;
}

nlohmann::json Events_Json(const std::vector<Event>& events) {
  nlohmann::json json = nlohmann::json::array();
  for (const Event& event : events) {
    nlohmann::json shown = Event_Json(event);
    // A refusal for want of stock says which fell short ("ink" when ink did, whatever the
    // paper), so that the page can say it in words.
    if (event.kind == Event_Kind::refused && !event.consumable.empty()) {
      shown["short_of"] = event.consumable;
    }
    json.push_back(std::move(shown));
  }
  return json;
}

}  // namespace
