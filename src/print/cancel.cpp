#include "print/cancel.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "journal/events.h"
#include "platform/clock.h"
#include "platform/console_io.h"
#include "platform/ending.h"
#include "platform/spool_files.h"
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
// not hold it. Inside the caller's hold of the state lock.
bool Cancel_Own_Job(std::int64_t number) {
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

Cancel_Outcome Cancel_Job(std::int64_t number,
                          std::optional<std::chrono::steady_clock::time_point> deadline,
                          std::string* said) {
  std::string trouble;
  const auto tell = [&](Cancel_Outcome outcome) {
    if (said) *said = trouble;
    return outcome;
  };
  Job job;
  bool ended_here = false;
  {
    // The settling of a job of this process waits for the folder lock as long as it takes, with
    // the state lock held: a request that must be answered in time first sees that the folder
    // lock comes (and lets it go again), and is answered busy when it does not.
    if (deadline && !Data_Hold("cancelling a job", deadline).Held()) return Cancel_Outcome::busy;
    // One hold for the look at this process's own jobs and for the table's change: the dequeue
    // of a job that ends here reads the wait queue into the print table, which the console's
    // admissions read and write under this lock too.
    std::optional<State_Hold> hold;
    if (deadline) {
      hold.emplace(*deadline);
      if (!hold->Held()) return Cancel_Outcome::busy;
    } else {
      hold.emplace();
    }
    if (Cancel_Own_Job(number)) return Cancel_Outcome::cancelled;
    Data_Hold data("cancelling a job", deadline);
    if (!data.Held()) return Cancel_Outcome::busy;
    Job_Table table;
    if (const platform::Status read = Read_Job_Table(table); !read.Ok()) {
      trouble = Unreadable_Table(read).Reason() + "; nothing is changed";
      return tell(Cancel_Outcome::not_written);
    }
    Job* entry = table.Find(number);
    if (!entry) return tell(Cancel_Outcome::no_such_job);
    if (!Is_Unfinished(entry->state)) return tell(Cancel_Outcome::already_finished);
    // Waiting or held in another process, or left by one that has ended: nobody prints it, so
    // it ends here. Its owner drops a waiting or held job it holds once it sees the table.
    const bool held = entry->state == Job_State::held;
    ended_here =
        entry->state == Job_State::waiting || held || Shown_State(*entry) == Job_State::lost;
    if (ended_here) {
      entry->state = Job_State::cancelled;
      entry->ended = Local_Time_Iso8601();
    } else {
      entry->cancel_requested = true;
    }
    job = *entry;
    // The table first, so that its entry in the queue never outlives a job that waits: an entry
    // left behind is one that no job claims, which --clear-queue removes.
    if (const platform::Status written = Write_Job_Table(table); !written.Ok()) {
      trouble = written.Reason() + "; nothing is changed";
      return tell(Cancel_Outcome::not_written);
    }
    // A held job has no place in the queue; its document leaves with it (when it is this
    // process's: its owner removes its own once it sees the table).
    if (held) platform::Remove_Spool_File(job.file);
    if (ended_here && !held) {
      if (const platform::Status dequeued =
              Recalculate_Con_Requeue(0, 0, job.file, settlement::dequeue);
          !dequeued.Ok()) {
        trouble = dequeued.Reason() + "; job " + std::to_string(number) +
                  " is cancelled, but the entry of " + util::Visible_Text(job.file) +
                  " stays in it";
      }
    }
  }
  if (said) *said = trouble;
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
  auto patience = platform::Steady_Now() + std::chrono::milliseconds(cancel_wait_ms);
  if (deadline) patience = std::min(patience, *deadline);
  while (platform::Steady_Now() < patience) {
    const std::optional<Job> now = Look_At_Job(number);
    if (!now) return Cancel_Outcome::no_such_job;
    if (now->state == Job_State::cancelled) return Cancel_Outcome::cancelled;
    if (!Is_Unfinished(now->state)) return Cancel_Outcome::already_finished;
    if (Shown_State(*now) == Job_State::lost) {
      return Cancel_Job(number, deadline, said);  // its owner died
    }
    platform::Sleep_For(std::chrono::milliseconds(50));
  }
  return Cancel_Outcome::requested;
}

void Cancel_Own_Jobs_For_Good(const std::string& why) {
  state_lock.lock();  // kept: no request or worker end may start anything now
  // A refill that pauses with the lock let go first takes back what it added, as its cut-short
  // pause has it do, and ends its request.
  Wait_For_Console_Pause();
  for (const std::shared_ptr<Worker_Control>& worker : thread) Stop_Worker(worker, why);
  std::deque<Waiting_Job> waiting;
  {
    std::lock_guard<std::mutex> slots(slot_view_lock);
    waiting.swap(waiting_jobs);
  }
  for (const Waiting_Job& job : waiting) Cancel_Waiting(job, why, why);
  // And the documents of network clients whose jobs were still coming in.
  platform::Remove_All_Spool_Files();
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
    platform::Sleep_For(std::chrono::milliseconds(50));
  }
  platform::Wait_For_Threads();
  // A record of a job's end that could not be written yet is written now, if it can be.
  if (Owes_Job_Records()) {
    State_Hold hold;
    const Data_Hold data("recording the ends of jobs");
  }
}
