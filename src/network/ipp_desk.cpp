#include "network/ipp_desk.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "network/ipp_stock_wait.h"
#include "platform/clock.h"
#include "platform/ending.h"

namespace ipp {
namespace {

struct Task {
  std::function<void()> work;
  std::function<void()> refused;
  std::function<void()> busy;
  std::chrono::steady_clock::time_point deadline;
};

std::mutex lock;
std::condition_variable woken;
std::deque<Task> tasks;
bool running = false;
bool stopping = false;
bool stopped = false;
std::thread desk;

// Between pieces of work, and on a timer while there is none, the jobs held for want of stock
// are looked at: tried again when the stock (or another data file) changed.
void Look_At_Held_Jobs(std::unique_lock<std::mutex>& hold,
                       std::chrono::steady_clock::time_point& looked) {
  const auto now = platform::Steady_Now();
  if (now - looked < held_retry_period) return;
  looked = now;
  hold.unlock();
  if (!platform::Closing()) Retry_Jobs_Waiting_For_Stock();
  hold.lock();
}

void Serve() {
  std::unique_lock<std::mutex> hold(lock);
  auto looked = platform::Steady_Now();
  for (;;) {
    woken.wait_for(hold, held_retry_period, [] { return stopping || !tasks.empty(); });
    if (stopping) return;
    Look_At_Held_Jobs(hold, looked);
    if (stopping) return;
    if (tasks.empty()) continue;
    Task task = std::move(tasks.front());
    tasks.pop_front();
    hold.unlock();
    // A process that ends once its printing jobs have ended takes no new request.
    if (platform::Closing()) {
      task.refused();
    } else if (platform::Steady_Now() >= task.deadline) {
      task.busy();
    } else {
      task.work();
    }
    task = {};
    hold.lock();
  }
}

}  // namespace

void Start_Desk() {
  std::lock_guard<std::mutex> hold(lock);
  if (running) return;
  running = true;
  stopping = false;
  stopped = false;
  desk = std::thread(Serve);
}

void Hand_To_Desk(std::function<void()> work, std::function<void()> refused,
                  std::function<void()> busy, std::chrono::steady_clock::time_point deadline) {
  bool full = false;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (running && !stopping && !platform::Closing()) {
      full = tasks.size() >= max_desk_queue;
      if (!full) {
        tasks.push_back({std::move(work), std::move(refused), std::move(busy), deadline});
        woken.notify_one();
        return;
      }
    }
  }
  if (full) {
    busy();
  } else {
    refused();
  }
}

bool Desk_Stopped() {
  std::lock_guard<std::mutex> hold(lock);
  return stopped || stopping;
}

void Stop_Desk() {
  std::deque<Task> left;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!running) return;
    stopping = true;
    woken.notify_one();
  }
  desk.join();
  {
    std::lock_guard<std::mutex> hold(lock);
    left.swap(tasks);
    running = false;
    stopping = false;
    stopped = true;
  }
  for (Task& task : left) task.refused();
  // The printer takes no more jobs: those held for a refill end now.
  End_Jobs_Waiting_For_Stock();
}

}  // namespace ipp
