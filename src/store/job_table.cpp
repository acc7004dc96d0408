/*
 * Turns the job table into JSON text and back, and keeps changes to job records in memory until
 * they reach the file. A reader gets a whole table or an empty one: damage anywhere refuses all of
 * it. A writer replaces the whole file, so the table it passes must come from a read under the
 * same folder lock, or another process's change is lost. Owed changes go through three steps in
 * order: they are queued, applied to a freshly read table, and dropped once that table is written.
 */
#include "store/job_table.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/console_io.h"
#include "platform/files.h"
#include "state/limits.h"
#include "util/visible_text.h"

namespace {

// Indexed by the numeric value of Job_State, and cast back from the position, so the order must be
// the enum's. The words themselves stand in the file: changing one makes tables already written
// unreadable.
constexpr const char* state_names[] = {"waiting",   "printing",  "done", "stopped",
                                       "cancelled", "unprinted", "lost", "held"};

// A name as the table holds it: the string itself, or {"hex": "..."} for bytes that are not UTF-8.
nlohmann::ordered_json Name_Json(const std::string& name) {
  // The JSON library's dump throws on a string that is not UTF-8, so such a name must never reach
  // it as it is.
  if (util::Is_Utf8(name)) return name;
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned, since a negative char would give a negative index into the digits. Byte 0xE9 becomes
  // "e9".
  for (const unsigned char byte : name) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return {{"hex", hex}};
}

// Takes lower-case digits alone, as Name_Json writes them; -1 for any other character.
int Hex_Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Thrown for a name longer than any name the program writes: the table is not one of its own.
struct Overlong_Name {};

// Reverses Name_Json: "e9" gives 14 * 16 + 9 = 233, the byte 0xE9. JSON that is neither a string
// nor an object with "hex" throws from the library, which Read_Job_Table reports as damage.
std::string Name_From_Json(const nlohmann::json& json) {
  if (json.is_string()) {
    std::string name = json.get<std::string>();
    if (name.size() > longest_name) throw Overlong_Name{};
    return name;
  }
  const std::string hex = json.at("hex").get<std::string>();
  std::string name;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
    const int high = Hex_Digit(hex[at]);
    const int low = Hex_Digit(hex[at + 1]);
    // Borrows the library's own exception type, so that the handler for malformed JSON in
    // Read_Job_Table catches this too.
    if (high < 0 || low < 0) throw nlohmann::json::other_error::create(501, "not hex", nullptr);
    name += static_cast<char>(high * 16 + low);
    if (name.size() > longest_name) throw Overlong_Name{};
  }
  return name;
}

// The keys must match those Job_From_Json looks up. "charging_from" is written as null when no
// charge is under way.
nlohmann::ordered_json Job_Json(const Job& job) {
  nlohmann::ordered_json json = {
      {"number", job.number},
      {"id", Name_Json(job.id)},
      {"file", Name_Json(job.file)},
      {"result", Name_Json(job.result)},
      {"admitted", job.admitted},
      {"ended", job.ended},
      {"ink", job.ink},
      {"pages", job.pages},
      {"pages_done", job.pages_done},
      {"size", job.size},
      {"state", Job_State_Name(job.state)},
      {"owner", {{"pid", job.owner.pid}, {"start", job.owner.start}}},
      {"cancel_requested", job.cancel_requested},
      {"waiting_for", job.waiting_for},
      {"via", job.via},
      {"charged", job.charged},
      {"charging_from", job.charging_from
                            ? nlohmann::ordered_json{{"ink", job.charging_from->ink},
                                                     {"paper", job.charging_from->paper}}
                            : nlohmann::ordered_json()}};
  // Only a network client's job has a name; the console's records stay as they were.
  if (!job.name.empty()) json["name"] = Name_Json(job.name);
  // Added once the job begins to print; a reader that does not know it passes it over.
  if (!job.started.empty()) json["started"] = job.started;
  return json;
}

