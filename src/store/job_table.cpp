#include "store/job_table.h"

#include <mutex>

namespace {
std::mutex table_lock;
Job_Table stand_in;
}  // namespace

const char* Job_State_Name(Job_State state) {
  switch (state) {
    case Job_State::waiting: return "waiting";
    case Job_State::printing: return "printing";
    case Job_State::done: return "done";
    case Job_State::stopped: return "stopped";
    case Job_State::cancelled: return "cancelled";
    case Job_State::unprinted: return "unprinted";
    case Job_State::lost: return "lost";
  }
  return "lost";
}

const Job* Job_Table::Find(std::int64_t number) const {
  for (const Job& job : jobs) {
    if (job.number == number) return &job;
  }
  return nullptr;
}

Job_State Shown_State(const Job& job) { return job.state; }

platform::Status Read_Job_Table(Job_Table& table) {
  std::lock_guard<std::mutex> hold(table_lock);
  table = stand_in;
  return {};
}

void Stand_In_Change(void (*change)(Job_Table&, void*), void* context) {
  std::lock_guard<std::mutex> hold(table_lock);
  change(stand_in, context);
}
