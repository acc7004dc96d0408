/*
 * Runs each body on a detached thread and keeps a count of those not yet ended, guarded by a mutex
 * and announced through a condition variable. The count goes up before a thread is created and
 * down when its body is done, when the thread opts out early, or when the system gives no thread.
 */
#include "platform/threads.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace platform {
namespace {

std::mutex alive_lock;
std::condition_variable alive_changed;
int alive = 0;
std::atomic<bool> fail_starts{false};
thread_local bool counted = false;  // this thread is one of `alive`

void Thread_Ended() {
  std::lock_guard<std::mutex> hold(alive_lock);
  --alive;
  alive_changed.notify_all();
}

}  // namespace

Status Start_Detached(std::function<void()> body) {
  {
    std::lock_guard<std::mutex> hold(alive_lock);
    // Counted before the thread exists, so a wait that begins right after this call returns cannot
    // find zero too early.
    ++alive;
  }
  try {
    if (fail_starts.load())
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread([work = std::move(body)]() mutable {
      counted = true;
      work();
      work = nullptr;  // release what the body holds before the thread counts as ended
      Stop_Counting_This_Thread();
    }).detach();
    return {};
  } catch (const std::system_error& failure) {
    // No thread came to take the count back, so it is undone here.
    Thread_Ended();
    return Status::Failure(failure.code().value(), failure.what());
  }
}

void Yield() { std::this_thread::yield(); }

void Wait_For_Threads() {
  std::unique_lock<std::mutex> hold(alive_lock);
  alive_changed.wait(hold, [] { return alive == 0; });
}

void Stop_Counting_This_Thread() {
  if (!counted) return;
  // Cleared so that a thread is subtracted once: if the body opts out, `alive` goes from 1 to 0,
  // and the call after the body returns at the check above.
  counted = false;
  Thread_Ended();
}

void Set_Thread_Start_Failure(bool fail) { fail_starts.store(fail); }

}  // namespace platform