// Fields read with at() are required, and a record without one makes the whole table count as
// damaged. Those read with value() or find() may be absent and get a default, so a new field must
// be read that way for older tables to stay readable.
Job Job_From_Json(const nlohmann::json& json) {
  Job job;
  job.number = json.at("number").get<std::int64_t>();
  job.id = Name_From_Json(json.at("id"));
  job.file = Name_From_Json(json.at("file"));
  // A table written before jobs had names: none of them has one.
  if (const auto name = json.find("name"); name != json.end()) job.name = Name_From_Json(*name);
  job.result = Name_From_Json(json.at("result"));
  job.admitted = json.at("admitted").get<std::string>();
  job.ended = json.value("ended", "");
  job.started = json.value("started", "");
  job.ink = json.at("ink").get<std::int32_t>();
  job.pages = json.at("pages").get<std::int32_t>();
  job.pages_done = json.value("pages_done", 0);
  job.size = json.value("size", std::int64_t{0});
  const std::optional<Job_State> state = Job_State_Named(json.at("state").get<std::string>());
  if (!state) throw nlohmann::json::other_error::create(501, "no such state", nullptr);
  job.state = *state;
  job.owner.pid = json.at("owner").at("pid").get<std::int64_t>();
  job.owner.start = json.at("owner").at("start").get<std::uint64_t>();
  job.cancel_requested = json.value("cancel_requested", false);
  job.waiting_for = json.value("waiting_for", "");
  job.via = json.value("via", "console");
  // A table written before charges were recorded: a job was charged once it left the queue's
  // wait.
  job.charged =
      json.value("charged", job.state != Job_State::waiting && job.state != Job_State::held);
  // Absent and null both mean that no charge was under way.
  if (const auto from = json.find("charging_from"); from != json.end() && !from->is_null()) {
    job.charging_from = Stock_Pair{.ink = from->at("ink").get<std::int32_t>(),
                                   .paper = from->at("paper").get<std::int32_t>()};
  }
  return job;
}

}  // namespace

const char* Job_State_Name(Job_State state) { return state_names[static_cast<int>(state)]; }

std::optional<Job_State> Job_State_Named(std::string_view name) {
  for (int at = 0; at < static_cast<int>(std::size(state_names)); ++at) {
    if (name == state_names[at]) return static_cast<Job_State>(at);
  }
  return std::nullopt;
}

// The pointer leads into `jobs`, so it must not be kept across a change to that list. Null when no
// job has the number.
Job* Job_Table::Find(std::int64_t number) {
  for (Job& job : jobs) {
    if (job.number == number) return &job;
  }
  return nullptr;
}

// The cast is sound because the other Find changes nothing, and the result is const again.
const Job* Job_Table::Find(std::int64_t number) const {
  return const_cast<Job_Table*>(this)->Find(number);
}

// Works out the state without changing the record: an unfinished job whose owner no longer runs
// shows as lost, while a finished one keeps its state whatever became of its owner.
Job_State Shown_State(const Job& job) {
  if (Is_Unfinished(job.state) && !platform::Is_Running(job.owner)) return Job_State::lost;
  return job.state;
}

// A missing file is a success with an empty table. On every failure the table is empty as well, so
// the status alone tells the two apart.
platform::Status Read_Job_Table(Job_Table& table) {
  table = {};
  std::string content;
  {
    // Read up to its bound only, so that a file planted in its place never fills the memory.
    platform::Reader file;
    if (const platform::Status opened = file.Open(files::job_table, "r"); !opened.Ok()) {
      return opened.Error() == ENOENT ? platform::Status() : opened;
    }
    char buffer[65536];
    // Zero ends the loop both at the end of the file and on an error; Failed() below tells which.
    // The bound is checked before the append, so the content never grows past it.
    while (const std::size_t n = file.Read(buffer, sizeof buffer)) {
      if (content.size() + n > largest_job_table) {
        return platform::Status::Failure(
            EBADMSG, std::string(damaged_table_reason) + ": it is larger than " +
                         std::to_string(largest_job_table >> 20) + " MiB");
      }
      content.append(buffer, n);
    }
    if (file.Failed()) return file.Read_Failure();
  }
  try {
    const nlohmann::json json = nlohmann::json::parse(content);
    table.next = json.at("next").get<std::int64_t>();
    for (const nlohmann::json& job : json.at("jobs")) table.jobs.push_back(Job_From_Json(job));
  } catch (const nlohmann::json::exception&) {
    // Jobs ahead of the bad record were already added; without this the caller would hold part of
    // a table.
    table = {};
    return platform::Status::Failure(EBADMSG, damaged_table_reason);
  } catch (const Overlong_Name&) {
    table = {};
    return platform::Status::Failure(EBADMSG, std::string(damaged_table_reason) +
                                                  ": a name in it is longer than " +
                                                  std::to_string(longest_name) + " bytes");
  }
  return {};
}

