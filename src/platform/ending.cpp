/*
 * Keeps one process-wide end request, a signal number with a deadline, and answers from it whether
 * a thread may still wait. The signal is atomic for quick looks, while the deadline is read and
 * written under end_lock. A failing data file takes another path: the first caller starts a thread
 * that waits for the workers and then ends the process.
 */
#include "platform/ending.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/console_io.h"
#include "platform/folder.h"
#include "platform/threads.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex end_lock;
std::condition_variable end_came;
std::atomic<int> end_signal{0};
Clock::time_point end_deadline;  // under end_lock; set with end_signal
thread_local bool in_grace = false;
std::atomic<bool> closing{false};

}  // namespace

void Request_End(int signal) {
  {
    std::lock_guard<std::mutex> hold(end_lock);
    if (end_signal.load() != 0) return;
    end_deadline = Clock::now() + std::chrono::milliseconds(end_grace_ms);
    end_signal.store(signal);
  }
  end_came.notify_all();
}

int End_Signal() { return end_signal.load(); }

bool Wait_Unless_Ended(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> hold(end_lock);
  // The predicate's value comes back: false at once if the end came before, true after a full
  // wait.
  return !end_came.wait_for(hold, duration, [] { return end_signal.load() != 0; });
}

bool May_Wait() {
  if (end_signal.load() == 0) return true;
  if (!in_grace) return false;
  std::lock_guard<std::mutex> hold(end_lock);
  return Clock::now() < end_deadline;
}

// The former value is kept, so an inner grace that ends leaves the outer one in force.
End_Grace::End_Grace() : was_(in_grace) { in_grace = true; }
End_Grace::~End_Grace() { in_grace = was_; }

bool In_End_Grace() { return in_grace; }

// SIGTERM, 15, gives exit status 143.
void End_Now() { std::_Exit(128 + end_signal.load()); }

void Close_Once_Workers_End(const std::string& message, const std::string& cause) {
  if (closing.exchange(true)) return;
  Write_Error(cause);
  // A thread of its own does the waiting, as the caller may itself be a worker that is waited for;
  // it holds a copy of the message, which outlives the caller's string.
  std::thread([message] {
    Wait_For_Threads();
    Fatal(message);
  }).detach();
}

bool Closing() { return closing.load(); }

void Forget_End_Request() {
  std::lock_guard<std::mutex> hold(end_lock);
  end_signal.store(0);
}

void Park_This_Thread() {
  Release_Folder_Locks_Of_This_Thread();
  Stop_Counting_This_Thread();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace platform
