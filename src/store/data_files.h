// The three data files: their names, the messages of the readers that cannot open them, their
// creation with a first content (--init) and the one repair of the wait queue (--clear-queue).
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "state/limits.h"

namespace files {

// What a reader says when a data file or a job's text file cannot be opened; each ends the
// process with status 1.
inline constexpr const char* cannot_open_input = "Cannot open input file....\n";
inline constexpr const char* consumables_dismiss = "Consumables File Dismiss....\n";
inline constexpr const char* registered_dismiss = "Registered File Dismiss.....\n";
inline constexpr const char* wait_queue_moved =
    "you move or delete waitqueue.txt during program being don't do that....\n";
inline constexpr const char* text_file_moved = "your file is delete or move during program\n";

// Reads the whole data file `path`, opened in `mode` ("r" or "r+"). Fails when it cannot be
// opened or read; the caller reports that with its own message. A data file that is not a
// regular file (a FIFO, a device, a folder) ends the process with a message naming it.
platform::Status Read_Data_File(const std::string& path, const char* mode, std::string& content);

// How an open of the data file `path` went; one that is not a regular file ends the process with
// a message naming it.
platform::Status Opened_Or_End(const platform::Status& opened, const std::string& path);

// Ends the process with `message`, the site's own, because the data file `path` cannot be read
// (`why`). A link that someone else made (platform::Is_Untrusted_Link) is named on a line before
// it. On a terminal, a data file that is missing adds a hint that --init creates it. While jobs
// print, they print to their end first (End_Once_Jobs_Printed).
[[noreturn]] void Fatal_Unreadable(std::string_view message, const platform::Status& why,
                                   std::string_view path);

// Ends the process with `message`, the site's own, because the data file `path` cannot be
// written (`why`), without cutting a running job short: the real cause goes to the standard error
// stream at once ("netprinter: PATH: REASON"), no new request or job is begun, and the process
// ends with `message` and status 1 once the jobs that print have ended and settled. The lines
// this thread was writing go out first; then the thread gives up its locks and parks.
[[noreturn]] void End_Once_Jobs_Printed(std::string_view message, std::string_view path,
                                        const platform::Status& why);

// Ends the process with `message` because a file cannot be opened (`why`), naming first a link
// that someone else made, as Fatal_Unreadable does, but with no hint.
[[noreturn]] void Fatal_Cannot_Open(std::string_view message, const platform::Status& why);

}  // namespace files

// --init: creates the data files that are missing with their first content (stock "3000 100", an
// empty registry, an empty wait queue), one line on standard output for each file created; never
// touches a file that exists. Returns the exit status: 0, or 1 when a file cannot be created.
int Init_Data_Files();

// --clear-queue: removes the wait queue's lost entries (those that no job of a running process
// claims: jobs whose owner has ended, and names from an earlier run), marks the lost jobs so in
// the job table, and says how many entries it removed. With `all` (--clear-queue --all, for a
// folder where no netprinter is running) it empties the queue and marks every unfinished job
// lost; while a running netprinter holds jobs there it refuses, naming the processes, and
// changes nothing, unless `force` (--force) is given too. Atomic rewrites, under the folder
// lock. Returns the exit status: 0, or 1 when it refuses or when the wait queue or the job table
// cannot be read or written.
int Clear_Wait_Queue(bool all, bool force = false);