// Leaves out the finished jobs nearest the front once there are more than finished_jobs_kept: with
// 3 too many, the first 3 finished ones are skipped. Unfinished jobs are always written, and
// `table` itself keeps them all.
std::string Job_Table_Text(const Job_Table& table) {
  std::size_t finished = 0;
  for (const Job& job : table.jobs) finished += Is_Unfinished(job.state) ? 0 : 1;
  // The sizes are unsigned: without the test, a count below the limit would wrap to a huge number
  // and drop every finished job.
  std::size_t finished_to_skip = finished > finished_jobs_kept ? finished - finished_jobs_kept : 0;
  nlohmann::ordered_json jobs = nlohmann::ordered_json::array();
  for (const Job& job : table.jobs) {
    if (!Is_Unfinished(job.state) && finished_to_skip > 0) {
      --finished_to_skip;
      continue;
    }
    jobs.push_back(Job_Json(job));
  }
  return nlohmann::ordered_json{{"next", table.next}, {"jobs", std::move(jobs)}}.dump(1) + "\n";
}

void Hint_About_Damaged_Table() {
  platform::Hint(std::string("netprinter: ") + files::job_table +
                 " is damaged; 'netprinter --clear-queue --all' moves");
  platform::Hint(std::string("            it aside to ") + files::job_table +
                 ".damaged and starts an empty table");
}

platform::Status Unreadable_Table(const platform::Status& read) {
  return platform::Status::Failure(
      read.Error(), std::string("cannot read ") + files::job_table + ": " + read.Reason());
}

platform::Status Write_Job_Table(const Job_Table& table) {
  return platform::Replace_File(files::job_table, Job_Table_Text(table));
}

// Decides whether a charge that was cut short took effect, by comparing the stock noted before it
// with the stock in the file. Noted 3000 and 100, now 2990 and 98: charged. Still 3000 and 100:
// not charged. True means the table changed and has to be written; when the stock cannot be read,
// the notes stay in place.
bool Settle_Interrupted_Charges(Job_Table& table) {
  bool charging = false;
  for (const Job& job : table.jobs) charging |= job.charging_from.has_value();
  if (!charging) return false;
  std::string content;
  Stock_Pair stock;
  if (!platform::Read_Whole_File(files::consumables, "r", content).Ok() ||
      !Parse_Stock_Pair(content, stock)) {
    return false;
  }
  for (Job& job : table.jobs) {
    if (!job.charging_from) continue;
    job.charged = stock.ink != job.charging_from->ink || stock.paper != job.charging_from->paper;
    job.charging_from.reset();
  }
  return true;
}

namespace {

struct Owed_Record {
  std::int64_t number;
  // May run more than once, on a newly read table, when a write fails: it should set values rather
  // than add to them, and own what it captures. It runs with owed_lock held, so calling
  // Owe_Job_Record from it would deadlock.
  std::function<void(Job&)> change;
};

// Guards both variables below. It is let go between applying and writing, so other threads can add
// records meanwhile.
std::mutex owed_lock;
std::vector<Owed_Record> owed;  // oldest first
std::size_t owed_applied = 0;   // how many of them the last Apply_Owed_Records made

}  // namespace

void Owe_Job_Record(std::int64_t number, std::function<void(Job&)> change) {
  std::lock_guard<std::mutex> hold(owed_lock);
  owed.push_back({number, std::move(change)});
}

bool Owes_Job_Records() {
  std::lock_guard<std::mutex> hold(owed_lock);
  return !owed.empty();
}

// Applies in the order queued, so the later of two changes to one job wins. Nothing leaves the
// queue here: if the write fails, the next hold applies the records again.
bool Apply_Owed_Records(Job_Table& table) {
  std::lock_guard<std::mutex> hold(owed_lock);
  bool changed = false;
  for (const Owed_Record& record : owed) {
    if (Job* job = table.Find(record.number)) {
      record.change(*job);
      changed = true;
    }
  }
  // Counts records whose job is no longer in the table too, so that they are dropped instead of
  // being owed for ever.
  owed_applied = owed.size();
  return changed;
}

// To be called once the applied changes are in the file. With 3 applied and a fourth queued during
// the write, the first 3 go and the fourth stays owed.
void Owed_Records_Written() {
  std::lock_guard<std::mutex> hold(owed_lock);
  owed.erase(owed.begin(), owed.begin() + static_cast<std::ptrdiff_t>(owed_applied));
  // A second call without a new Apply_Owed_Records then erases nothing.
  owed_applied = 0;
}
