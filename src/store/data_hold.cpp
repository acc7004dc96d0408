#include "store/data_hold.h"

#include "platform/console_io.h"
#include "platform/ending.h"
#include "state/state.h"
#include "store/data_files.h"

Data_Hold::Data_Hold(std::string_view activity)
    : folder_({files::consumables, files::registry, files::wait_queue, files::job_table},
              activity) {
  if (folder_.Status().Ok()) return;
  // The process is ending: this read-modify-write never begins, and the thread goes no further.
  // Once the grace of the end has passed, no other thread can record anything either (another
  // process holds the folder): the process ends at once.
  if (platform::End_Signal() != 0) {
    if (platform::In_End_Grace()) platform::End_Now();
    Give_Up_And_Park();
  }
  // Without the lock no read-modify-write is safe: the program cannot go on.
  platform::Fatal("netprinter: cannot lock the data folder: " + folder_.Status().Reason() + "\n");
}

Data_Hold::~Data_Hold() = default;
