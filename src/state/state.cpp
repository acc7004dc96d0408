#include "state/state.h"

#include "platform/ending.h"

std::string admin_prefix = default_admin_prefix;

bool Is_Administrator_Id(const std::string& id) {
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

namespace {
thread_local bool holding_state = false;  // this thread holds state_lock through a State_Hold
}  // namespace

State_Hold::State_Hold() {
  state_lock.lock();
  holding_state = true;
}

State_Hold::~State_Hold() {
  holding_state = false;
  state_lock.unlock();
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
