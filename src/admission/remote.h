// Admission of a job that a network client sent: the console's own rules (admission.h), under the
// same locks, with the same data files, job table and job log, but nothing on the console (the
// console belongs to the person at it) and none of the console's shared records. Called from a
// thread of the network face, never from the console's, and never from a thread that holds the
// state lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "admission/admission.h"

// Admits the text `file` (a name in the data folder) for the ID `id` as a network client's job:
// the administrator's ID, a name with a '/', a text that does not open and a result file that
// could not be written are refused first, as the console's classification refuses them; then
// the admission (admission.h) under the state lock, with nothing on the console. Refusals:
// administrator, name_has_slash, file_missing and result_unwritable (with `reason`, for a
// person), and those of Admit_Job. A job whose number was reserved before its document came
// (`reserved`, from Reserve_Job_Number) gets that number. `name` is the job's name as the client
// gave it, kept in the job table; its result file is named by its number and that name
// (Result_Name_Of_Job). The locks are waited for until `deadline` at most (the client must be
// answered in time): busy when they do not come by then. With `hold_when_short`, a job that the
// stock does not cover is held (Job_Request::hold_when_short) rather than refused.
Verdict Admit_Remote_Job(
    const std::string& id, const std::string& file, std::int64_t reserved = 0,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
    const std::string& name = "", bool hold_when_short = false);

// Takes the job table's next number for a job whose document is still to come, so that the
// number a client is told at once is the one the job will have; 0 when the table cannot be read
// or written, -1 when the folder lock did not come before `deadline`. Holds the folder lock for
// one read-modify-write.
std::int64_t Reserve_Job_Number(
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
