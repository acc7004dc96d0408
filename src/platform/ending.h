// The end of the process that a signal asks for, and the threads that cannot go on.
//
// Once an end is requested (Request_End, by the thread that receives SIGINT, SIGTERM or SIGHUP),
// every wait of the seam that could hold the process gives up at once: the pause of a refill, the
// wait for a folder lock, a read of the console. The thread that carries out the end, and a
// thread that takes back what its operation had begun, live in an End_Grace: their waits for the
// folder lock go on, but never past end_grace_ms after the request.
//
// A thread that cannot go on (its wait was cut short by the end, or a data file failed it while
// jobs are still printing) parks: Park_This_Thread gives up the folder locks it holds, no longer
// counts as a running worker for Wait_For_Threads, and never returns; the process ends from
// another thread.
#pragma once

#include <chrono>
#include <string>

namespace platform {

// How long after the request the waits of an End_Grace may go on.
inline constexpr int end_grace_ms = 400;

// Records that the process is to end for `signal` and wakes every wait it cuts short. The first
// request counts; later ones change nothing.
void Request_End(int signal);

// The signal that asked for the end, or 0 while none has.
int End_Signal();

// Waits for `duration`, or less when an end is requested first (or was before). False when the
// end cut it short.
bool Wait_Unless_Ended(std::chrono::milliseconds duration);

// True while the calling thread may begin (or go on with) a wait: no end is requested, or the
// thread lives in an End_Grace and end_grace_ms have not passed since the request.
bool May_Wait();

// While one lives on a thread, that thread's waits for the folder lock go on after an end
// request, up to end_grace_ms after it. In_End_Grace tells whether one lives on this thread.
class End_Grace {
 public:
  End_Grace();
  ~End_Grace();
  End_Grace(const End_Grace&) = delete;
  End_Grace& operator=(const End_Grace&) = delete;

 private:
  bool was_;
};

// A data file failed where the process must end with `message` (its fixed line, for the standard
// error stream), while jobs may still be printing. `cause` (a whole line) goes to the standard
// error stream at once; from then on no new request or job is begun (Closing), and once every
// running worker has ended (Wait_For_Threads) the process ends as Fatal does, with `message`.
// Only the first call counts. The caller cannot go on: it parks afterwards.
void Close_Once_Workers_End(const std::string& message, const std::string& cause);

// True once Close_Once_Workers_End has been called.
bool Closing();

bool In_End_Grace();

// Ends the process at once with 128 + the signal that asked for the end: for the end when its
// grace has passed and nothing more can be recorded.
[[noreturn]] void End_Now();

// For a test that runs many sessions in one process: forgets the request, as a new process would
// start.
void Forget_End_Request();

// Parks the calling thread for good: every folder lock it holds is let go, it no longer counts
// among the threads that Wait_For_Threads waits for, and it never returns. The caller gives up
// what else it holds first (the state lock).
[[noreturn]] void Park_This_Thread();

}  // namespace platform
