#include "print/dispatcher.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

#include "journal/events.h"
#include "platform/console_io.h"
#include "platform/ending.h"
#include "platform/spool_files.h"
#include "platform/threads.h"
#include "print/settlement.h"
#include "print/worker.h"
#include "state/codes.h"
#include "state/state.h"
#include "status/condition.h"
#include "store/data_files.h"
#include "store/data_hold.h"
#include "store/job_table.h"
#include "store/stock.h"
#include "util/visible_text.h"

namespace {

// True while the slot holds a live worker: one that is neither ending nor stopped.
bool Slot_Busy(const std::shared_ptr<Worker_Control>& slot) {
  return slot && !slot->ending_mark && !slot->stop_request.load();
}

// The slot a new worker takes: the one `current_print` names, unless a worker still prints
// there (the worker in slot 0 ended, or was stopped, while the one in slot 1 prints on); then
// the other, which is free, as at most two run.
int Free_Slot() {
  const int named = current_print.load() > 0 ? 1 : 0;
  return Slot_Busy(thread[named]) ? 1 - named : named;
}

// Starts a worker for a job that has been charged and shown, in a free slot. When the thread
// cannot be started the job ends unprinted (its charge stays, as for any job that ends
// unprinted) and leaves the queue.
void Start_Worker(const Waiting_Job& job) {
  const int slot = Free_Slot();
  auto control = std::make_shared<Worker_Control>();
  control->number = job.number;
  control->quiet = job.quiet;
  control->file = job.file;
  control->user = job.user;
  control->pages_estimated = job.pages;
  const platform::Status started =
      platform::Start_Detached([file = job.file, length = job.length, control, text = job.text] {
        Make_Onpage(file, length, control, text);
      });
  if (started.Ok()) {
    std::lock_guard<std::mutex> hold(slot_view_lock);
    thread[slot] = std::move(control);
    ++current_print;
    return;
  }
  platform::Write_Error("netprinter: cannot start a print worker: " + started.Reason() + "\n");
  const char* reason = "the print worker could not be started";
  End_Job(job.number, job.file, Job_State::unprinted);
  Note_Event({.kind = Event_Kind::unprinted,
              .id = job.user,
              .file = job.file,
              .reason = reason,
              .job = job.number,
              .via_ipp = job.quiet});
}

// Whether job `number` still holds its entry in the wait queue, as the job table records it: a
// job that someone else ended meanwhile (--clear-queue, a cancel from another process) lost its
// entry then, and what its name leads to in the queue now is another job's, however alike the
// names are. A job the table does not hold, or a table that cannot be read, leaves it to the
// dequeue to find the job's entry. Inside the Data_Hold of the job's end.
bool Holds_Queue_Entry(std::int64_t number) {
  Job_Table table;
  if (!Read_Job_Table(table).Ok()) return true;
  const Job* job = table.Find(number);
  return !job || Is_Unfinished(job->state);
}

}  // namespace

void End_Job(std::int64_t number, const std::string& file, Job_State state,
             std::int32_t pages_done) {
  // A network client's document leaves with its job, before anyone can see the job ended.
  platform::Remove_Spool_File(file);
  const auto end = [state, pages_done, ended = Local_Time_Iso8601()](Job& job) {
    job.state = state;
    job.ended = ended;
    if (pages_done >= 0) job.pages_done = pages_done;
  };
  platform::Status dequeued;
  platform::Status recorded;
  {
    Data_Hold data("settling a job");
    if (Holds_Queue_Entry(number)) {
      dequeued = Recalculate_Con_Requeue(0, 0, file, settlement::dequeue);
    }
    recorded = Update_Job(number, [&](Job& job) {
      end(job);
      return true;
    });
    // Kept, and written at this process's next hold of the lock that can write the table: the
    // job never stays printing for good.
    if (!recorded.Ok()) Owe_Job_Record(number, end);
  }
  // Each message says what was done and what was not.
  std::string said;
  if (!dequeued.Ok()) {
    said += "netprinter: " + dequeued.Reason() + "; the entry of " + util::Visible_Text(file) +
            " stays in it\n";
  }
  if (!recorded.Ok()) {
    said +=
        "netprinter: " + recorded.Reason() + "; job " + std::to_string(number) + " for " +
        util::Visible_Text(file) +
        (dequeued.Ok() ? " has left " + std::string(files::wait_queue) + ", and its" : ": its") +
        " end is recorded in " + files::job_table + " once the table can be written\n";
  }
  if (!said.empty()) platform::Write_Error(said);
}

