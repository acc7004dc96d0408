// The page worker: prints one admitted job on a detached thread of its own.
//
// It copies the first `length` bytes of the text file `file` (the bytes its estimate counted:
// what is appended later is not printed, and a text that has shrunk prints what is left) byte
// by byte into "result_of_" + `file`, opening and closing the result file for every byte, writes
// a wrap line feed before a byte that finds ten columns filled and a page banner after every
// ninth counted line, and paces the pages at most one a second against `current_page_info` (a
// network client's job against its own estimate, `pages_estimated`). At the end of the text,
// under the state lock, it settles the wait queue, shows the done banner and lowers
// `current_print`. A stop request ends it at once, with no end step; stop and end exclude each
// other under the state lock.
//
// `admitted`, when given, is the file that the job's admission counted, held open until the job
// ends: the worker opens the text by its name (a name that leads nowhere ends the process, as
// ever) and prints it only if it is that same file. When another file was put in its place (a
// rename over the name, a link), the job ends unprinted: nothing is written, a line on standard
// error says why, and the job leaves the queue with its charge standing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "state/state.h"

// How a worker waits for the next page: by polling the clock, keeping a core busy (the default),
// or on a timer that a stop wakes, within a few milliseconds of the same pace. Set once at
// start-up (--pacing), before the first job.
enum class Pacing { spin, sleep };
void Set_Pacing(Pacing how);

void Make_Onpage(std::string file, std::int64_t length, std::shared_ptr<Worker_Control> control,
                 std::shared_ptr<const platform::Reader> admitted = nullptr);

// The name of the result file of a job for the text `file`: "result_of_" + `file`, or for a
// network client's document the name its spool file was given (Result_Name_Of_Job).
std::string Result_Name(const std::string& file);

// The result file of job `number` named `name` (a network client's job-name): "result_of_" + the
// number + "-" + the name with every byte other than a letter, a digit, '.', '_' and '-' made
// '_', and at most its first longest_job_name_in_result bytes; "result_of_" + the number for a
// job without a name. Always one name of the folder, never a path.
std::string Result_Name_Of_Job(std::int64_t number, std::string_view name);
inline constexpr std::size_t longest_job_name_in_result = 100;

// Why a job for the text `file`, open as `text`, could never write its result file, asked before
// the job is admitted and without creating anything: "result_of_" + `file` is too long for the
// folder, what stands there would be refused by the worker, or the folder lets this process
// create no file. Empty when nothing stands in the way.
std::string Result_Refusal(const std::string& file, const platform::Reader& text);
