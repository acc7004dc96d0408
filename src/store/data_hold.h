// The folder lock over the data files, as the parts above the store take it.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/folder.h"
#include "store/job_table.h"

// A hold of the folder lock over the data files, for one read-modify-write of them: every other
// netprinter process on the folder (and on a folder that a data file is linked into) waits for
// it, so no update is lost. It is never held across a pause, a write to the console, an estimate
// or a wait for input, so that no console can hold another hostage. `activity` says what the
// holder does, for a process that waits.
//
// Without a deadline it waits as long as the lock is held, and a folder that cannot be locked
// ends the process. With one (a request from the network, which must be answered in time) it
// gives up then: Held() is false and the caller answers that the printer is busy.
// Once the process is asked to end, a hold is no longer granted (but inside a
// platform::End_Grace): the thread gives up the state lock and parks (Give_Up_And_Park), so the
// request it served is dropped before it changes anything.
class Data_Hold {
 public:
  explicit Data_Hold(std::string_view activity,
                     std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  ~Data_Hold();
  Data_Hold(const Data_Hold&) = delete;
  Data_Hold& operator=(const Data_Hold&) = delete;

  bool Held() const { return folder_.Status().Ok(); }

  // The job table as this hold read (and, when it settled something, wrote) it as it began, so
  // that a read-modify-write under the same hold need not read it again; given once, and
  // nothing when the hold did not read it (it had not changed since it was last found
  // settled). Taken before anything else under the hold writes the table.
  std::optional<Job_Table> Take_Job_Table() { return std::exchange(table_, std::nullopt); }

 private:
  platform::Folder_Lock folder_;
  std::optional<Job_Table> table_;
};
