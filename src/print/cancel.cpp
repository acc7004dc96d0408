#include "print/cancel.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "journal/events.h"
#include "platform/console_io.h"
#include "platform/ending.h"
#include "platform/threads.h"
#include "print/dispatcher.h"
#include "print/settlement.h"
#include "state/codes.h"
#include "state/state.h"
#include "store/data_hold.h"
#include "store/job_table.h"
#include "util/visible_text.h"

namespace {

// Ends a waiting job of this process as cancelled, by `by` for `reason`: out of the queue, in
// the table, and noted.
void Cancel_Waiting(const Waiting_Job& job, const std::string& by, const std::string& reason) {
  End_Job(job.number, job.file, Job_State::cancelled);
  Note_Event({.kind = Event_Kind::cancelled,
              .id = by,
              .file = job.file,
              .reason = reason,
              .user = job.user,
              .job = job.number,
              .via_ipp = job.quiet});
}

// A job of this process, printing or waiting: cancelled at once. False when this process does
// not hold it.
bool Cancel_Own_Job(std::int64_t number) {
  State_Hold hold;
  for (const std::shared_ptr<Worker_Control>& worker : thread) {
    if (!worker || worker->number != number || worker->finished.load()) continue;
    return Cancel_Worker(worker);  // false when it is ending, or stopped already
  }
  Waiting_Job job;
  {
    std::lock_guard<std::mutex> slots(slot_view_lock);
    const auto found = std::find_if(waiting_jobs.begin(), waiting_jobs.end(),
                                    [&](const Waiting_Job& w) { return w.number == number; });
    if (found == waiting_jobs.end()) return false;
    job = *found;
    waiting_jobs.erase(found);
  }
  Cancel_Waiting(job, "cancel", "cancel");
  return true;
}

// What the table says of the job now, read without the lock.
std::optional<Job> Look_At_Job(std::int64_t number) {
  Job_Table table;
  if (!Read_Job_Table(table).Ok()) return std::nullopt;
  const Job* job = table.Find(number);
  return job ? std::optional<Job>(*job) : std::nullopt;
}

}  // namespace

Cancel_Outcome Cancel_Job(std::int64_t number) {
  if (Cancel_Own_Job(number)) return Cancel_Outcome::cancelled;

  Job job;
  bool ended_here = false;
  {
    Data_Hold data("cancelling a job");
    Job_Table table;
    if (!Read_Job_Table(table).Ok()) return Cancel_Outcome::not_written;
    Job* entry = table.Find(number);
    if (!entry) return Cancel_Outcome::no_such_job;
    if (!Is_Unfinished(entry->state)) return Cancel_Outcome::already_finished;
    // Waiting in another process, or left by one that has ended: nobody prints it, so it ends
    // here. Its owner drops a waiting job it holds once it sees the table.
    ended_here = entry->state == Job_State::waiting || Shown_State(*entry) == Job_State::lost;
    if (ended_here) {
      entry->state = Job_State::cancelled;
      entry->ended = Local_Time_Iso8601();
      if (!Recalculate_Con_Requeue(0, 0, entry->file, settlement::dequeue).Ok()) {
        return Cancel_Outcome::not_written;
      }
    } else {
      entry->cancel_requested = true;
    }
    job = *entry;
    if (!Write_Job_Table(table).Ok()) return Cancel_Outcome::not_written;
  }
  if (ended_here) {
    Note_Event({.kind = Event_Kind::cancelled,
                .id = "cancel",
                .file = job.file,
                .reason = "cancel",
                .user = job.id,
                .job = job.number,
                .via_ipp = job.via == "ipp"});
    return Cancel_Outcome::cancelled;
  }
  // The owner stops it at its next page, or it ends first.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(cancel_wait_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::optional<Job> now = Look_At_Job(number);
    if (!now) return Cancel_Outcome::no_such_job;
    if (now->state == Job_State::cancelled) return Cancel_Outcome::cancelled;
    if (!Is_Unfinished(now->state)) return Cancel_Outcome::already_finished;
    if (Shown_State(*now) == Job_State::lost) return Cancel_Job(number);  // its owner died
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Cancel_Outcome::requested;
}

void Cancel_Own_Jobs_For_Good(const std::string& why) {
  state_lock.lock();  // kept: no request or worker end may start anything now
  for (const std::shared_ptr<Worker_Control>& worker : thread) Stop_Worker(worker, why);
  std::deque<Waiting_Job> waiting;
  {
    std::lock_guard<std::mutex> slots(slot_view_lock);
    waiting.swap(waiting_jobs);
  }
  for (const Waiting_Job& job : waiting) Cancel_Waiting(job, why, why);
}

int Own_Unfinished_Jobs() {
  std::lock_guard<std::mutex> slots(slot_view_lock);
  return current_print.load() + static_cast<int>(waiting_jobs.size());
}

void Print_Remaining_Jobs() {
  for (;;) {
    // A process that ends once its printing jobs have ended: its end is not this one.
    if (platform::Closing()) Give_Up_And_Park();
    {
      State_Hold hold;
      // A refill by another console, or a cancel, may have changed what can start.
      Start_Waiting_Jobs();
      if (current_print.load() == 0) {
        std::deque<Waiting_Job> stuck;
        {
          std::lock_guard<std::mutex> slots(slot_view_lock);
          stuck.swap(waiting_jobs);
        }
        for (const Waiting_Job& job : stuck) {
          platform::Write_Error("netprinter: the job for " + util::Visible_Text(job.file) +
                                " is not printed: the stock no longer has the " +
                                (job.waiting_for.empty() ? "ink and paper" : job.waiting_for) +
                                " it needs\n");
          Cancel_Waiting(
              job, job.user,
              "short_of_" + (job.waiting_for.empty() ? std::string("stock") : job.waiting_for));
        }
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  platform::Wait_For_Threads();
}
