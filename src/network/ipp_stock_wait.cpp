#include "network/ipp_stock_wait.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "admission/remote.h"
#include "journal/events.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/spool_files.h"
#include "state/limits.h"
#include "state/refusal.h"
#include "store/data_hold.h"
#include "store/job_table.h"
#include "store/stock.h"

namespace ipp {
namespace {

struct Waiting {
  std::mutex lock;
  std::vector<Held_For_Stock> jobs;  // oldest first
  // The versions of the data files that an admission reads, as the last try found them, and
  // whether the next look must try again whatever they are.
  std::vector<platform::File_Version> seen;
  bool again = true;
  // After a try that found the printer busy (its locks held elsewhere), none before this.
  std::chrono::steady_clock::time_point not_before{};
};
Waiting waiting;

// What a held job's admission depends on: the stock above all, the queue's places, the
// registry, and the job table (a cancel from another process).
std::vector<platform::File_Version> Versions() {
  return {platform::Version_Of(files::consumables), platform::Version_Of(files::wait_queue),
          platform::Version_Of(files::registry), platform::Version_Of(files::job_table)};
}

// Ends held job `number` as `state` in the table, and notes it. Inside no hold.
void End_Held(const Held_For_Stock& job, Job_State state, const std::string& reason) {
  platform::Remove_Spool_File(job.file);
  bool ended = false;
  {
    Data_Hold data("ending a held job", platform::Steady_Now() + std::chrono::seconds(1));
    if (data.Held()) {
      (void)Update_Job(job.number, [&](Job& record) {
        if (record.state != Job_State::held) return false;
        record.state = state;
        record.ended = Local_Time_Iso8601();
        ended = true;
        return true;
      });
    }
  }
  if (!ended) return;
  Event event{.kind = state == Job_State::cancelled ? Event_Kind::cancelled : Event_Kind::unprinted,
              .id = job.id,
              .file = job.file,
              .reason = reason,
              .user = job.id,
              .job = job.number,
              .via_ipp = true};
  Note_Event(std::move(event));
}

}  // namespace

void Wait_For_Stock(Held_For_Stock job) {
  std::lock_guard<std::mutex> hold(waiting.lock);
  for (const Held_For_Stock& held : waiting.jobs) {
    if (held.number == job.number) return;
  }
  waiting.jobs.push_back(std::move(job));
}

std::size_t Jobs_Waiting_For_Stock() {
  std::lock_guard<std::mutex> hold(waiting.lock);
  return waiting.jobs.size();
}

void Retry_Jobs_Waiting_For_Stock() {
  std::vector<Held_For_Stock> jobs;
  {
    std::lock_guard<std::mutex> hold(waiting.lock);
    if (waiting.jobs.empty() || platform::Steady_Now() < waiting.not_before) return;
    std::vector<platform::File_Version> now = Versions();
    if (!waiting.again && now == waiting.seen) return;
    // A file changed within its clock's tick may change again unseen: looked at again next time.
    waiting.again = false;
    for (const platform::File_Version& version : now) {
      if (!platform::Left_Alone(version)) waiting.again = true;
    }
    waiting.seen = std::move(now);
    jobs = waiting.jobs;
  }
  Job_Table table;
  if (!Read_Job_Table(table).Ok()) return;
  // The stock as it reads now, without the lock: a job it does not cover is not tried (its
  // admission would only find it short again, under the locks), so that a printer that waits
  // for a refill takes no lock and notes nothing.
  std::string content;
  Stock_Pair stock;
  const bool stock_read = platform::Read_Whole_File(files::consumables, "r", content).Ok() &&
                          Parse_Stock_Pair(content, stock);
  std::vector<std::int64_t> done;  // admitted, or gone: no longer waiting here
  bool try_again = false;
  bool busy = false;
  for (const Held_For_Stock& job : jobs) {
    const Job* record = table.Find(job.number);
    if (!record || record->state != Job_State::held) {
      // Cancelled meanwhile (by --cancel from another process, say): its document leaves.
      platform::Remove_Spool_File(job.file);
      done.push_back(job.number);
      continue;
    }
    if (stock_read && (stock.ink < record->ink || stock.paper < record->pages)) continue;
    const Verdict verdict = Admit_Remote_Job(
        job.id, job.file, job.number, platform::Steady_Now() + held_retry_period, job.name, true);
    if (verdict.held) continue;  // still short: it waits on, and nothing more is noted
    if (verdict.Admitted()) {
      done.push_back(job.number);
      continue;
    }
    if (verdict.refusal == Refusal::queue_full) {
      // Tried again once the queue changes (a job leaves it): each try notes its refusal, so a
      // try on a timer would fill the job log. The queue is full for the younger ones too.
      break;
    }
    if (verdict.refusal == Refusal::busy) {
      // The locks are held elsewhere: tried again a second from now.
      try_again = true;
      busy = true;
      break;
    }
    if (verdict.refusal == Refusal::cannot_write) continue;  // when a file changes again
    // Another refusal now: the job cannot print, and is not tried for ever.
    End_Held(job, Job_State::unprinted,
             std::string("not admitted once the stock allowed it: ") + Word_Of(verdict.refusal));
    done.push_back(job.number);
  }
  std::lock_guard<std::mutex> hold(waiting.lock);
  if (try_again) waiting.again = true;
  if (busy) waiting.not_before = platform::Steady_Now() + std::chrono::seconds(1);
  std::erase_if(waiting.jobs, [&](const Held_For_Stock& job) {
    return std::find(done.begin(), done.end(), job.number) != done.end();
  });
}

void End_Jobs_Waiting_For_Stock() {
  std::vector<Held_For_Stock> jobs;
  {
    std::lock_guard<std::mutex> hold(waiting.lock);
    jobs.swap(waiting.jobs);
    waiting.again = true;
  }
  if (jobs.empty()) return;
  Job_Table table;
  (void)Read_Job_Table(table);
  for (const Held_For_Stock& job : jobs) {
    const Job* record = table.Find(job.number);
    const std::string short_of =
        record && !record->waiting_for.empty() ? record->waiting_for : std::string("stock");
    End_Held(job, Job_State::cancelled, "short_of_" + short_of);
  }
}

}  // namespace ipp
