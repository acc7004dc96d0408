// A stand-in until the dispatcher's own cancel lands: a job of the table that has not ended is
// marked cancelled.
#include "print/cancel.h"

#include "journal/events.h"
#include "store/data_hold.h"
#include "store/job_table.h"

Cancel_Outcome Cancel_Job(std::int64_t number) {
  Data_Hold hold("cancel");
  Cancel_Outcome outcome = Cancel_Outcome::no_such_job;
  (void)Update_Job(number, [&](Job& job) {
    if (!Is_Unfinished(job.state)) {
      outcome = Cancel_Outcome::already_finished;
      return false;
    }
    job.state = Job_State::cancelled;
    job.ended = Local_Time_Iso8601();
    outcome = Cancel_Outcome::cancelled;
    return true;
  });
  return outcome;
}
