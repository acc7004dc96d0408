// Admission of a job that a network client sent: the console's own checks and chain, under the
// same locks, with the same data files, job table and job log, but nothing on the console (the
// console belongs to the person at it). Called from a thread of the network face, never from the
// console's, and never from a thread that holds the state lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class Remote_Verdict {
  admitted,        // in the job table as `job`: printing, or waiting for a slot
  not_registered,  // the ID is not in the registry
  administrator,   // the administrator's ID prints nothing
  queue_full,      // the wait queue has no place
  short_of_ink,    // the stock does not cover the job
  short_of_paper,
  not_printable,  // the text does not open, its name holds a '/', or its result file could not
                  // be written in the folder
  not_written,    // a data file could not be rewritten (a full disk): nothing was charged
  busy            // the state lock or the folder lock did not come before the deadline:
                  // nothing was charged or written
};

struct Remote_Admission {
  Remote_Verdict verdict = Remote_Verdict::not_written;
  std::int64_t job = 0;  // the job's number, when admitted
  std::string reason;    // for not_printable and not_written: why, for a person
};

// Admits the text `file` (a name in the data folder) for the ID `id`, as if both had been typed
// at the console. The job's events are marked as a network client's. A job whose number was
// reserved before its document came (`reserved`, from Reserve_Job_Number) gets that number.
// `name` is the job's name as the client gave it, kept in the job table; its result file is
// named by its number and that name (Result_Name_Of_Job). The locks are waited for until
// `deadline` at most (the client must be answered in time): busy
// when they do not come by then.
Remote_Admission Admit_Remote_Job(
    const std::string& id, const std::string& file, std::int64_t reserved = 0,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
    const std::string& name = "");

// Takes the job table's next number for a job whose document is still to come, so that the
// number a client is told at once is the one the job will have; 0 when the table cannot be read
// or written, -1 when the folder lock did not come before `deadline`. Holds the folder lock for
// one read-modify-write.
std::int64_t Reserve_Job_Number(
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
