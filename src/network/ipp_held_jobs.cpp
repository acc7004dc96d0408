/*
 * Keeps one process-wide list of jobs and one map of names behind a single mutex. Making a
 * Held_Jobs takes that mutex and keeps it until the object is destroyed, so its methods read and
 * change the shared data without locking again. The mutex is not recursive: a thread must not make
 * a second Held_Jobs while its first lives.
 */
#include "network/ipp_held_jobs.h"

#include <algorithm>
#include <map>

#include "network/ipp_printer.h"
#include "platform/clock.h"

namespace ipp {
namespace {

struct Held {
  std::mutex lock;
  std::deque<Incoming_Job> jobs;              // oldest first
  std::map<std::int64_t, std::string> names;  // the table's number -> the job's IPP name
};
Held held;

// Jobs that ended, and names, are kept up to this many.
constexpr std::size_t max_remembered = 1000;

}  // namespace

Held_Jobs::Held_Jobs() : hold_(held.lock) {
  const std::time_t now = platform::Wall_Seconds();
  for (Incoming_Job& job : held.jobs) {
    // Only a waiting job can time out; one already being admitted is left to finish, however old
    // it is.
    if (job.state == Held_State::waiting && now - job.created > multiple_operation_time_out) {
      job.state = Held_State::aborted;
      job.ended = now;
    }
  }
  while (held.jobs.size() > max_remembered) held.jobs.pop_front();
}

// The pointer leads into the shared deque, so use it only while this object lives. Add leaves it
// valid, since appending to a deque does not move its elements.
Incoming_Job* Held_Jobs::Find(std::int64_t number) {
  for (Incoming_Job& job : held.jobs) {
    if (job.number == number) return &job;
  }
  return nullptr;
}

const std::deque<Incoming_Job>& Held_Jobs::Jobs() const { return held.jobs; }

std::size_t Held_Jobs::Waiting() const {
  return static_cast<std::size_t>(
      std::count_if(held.jobs.begin(), held.jobs.end(), [](const Incoming_Job& job) {
        return job.state == Held_State::waiting || job.state == Held_State::admitting;
      }));
}

std::size_t Held_Jobs::Waiting(const std::string& id) const {
  return static_cast<std::size_t>(
      std::count_if(held.jobs.begin(), held.jobs.end(), [&](const Incoming_Job& job) {
        return job.id == id &&
               (job.state == Held_State::waiting || job.state == Held_State::admitting);
      }));
}

void Held_Jobs::Add(Incoming_Job job) { held.jobs.push_back(std::move(job)); }

void Held_Jobs::End(Incoming_Job& job, Held_State how) {
  job.state = how;
  job.ended = platform::Wall_Seconds();
}

std::string Held_Jobs::Name_Of(std::int64_t number) const {
  const auto name = held.names.find(number);
  return name == held.names.end() ? std::string() : name->second;
}

void Held_Jobs::Remember_Name(std::int64_t number, const std::string& name) {
  // The map is ordered by job number, so the erase drops the lowest: with 1 to 1001 remembered, 1
  // goes.
  held.names[number] = name;
  while (held.names.size() > max_remembered) held.names.erase(held.names.begin());
}

}  // namespace ipp
