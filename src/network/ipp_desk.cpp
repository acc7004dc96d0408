#include "network/ipp_desk.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/ending.h"

namespace ipp {
namespace {

struct Task {
  std::function<void()> work;
  std::function<void()> refused;
};

std::mutex lock;
std::condition_variable woken;
std::deque<Task> tasks;
bool running = false;
bool stopping = false;
bool stopped = false;
std::thread desk;

void Serve() {
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    woken.wait(hold, [] { return stopping || !tasks.empty(); });
    if (stopping) return;
    Task task = std::move(tasks.front());
    tasks.pop_front();
    hold.unlock();
    // A process that ends once its printing jobs have ended takes no new request.
    platform::Closing() ? task.refused() : task.work();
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

void Hand_To_Desk(std::function<void()> work, std::function<void()> refused) {
  {
    std::lock_guard<std::mutex> hold(lock);
    if (running && !stopping && !platform::Closing()) {
      tasks.push_back({std::move(work), std::move(refused)});
      woken.notify_one();
      return;
    }
  }
  refused();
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
}

}  // namespace ipp
