// Settling a job against the data files. Runs inside its caller's hold of the state lock.
//
// Mode 'T' (the dispatcher, at a job's start) takes `ink` and `pages` off the stock, with no
// lower bound. Any other mode (a worker, at its job's end) rewrites the wait queue without the
// finished job's entry: the first occurrence of `file`, or the oldest name when `file` is not
// there. `pt.queue` keeps the names as read.
//
// Runs inside a hold of the folder lock (Data_Hold). A data file that cannot be read ends the
// process with its message, and so does a stock that cannot be opened for its rewrite at all;
// a rewrite that cannot be written out (a full disk) says why, and leaves the file as it was.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"
#include "store/stock.h"

platform::Status Recalculate_Con_Requeue(std::int32_t ink, std::int32_t pages,
                                         const std::string& file, char mode);

// Mode 'T' for a caller that read the stock, `stock`, under the same hold of the folder lock:
// the same charge and rewrite, without reading the file again.
platform::Status Deduct_From_Stock(Stock_Pair stock, std::int32_t ink, std::int32_t pages);