void Start_Waiting_Jobs() {
  // A process that ends once its printing jobs have ended begins no other.
  if (platform::Closing()) return;
  while (current_print.load() < 2) {
    Waiting_Job job;
    {
      std::lock_guard<std::mutex> hold(slot_view_lock);
      if (waiting_jobs.empty()) return;
      job = waiting_jobs.front();
    }
    // The job is looked at again, the stock checked again and the charge made, in one hold of
    // the folder lock.
    bool gone = false;
    Stock_Pair stock;
    std::string short_of;
    platform::Status charged;
    {
      Data_Hold data("starting a waiting job");
      Job_Table table;
      charged = Read_Job_Table(table);
      const Job* entry = charged.Ok() ? table.Find(job.number) : nullptr;
      // Cancelled by another process while it waited (the canceller took its queue entry).
      gone = entry && entry->state != Job_State::waiting;
      if (charged.Ok() && !gone) {
        stock = Read_Stock_Pair("r+", files::cannot_open_input);
        if (stock.ink < job.ink) {
          short_of = "ink";
        } else if (stock.paper < job.pages) {
          short_of = "paper";
        }
        if (!short_of.empty() && entry && entry->waiting_for != short_of) {
          // What it waits for, for every view of the folder; a record that cannot be written
          // changes nothing of the job.
          (void)Update_Job(job.number, [&](Job& waiting) {
            waiting.waiting_for = short_of;
            return true;
          });
        }
        if (short_of.empty()) {
          // The record first, charging from the stock as it is, then the charge, then the record
          // charged: killed in between, the table holds what the next hold of the folder lock
          // settles by the stock.
          charged = Update_Job(job.number, [&, now = Local_Time_Iso8601()](Job& started) {
            started.state = Job_State::printing;
            started.started = now;
            started.waiting_for.clear();
            started.charging_from = stock;
            return true;
          });
          // A folder that can no longer be written ends the process as a stock that cannot be
          // rewritten does, once the jobs that print have ended.
          if (const int why = charged.Error(); why == EACCES || why == EPERM || why == EROFS) {
            files::End_Once_Jobs_Printed(files::cannot_open_input, files::job_table, charged);
          }
          if (charged.Ok()) {
            charged = Recalculate_Con_Requeue(job.ink, job.pages, job.file, settlement::deduct);
            if (charged.Ok()) {
              // Not written, the next hold settles it: the stock holds the charge.
              (void)Update_Job(job.number, [](Job& started) {
                started.charged = true;
                started.charging_from.reset();
                return true;
              });
            } else {
              const auto back_to_waiting = [](Job& waiting) {
                waiting.state = Job_State::waiting;
                waiting.charging_from.reset();
              };
              if (!Update_Job(job.number, [&](Job& waiting) {
                     back_to_waiting(waiting);
                     return true;
                   }).Ok()) {
                Owe_Job_Record(job.number, back_to_waiting);
              }
            }
          }
        }
      }
    }
    if (gone) {
      platform::Remove_Spool_File(job.file);
      std::lock_guard<std::mutex> hold(slot_view_lock);
      waiting_jobs.pop_front();
      continue;
    }
    if (!charged.Ok()) {
      platform::Write_Error("netprinter: " + charged.Reason() + "; the job for " +
                            util::Visible_Text(job.file) + " goes on waiting\n");
    }
    if (!short_of.empty() || !charged.Ok()) {
      std::lock_guard<std::mutex> hold(slot_view_lock);
      waiting_jobs.front().waiting_for = short_of;
      return;
    }
    {
      std::lock_guard<std::mutex> hold(slot_view_lock);
      waiting_jobs.pop_front();
    }
    {
      const platform::Quiet_Console quiet(job.quiet);
      Make_Printing_Banner(stock, job.user, job.ink, job.pages);
    }
    Note_Event({.kind = Event_Kind::started,
                .id = job.user,
                .file = job.file,
                .ink = job.ink,
                .pages = job.pages,
                .job = job.number,
                .via_ipp = job.quiet});
    Start_Worker(job);
  }
}

bool Stop_Worker(const std::shared_ptr<Worker_Control>& worker, const std::string& by) {
  if (!worker || worker->ending_mark || worker->stop_request.load()) return false;
  worker->stop_request.store(true);
  worker->wakeup.Wake();
  --current_print;
  const bool stop = by == "stop";
  Note_Event({.kind = stop ? Event_Kind::stopped : Event_Kind::cancelled,
              .id = stop ? "stop" : by,
              .file = worker->file,
              .reason = stop ? "" : by,
              .user = worker->user,
              .job = worker->number,
              .via_ipp = worker->quiet});
  // The paper it used is gone: the charge stays, but the job leaves the queue.
  End_Job(worker->number, worker->file, stop ? Job_State::stopped : Job_State::cancelled,
          worker->pages_done.load());
  return true;
}

bool Cancel_Worker(const std::shared_ptr<Worker_Control>& worker) {
  if (!Stop_Worker(worker, "cancel")) return false;
  {
    const platform::Quiet_Console quiet(worker->quiet);
    Make_User_Condition(condition::stop_button);
  }
  Start_Waiting_Jobs();
  return true;
}

int Start_Print_Condition(char code) {
  if (code == dispatch::stop) {
    const bool stopped = Stop_Worker(thread[0], "stop");
    Make_User_Condition(condition::stop_button);
    if (stopped) Start_Waiting_Jobs();  // the slot it held is free
    return no_result;
  }

  const Waiting_Job job{.file = pt.current_file,
                        .user = pt.current_user,
                        .ink = current_ink_info.load(),
                        .pages = current_page_info.load(),
                        .length = pt.current_length};
  if (current_print.load() < 2) {
    // A dispatch with no admission before it shows the banner and charges the job itself.
    Make_User_Condition(condition::printing);
    platform::Status charged;
    {
      Data_Hold data("charging a job");
      charged = Recalculate_Con_Requeue(job.ink, job.pages, job.file, settlement::deduct);
    }
    if (!charged.Ok()) {
      platform::Write_Error("netprinter: " + charged.Reason() + "; the job for " +
                            util::Visible_Text(job.file) + " does not start\n");
      return no_result;
    }
  }
  Dispatch_Admitted(job);
  return no_result;
}

void Dispatch_Admitted(const Waiting_Job& job) {
  Event admitted{.kind = Event_Kind::admitted,
                 .id = job.user,
                 .file = job.file,
                 .ink = job.ink,
                 .pages = job.pages,
                 .job = job.number,
                 .via_ipp = job.quiet};
  if (current_print.load() >= 2) {  // the job waits in the queue, uncharged, for a slot
    Note_Event(std::move(admitted));
    std::lock_guard<std::mutex> hold(slot_view_lock);
    waiting_jobs.push_back(job);
    return;
  }
  admitted.charged = true;
  Note_Event(std::move(admitted));
  Start_Worker(job);
}
