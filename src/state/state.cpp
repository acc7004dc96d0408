/*
 * Defines the globals that carry a request to its operation and worker, their two mutexes, and a
 * reset that leaves admin_prefix as it stands.
 */
#include "state/state.h"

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

State_Hold::State_Hold() : state_(state_lock) {}

State_Hold::~State_Hold() = default;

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
