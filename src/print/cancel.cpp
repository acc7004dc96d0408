#include "print/cancel.h"

#include "store/job_table.h"

Cancel_Outcome Cancel_Job(std::int64_t number) {
  struct Context {
    std::int64_t number;
    Cancel_Outcome outcome = Cancel_Outcome::no_such_job;
  } context{number};
  Stand_In_Change(
      [](Job_Table& table, void* given) {
        Context& c = *static_cast<Context*>(given);
        for (Job& job : table.jobs) {
          if (job.number != c.number) continue;
          if (!Is_Unfinished(job.state)) {
            c.outcome = Cancel_Outcome::already_finished;
          } else {
            job.state = Job_State::cancelled;
            c.outcome = Cancel_Outcome::cancelled;
          }
        }
      },
      &context);
  return context.outcome;
}
