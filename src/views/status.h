// The status model: one snapshot of the printer, read from the data files (without any lock: an
// atomic rewrite means every read sees a whole file) and, for the running program, its worker
// slots, recent events, clock and identity. `--status` shows it as text, `--status --json` and
// the status page as JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "journal/events.h"
#include "platform/clock.h"
#include "platform/folder.h"
#include "store/job_table.h"
#include "store/stock.h"

struct Worker_Control;

// One worker slot as the outside sees it.
struct Slot_View {
  bool busy = false;        // a job is printing, or was stopped and is still in the slot
  bool stopped = false;     // stopped by the ID "stop"
  std::int64_t number = 0;  // the job's number in the job table
  std::string file;
  std::string user;
  std::int32_t pages_done = 0;       // full pages printed so far
  std::int32_t pages_estimated = 0;  // what admission counted (at least 1)
  std::int64_t bytes_done = 0;
  std::int64_t bytes_total = 0;
};

// A data file that could not be read, and why.
struct File_Problem {
  std::string file;
  std::string problem;
  bool missing = false;  // the file does not exist
};

// A name list as a view holds it: its first names (every one, unless the view caps the list)
// and how many the file holds.
struct Name_List {
  std::vector<std::string> names;
  std::int64_t count = 0;
  std::int64_t overlong = 0;  // entries too long to be names, skipped (neither kept nor counted)
};

// The status page shows at most this many names of a list, and says how many more there are.
inline constexpr std::size_t page_list_cap = 500;

// The views show at most this many of the jobs that have ended, newest first.
inline constexpr std::size_t finished_jobs_shown = 10;

// A stock below this share of its limit is low.
inline constexpr int low_stock_percent = 20;

struct Status_Snapshot {
  std::optional<Stock_Pair> stock;     // nothing when consumables.txt can't be read
  std::optional<Name_List> users;      // registered users, in file order
  std::optional<Name_List> queue;      // wait-queue names, oldest first
  std::optional<Job_Table> jobs;       // the job table; nothing when jobs.json can't be read
  std::vector<File_Problem> problems;  // one for each file that could not be read
  // The process that holds the data folder's lock as the snapshot is taken, when one does: while
  // it holds it, no job is admitted, settled or cancelled in the folder.
  std::optional<platform::Folder_Holder> lock_holder;
  // The running program's own view (Read_Live_Status) also holds:
  Slot_View slots[2];
  bool slots_known = false;            // the slots are this process's own, as they are now
  std::vector<Event> events;           // newest first
  platform::Calendar time;             // the printer's clock when the snapshot was taken
  std::int64_t uptime_seconds = 0;     // since the program started
  std::int64_t pages_printed = 0;      // by this program's workers since it started
  std::vector<std::string> addresses;  // where the status page is served
  std::string printer_uri;             // where IPP is served; "" when not known
  std::string printer_name;            // the name it serves under; "" when not serving

  // How many more jobs the wait queue admits now (nothing when it can't be read).
  std::optional<int> Admissible() const;
};

// True when `stock` is below `low_stock_percent` of `limit`: what is shown as low ink or paper.
bool Is_Low(std::int32_t stock, std::int32_t limit);

// What a person is shown of a worker slot: idle once its worker has ended, unless it was
// stopped.
Slot_View View_Of(const Worker_Control& control);

// The pages a job has printed: the table's count, or the count of `slot`, the slot that prints
// it (nullptr: none), when it has come further (the table is brought up to date once a second).
std::int32_t Pages_Done(const Job& job, const Slot_View* slot);

// The data files (each list cut to its first `page_list_cap` names, and counted whole), the
// worker slots, the recent events, the clock and the identity of this process. Takes no state
// lock: the slots are copied under their own short lock.
Status_Snapshot Read_Live_Status();

// The addresses at which the status page can be reached, as its server found them once it was
// bound; shown on the page. Called by the server before it serves.
void Set_Panel_Addresses(std::vector<std::string> addresses);

// The printer's IPP URI, as its server found it once bound; shown on the page and in its JSON.
void Set_Printer_Uri(std::string uri);

// The printer's name (printer-name, and the name DNS-SD announces it by), which the page shows.
void Set_Printer_Name(std::string name);

// The text of --status, lines for a person: the stock, the users, the wait queue, the jobs and
// the jobs that ended last. The files that could not be read are not among them: they are
// diagnostics, for the standard error stream.
std::string Status_Text(const Status_Snapshot& status);

// --status: the data files on standard output, as text or JSON. The JSON goes out in pieces as
// the registry is read, so a registry of any size costs the same small memory. Returns the exit
// status: 0, or 1 when a data file could not be read.
int Show_Status(bool json);

// The JSON object of the status page (/status.json), built from a live snapshot: the keys of
// --status --json with the lists cut to the page's size, their counts, and the printer, its
// jobs, worker slots and events. The keys are described in the manual page.
nlohmann::json Status_Json(const Status_Snapshot& status);

// The page's answer, /status.json, as text: byte for byte the Json_Text of
// Status_Json(Read_Live_Status()) once `adjust` has changed that object (it may change or add
// any member but those it keeps: users, users_count, queue, queue_count and events). The lists'
// members are the texts kept with what was read of their files, and the events' the text kept
// until an event is noted, so a poll never writes the names again while their file stays as it
// is.
std::string Live_Status_Json_Text(const std::function<void(nlohmann::json& status)>& adjust);
