// The status model: one snapshot of the printer, read from the data files (without any lock: an
// atomic rewrite means every read sees a whole file) and, for the running program, its worker
// slots and recent events. `--status` shows it as text, `--status --json` and the status page as
// JSON.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "journal/events.h"
#include "store/stock.h"

// One worker slot as the outside sees it.
struct Slot_View {
  bool busy = false;     // a job is printing, or was stopped and is still in the slot
  bool stopped = false;  // stopped by the ID "stop"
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
};

struct Status_Snapshot {
  std::optional<Stock_Pair> stock;                // nothing when consumables.txt can't be read
  std::optional<std::vector<std::string>> users;  // registered users, in file order
  std::optional<std::vector<std::string>> queue;  // wait-queue names, oldest first
  std::vector<File_Problem> problems;             // one for each file that could not be read
  bool live = false;                              // the running program's own view
  Slot_View slots[2];
  std::vector<Event> events;  // newest first

  // How many more jobs the wait queue admits now (nothing when it can't be read).
  std::optional<int> Admissible() const;
};

// The data files, the worker slots and the recent events of this process. Takes no state lock:
// the slots are copied under their own short lock.
Status_Snapshot Read_Live_Status();

// --status: the snapshot of the data files on standard output, as text or JSON. Returns the exit
// status: 0, or 1 when a data file could not be read.
int Show_Status(bool json);

// The JSON object of --status --json and of the status page (the latter with "workers" and
// "events"). The keys are described in the manual page.
nlohmann::json Status_Json(const Status_Snapshot& status);
