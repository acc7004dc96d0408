#include "store/data_hold.h"

#include <cerrno>

#include "platform/console_io.h"
#include "store/data_files.h"

Data_Hold::Data_Hold(std::string_view activity,
                     std::optional<std::chrono::steady_clock::time_point> deadline)
    : folder_({files::consumables, files::registry, files::wait_queue, files::job_table}, activity,
              deadline) {
  // Without the lock no read-modify-write is safe: the program cannot go on. A deadline that
  // passed is the caller's to answer.
  if (platform::Is_Untrusted_Link(folder_.Status())) {
    platform::Fatal("netprinter: " + folder_.Status().Reason() + "\n");
  }
  if (!folder_.Status().Ok() && !(deadline && folder_.Status().Error() == ETIMEDOUT)) {
    platform::Fatal("netprinter: cannot lock the data folder: " + folder_.Status().Reason() + "\n");
  }
}

Data_Hold::~Data_Hold() = default;
