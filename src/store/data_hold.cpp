#include "store/data_hold.h"

#include <cerrno>
#include <mutex>

#include "platform/console_io.h"
#include "platform/ending.h"
#include "platform/files.h"
#include "state/state.h"
#include "store/data_files.h"
#include "store/job_table.h"

namespace {

// The job table's version when this process last found nothing in it to settle.
std::mutex settled_lock;
platform::File_Version settled;

// What a hold does first: the records this process owes the table, and the charges that a writer
// cut short left unsettled. A table that has not changed since it was last found settled is not
// read again; one that cannot be read or written is left for the next hold. The table as it now
// stands in the file, when it was read.
std::optional<Job_Table> Settle_Job_Table() {
  std::lock_guard<std::mutex> hold(settled_lock);
  const bool owes = Owes_Job_Records();
  const platform::File_Version version = platform::Version_Of(files::job_table);
  if (!owes && version == settled) return std::nullopt;
  Job_Table table;
  if (!Read_Job_Table(table).Ok()) return std::nullopt;
  const bool changed = Apply_Owed_Records(table);
  const bool charges = Settle_Interrupted_Charges(table);
  const bool rewritten = changed || charges;
  if (rewritten && !Write_Job_Table(table).Ok()) return std::nullopt;
  if (owes) Owed_Records_Written();
  // Unwritten, the table is as it was looked at: no other process writes it under the lock.
  settled = rewritten ? platform::Version_Of(files::job_table) : version;
  return table;
}

}  // namespace

Data_Hold::Data_Hold(std::string_view activity,
                     std::optional<std::chrono::steady_clock::time_point> deadline)
    : folder_(files::All(), activity, deadline) {
  if (!folder_.Status().Ok() && platform::End_Signal() != 0) {
    // The process is ending: this read-modify-write never begins, and the thread goes no
    // further. Once the grace of the end has passed, no other thread can record anything either
    // (another process holds the folder): the process ends at once.
    if (platform::In_End_Grace()) platform::End_Now();
    Give_Up_And_Park();
  }
  // Without the lock no read-modify-write is safe: the program cannot go on. A deadline that
  // passed is the caller's to answer.
  if (platform::Is_Untrusted_Link(folder_.Status())) {
    platform::Fatal("netprinter: " + folder_.Status().Reason() + "\n");
  }
  if (!folder_.Status().Ok() && !(deadline && folder_.Status().Error() == ETIMEDOUT)) {
    platform::Fatal("netprinter: cannot lock the data folder: " + folder_.Status().Reason() + "\n");
  }
  if (Held()) table_ = Settle_Job_Table();
}

Data_Hold::~Data_Hold() = default;
