// The process-wide state that carries a console request to the operation that serves it and an
// admitted job to its print worker.
//
// `cd` belongs to the console thread, and `pt` to the console's requests: a network client's
// request reads and writes neither (its admission carries its own request and verdict,
// admission/admission.h). `pt.queue`, `pt.current_file`, `pt.current_user`, the worker slots and
// the data files are guarded by `state_lock` (a State_Hold): the console thread holds it while it
// acts on a request (never while it prompts or reads), a worker only for its end, and a cancel
// for its look at this process's jobs and the settlement that rewrites `pt.queue`. Nothing that
// holds the lock takes it again. The counters are atomic. Other processes on the folder are kept
// out by the folder lock (a Data_Hold, in store/), which is taken inside a State_Hold for one
// read-modify-write of the data files at a time.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "state/refusal.h"

namespace platform {
class Reader;
}

// The console request: what was typed at the prompts of the current request.
struct Console_Request {
  std::string id;           // first prompt: "stop", an administrator ID or a user ID
  std::string txtfile;      // second prompt: a text file's name, or an administrator's command word
  std::string user;         // the ID that "add" and "delete" work on
  std::int32_t amount = 0;  // the refill amount of "ink" and "paper"
  char condition = 0;       // the request verdict: 'T', 'F' or 'P'
  // Why a user's verdict is 'F': file_missing for a file that does not open as a text, or why
  // the file would print nowhere in the folder.
  Refusal refusal = Refusal::file_missing;
  // The text that the verdict accepted, held open until its request is handled.
  std::shared_ptr<const platform::Reader> text;
};

// The print table. Names are held whole, however long, and the lists grow as needed.
struct Print_Table {
  std::vector<std::string> queue;   // the wait-queue names as last read (and appended)
  std::string current_file;         // the text file of the current user request
  std::string current_user;         // the last user the registry check accepted
  std::int64_t current_length = 0;  // the bytes of current_file that its estimate counted
  // The text that the request's checks accepted, when they opened it before the admission chain
  // (the console's verdict): the estimate must find that same file.
  std::shared_ptr<const platform::Reader> current_checked;
};

// A job of this process that the wait queue holds and no worker prints yet: admitted while both
// workers printed, and not charged. The oldest starts when a worker slot frees and the stock
// covers it; until then `waiting_for` says what it waits for when the stock did not ("ink",
// "paper").
struct Waiting_Job {
  std::int64_t number = 0;  // in the job table
  std::string file;
  std::string user;
  std::int32_t ink = 0;
  std::int32_t pages = 0;
  std::int64_t length = 0;  // the bytes its estimate counted
  // The file its estimate counted, held open until the job ends, so that its worker prints that
  // file or nothing (and its inode number cannot pass to another file meanwhile).
  std::shared_ptr<const platform::Reader> text;
  bool quiet = false;  // a network client's job: nothing of it on the console
  std::string waiting_for;
};

// What a worker slot holds: the way to one worker's stop request and ending mark, and what the
// outside views show of its job.
struct Worker_Control {
  std::atomic<bool> stop_request{false};  // set only by a stop; read by the worker without the lock
  platform::Wakeup wakeup;                // rung by a stop, so that a pacing wait on a timer ends
  bool ending_mark = false;               // set by the worker as its end begins; under state_lock

  // The job, fixed before the worker starts.
  std::int64_t number = 0;  // in the job table
  bool quiet = false;       // a network client's job: nothing of it on the console
  std::string file;
  std::string user;
  std::int32_t pages_estimated = 0;
  // How far it has come: written by the worker, read by the views without any lock.
  std::atomic<std::int64_t> bytes_total{0};
  std::atomic<std::int64_t> bytes_done{0};
  std::atomic<std::int32_t> pages_done{0};
  std::atomic<bool> finished{false};  // the worker has ended, printed or not (a stop aside)
};

// The administrator prefix: an ID that begins with these five lowercase letters is the
// administrator's. Set once at start-up, before the first request.
inline constexpr const char* default_admin_prefix = "chief";
extern std::string admin_prefix;
bool Is_Administrator_Id(const std::string& id);

extern Console_Request cd;
extern Print_Table pt;

extern std::atomic<std::int32_t> current_ink_info;   // ink units the current job needs
extern std::atomic<std::int32_t> current_page_info;  // pages the current job needs
extern std::atomic<std::int32_t> current_print;      // print workers running: 0, 1 or 2
// Pages the workers of this process have printed since it started: every full page as it comes
// out, and one for a printed job shorter than a page, as the paper charge counts them. Shown by
// the status page.
extern std::atomic<std::int64_t> pages_printed;

// Worker slots 0 and 1: each running worker holds one of its own. A start takes a slot whose
// worker has ended or been stopped, and replaces that handle; a slot is never cleared. Written
// under the state lock and `slot_view_lock`; the outside views copy them under `slot_view_lock`
// alone, so that looking never waits for a request that holds the state lock.
extern std::shared_ptr<Worker_Control> thread[2];
extern std::mutex slot_view_lock;

// The handles of both slots as they are now, copied under `slot_view_lock` alone; each may be
// empty, and each worker goes on as it will once copied.
using Slot_Handles = std::array<std::shared_ptr<Worker_Control>, 2>;
Slot_Handles Copy_Slots();

// This process's waiting jobs, oldest first. Written under the state lock and `slot_view_lock`;
// the views copy them under `slot_view_lock` alone, as they do the slots.
extern std::deque<Waiting_Job> waiting_jobs;

extern std::mutex state_lock;

// A hold of the state lock: the threads of this process take their turns by it. The plain one
// waits as long as it takes; one given a deadline gives up then (Held() says whether it got it),
// for a request from the network that must be answered in time.
class State_Hold {
 public:
  State_Hold();
  explicit State_Hold(std::chrono::steady_clock::time_point deadline);
  ~State_Hold();
  State_Hold(const State_Hold&) = delete;
  State_Hold& operator=(const State_Hold&) = delete;

  bool Held() const { return state_.owns_lock(); }

 private:
  std::unique_lock<std::mutex> state_;
};

// Lets the state lock go for its life, inside the console thread's State_Hold, around a pause of
// a command (a refill's paced steps): meanwhile the network face's requests and cancels are
// served. A worker's end does not slip in meanwhile (Wait_For_Console_Pause), so what the console
// writes comes in the order it always did: the command's report first, then the banners of jobs
// that ended during it. Outside a State_Hold of this thread it lets nothing go.
class State_Pause {
 public:
  State_Pause();
  ~State_Pause();
  State_Pause(const State_Pause&) = delete;
  State_Pause& operator=(const State_Pause&) = delete;

 private:
  bool released_ = false;
};

// Inside a State_Hold: waits, with the lock let go, while the console pauses in a command (a
// State_Pause), and returns holding the lock again. For the end steps of a worker.
void Wait_For_Console_Pause();

// For a thread that cannot go on (the process is ending, or ends once its jobs have printed):
// lets go of the state lock when this thread holds it through a State_Hold, so that the threads
// that carry on are not kept waiting, then parks for good (platform::Park_This_Thread).
[[noreturn]] void Give_Up_And_Park();

// Puts cd, pt, the counters and the worker slots back to their start-up values, as a new
// program's are: for a test that runs many sessions in one process.
void Reset_Shared_State();
