// The printer's fixed limits and names, which several parts share: the stock's limits, which a
// refill fills to and the views show; the wait queue's capacity, which admission checks and the
// views show; and the names of the data files, which the store reads and writes and the job log
// must never be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::int32_t ink_limit = 3000;   // units
inline constexpr std::int32_t paper_limit = 100;  // sheets

// The wait queue admits a job while it holds at most this many names; the job's own name then
// makes one more, and a queue of one more than this refuses.
inline constexpr std::size_t queue_admits_up_to = 5;

// The job table keeps every job that waits or prints, and this many of those that have ended,
// the newest.
inline constexpr std::size_t finished_jobs_kept = 20;

// The longest name a data file holds, a user's ID or a text's name: as long as the longest path
// the system takes, and more than any view can show on a line. A longer word in a name list, or a
// longer name in the job table, is no name (store/token_list.h, store/job_table.h).
inline constexpr std::size_t longest_name = 4096;

namespace files {
inline constexpr const char* consumables = "consumables.txt";
inline constexpr const char* registry = "registereduser.txt";
inline constexpr const char* wait_queue = "waitqueue.txt";
inline constexpr const char* job_table = "jobs.json";

// Every data file: what the folder lock covers, and what no result file or job log may be.
inline std::vector<std::string> All() { return {consumables, registry, wait_queue, job_table}; }
}  // namespace files
