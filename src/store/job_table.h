// The job table (a stand-in until the table of the folder lands): every job with its number, who
// asked and its life. Readers take no lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

enum class Job_State { waiting, printing, done, stopped, cancelled, unprinted, lost };

const char* Job_State_Name(Job_State state);

inline bool Is_Unfinished(Job_State state) {
  return state == Job_State::waiting || state == Job_State::printing;
}

struct Job {
  std::int64_t number = 0;
  std::string id;
  std::string file;
  std::string result;
  std::string admitted;  // ISO 8601, local time with its offset
  std::string ended;
  std::int32_t ink = 0;
  std::int32_t pages = 0;
  std::int32_t pages_done = 0;
  Job_State state = Job_State::waiting;
  bool cancel_requested = false;
  std::string via = "console";
};

struct Job_Table {
  std::int64_t next = 1;
  std::vector<Job> jobs;  // oldest first

  const Job* Find(std::int64_t number) const;
};

Job_State Shown_State(const Job& job);

platform::Status Read_Job_Table(Job_Table& table);

// The stand-in's own: what Admit_Remote_Job and Cancel_Job change.
void Stand_In_Change(void (*change)(Job_Table&, void*), void* context);
