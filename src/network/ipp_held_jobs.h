// The jobs that Create-Job made, held here until their document comes: each took the job
// table's next number when it was made, so once its document is admitted it is the table's job
// of that number. Jobs that ended here, and the IPP names of the jobs that joined the table, are
// kept for a while for those who ask after them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "network/ipp_jobs.h"

namespace ipp {

// At most this many jobs of one user wait for their document at once, so that one client that
// creates jobs and never sends their documents keeps nobody else from printing; and at most this
// many of all users together, which bounds the memory they take.
inline constexpr std::size_t max_held_waiting_per_user = 16;
inline constexpr std::size_t max_held_waiting = 1024;

// The held jobs, with their lock held for as long as this lives. Jobs whose document did not
// come in time are aborted first, whoever looks.
class Held_Jobs {
 public:
  Held_Jobs();
  Held_Jobs(const Held_Jobs&) = delete;
  Held_Jobs& operator=(const Held_Jobs&) = delete;

  // The held job `number` in any state, or nullptr.
  Incoming_Job* Find(std::int64_t number);
  // The held jobs, oldest first.
  const std::deque<Incoming_Job>& Jobs() const;
  // How many wait for their document, or are being admitted: of everyone's, or of user `id`.
  std::size_t Waiting() const;
  std::size_t Waiting(const std::string& id) const;
  void Add(Incoming_Job job);
  // Ends `job` here now, as cancelled or aborted.
  void End(Incoming_Job& job, Held_State how);

  // The IPP name its client gave job `number` of the job table, or "".
  std::string Name_Of(std::int64_t number) const;
  void Remember_Name(std::int64_t number, const std::string& name);

 private:
  std::unique_lock<std::mutex> hold_;
};

}  // namespace ipp
