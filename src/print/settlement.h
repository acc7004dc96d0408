// Settling a job against the data files. Runs inside its caller's hold of the state lock.
//
// Mode 'T' (the dispatcher, at a job's start) takes `ink` and `pages` off the stock, with no
// lower bound. Any other mode (a worker, at its job's end) rewrites the wait queue without the
// finished job's entry: the first occurrence of `file`, or the oldest name when `file` is not
// there. `pt.queue` keeps the names as read. Returns 0, unread.
#pragma once

#include <cstdint>
#include <string>

int Recalculate_Con_Requeue(std::int32_t ink, std::int32_t pages, const std::string& file,
                            char mode);
