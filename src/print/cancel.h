// Cancelling one job of the folder by its number, from any process: `netprinter --cancel N`, and
// the network face's cancel.
//
// A job of this process is cancelled at once: a waiting one leaves the queue, a printing one is
// stopped as the console's stop stops a job (its console shows the stop message, unless it is a
// network client's job). A waiting job of another process, or one whose owner has ended, is
// cancelled in the table and leaves the queue at once. A printing job of another running process
// is marked in the table; its owner sees the mark at its next page and stops it, and the cancel
// waits up to `cancel_wait_ms` for that.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

enum class Cancel_Outcome {
  cancelled,         // the job is cancelled
  requested,         // its owner has not acted on the request yet (it is marked in the table)
  already_finished,  // the job had ended: done, stopped, cancelled or unprinted
  no_such_job,       // the table holds no job of that number
  not_written,       // the table or the queue could not be rewritten (a full disk)
  busy               // the state lock or the folder lock did not come before the deadline:
                     // nothing was done
};

inline constexpr int cancel_wait_ms = 5000;

// Takes the state lock: never call it while holding it. Given a `deadline` (a network client's
// request, which must be answered in time), it waits for the locks until then only, and for the
// owner of a printing job until then at most (requested, when the owner has not acted by then).
// `said`, when given, receives what went wrong and what was done all the same, as one line for
// the standard error stream without its "netprinter: " ("" when all went well): why nothing
// changed, for not_written; a queue entry that stayed behind a cancelled job.
Cancel_Outcome Cancel_Job(
    std::int64_t number,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
    std::string* said = nullptr);

// Cancels every job of this process, printing or waiting, for `why` (the signal that ends it):
// each one leaves the queue and is cancelled in the table, with an event. Nothing of another
// process is touched. Takes the state lock, and keeps it: the process is about to end.
void Cancel_Own_Jobs_For_Good(const std::string& why);

// At the end of input: lets this process's waiting jobs start as slots free and waits until
// every job has printed. A job that still waits once no worker runs is one the stock no longer
// covers: it is cancelled, with a message on the standard error stream. Returns once every
// worker has ended.
void Print_Remaining_Jobs();

// The jobs this process prints or holds waiting.
int Own_Unfinished_Jobs();
