#include "state/state.h"

#include <thread>

#include "platform/clock.h"
#include "platform/ending.h"

std::string admin_prefix = default_admin_prefix;

bool Is_Administrator_Id(const std::string& id) {
  // The size test comes first: with the default prefix "chie" is too short, while "chief" and
  // "chief7" both pass.
  return id.size() >= admin_prefix.size() && id.compare(0, admin_prefix.size(), admin_prefix) == 0;
}

Console_Request cd;
Print_Table pt;

std::atomic<std::int32_t> current_ink_info{0};
std::atomic<std::int32_t> current_page_info{0};
std::atomic<std::int32_t> current_print{0};
std::atomic<std::int64_t> pages_printed{0};

std::shared_ptr<Worker_Control> thread[2];
std::deque<Waiting_Job> waiting_jobs;

std::mutex state_lock;
std::mutex slot_view_lock;

Slot_Handles Copy_Slots() {
  std::lock_guard<std::mutex> hold(slot_view_lock);
  return {thread[0], thread[1]};
}

namespace {

// The State_Holds this thread is inside of: a State_Pause lets the lock go only within one.
thread_local int holds_here = 0;
// This thread holds state_lock now: inside a State_Hold, and not let go by a State_Pause.
thread_local bool holding_state = false;
// Set while the console thread pauses inside a command with the lock let go; under state_lock.
bool console_pausing = false;
std::condition_variable_any console_resumed;

}  // namespace

State_Hold::State_Hold() : state_(state_lock) {
  ++holds_here;
  holding_state = true;
}

State_Hold::State_Hold(std::chrono::steady_clock::time_point deadline)
    : state_(state_lock, std::defer_lock) {
  // Tried again and again rather than waited for with a timed mutex: the lock is held for one
  // request at a time, and the tries stay a millisecond apart.
  while (!state_.try_lock()) {
    if (platform::Steady_Now() >= deadline) return;
    platform::Sleep_For(std::chrono::milliseconds(1));
  }
  ++holds_here;
  holding_state = true;
}

State_Hold::~State_Hold() {
  if (!state_.owns_lock()) return;
  --holds_here;
  holding_state = false;
}

State_Pause::State_Pause() {
  if (holds_here == 0) return;
  console_pausing = true;
  holding_state = false;
  state_lock.unlock();
  released_ = true;
}

State_Pause::~State_Pause() {
  if (!released_) return;
  state_lock.lock();
  holding_state = true;
  console_pausing = false;
  console_resumed.notify_all();
}

void Wait_For_Console_Pause() {
  console_resumed.wait(state_lock, [] { return !console_pausing; });
}

void Give_Up_And_Park() {
  if (holding_state) {
    holding_state = false;
    state_lock.unlock();
  }
  platform::Park_This_Thread();
}

void Reset_Shared_State() {
  cd = Console_Request{};
  pt = Print_Table{};
  current_ink_info = 0;
  current_page_info = 0;
  current_print = 0;
  pages_printed = 0;
  std::lock_guard<std::mutex> hold(slot_view_lock);
  thread[0].reset();
  thread[1].reset();
  waiting_jobs.clear();
}
