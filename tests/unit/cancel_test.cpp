// Cancelling jobs by number beside the console: a cancel from the network's desk thread and the
// console's admissions share the print table, so each must take its turn by the state lock. Run
// under ThreadSanitizer, a cancel that touched the table without the lock is reported as a race.

#include "print/cancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "admission/chain.h"
#include "admission/remote.h"
#include "platform/threads.h"
#include "state/state.h"
#include "store/data_hold.h"
#include "store/job_table.h"
#include "support/scratch.h"
#include "support/unit_fixture.h"

using namespace testing_support;

namespace {

class Cancel : public Unit_Test {};

// Jobs left by a process that has ended: nobody prints them, so a cancel ends each one itself
// and takes its entry out of the wait queue, while the console refuses request after request
// at the capacity check, which reads that queue into the print table.
TEST_F(Cancel, LeftJobsCancelledBesideConsoleAdmissions) {
  constexpr int left_jobs = 60;
  Job_Table table;
  std::string queue;
  for (int n = 1; n <= left_jobs; ++n) {
    const std::string file = "left" + std::to_string(n) + ".txt";
    // The default owner is no process: the job is lost, as one whose owner has ended.
    table.jobs.push_back({.number = n, .id = "kim", .file = file, .state = Job_State::printing});
    queue += (queue.empty() ? "" : "\n") + file;
  }
  table.next = left_jobs + 1;
  {
    Data_Hold data("setting up the test");
    ASSERT_TRUE(Write_Job_Table(table).Ok());
  }
  // Six more names than the jobs, so that the queue stays full to the last cancel.
  Write_File("waitqueue.txt", queue + "\na.txt\nb.txt\nc.txt\nd.txt\ne.txt\nf.txt");
  Write_File("registereduser.txt", "kim");
  Write_File("consumables.txt", "1000 100");
  Write_File("job.txt", "hello\n");

  std::atomic<bool> cancelling{true};
  std::thread desk([&cancelling] {
    for (int n = 1; n <= left_jobs; ++n) {
      EXPECT_EQ(Cancel_Job(n), Cancel_Outcome::cancelled) << "job " << n;
    }
    cancelling = false;
  });
  // Requests for as long as the cancels go on, so that the two always meet.
  int requests = 0;
  int refused = 0;
  while (cancelling.load()) {
    State_Hold hold;  // as the request loop holds it for a request
    Divide_User_Input("kim", "job.txt");
    ++requests;
    // Refused at the capacity check: the print table holds the six names read, not the job.
    if (pt.queue.size() == 6 && pt.queue.back() != "job.txt") ++refused;
  }
  desk.join();

  EXPECT_GT(requests, 0);
  EXPECT_EQ(refused, requests);
  EXPECT_EQ(Read_File("waitqueue.txt"), "a.txt\nb.txt\nc.txt\nd.txt\ne.txt\nf.txt");
  Job_Table after;
  ASSERT_TRUE(Read_Job_Table(after).Ok());
  for (const Job& job : after.jobs) {
    EXPECT_EQ(job.state, Job_State::cancelled) << "job " << job.number;
  }
}

// A network client's jobs, admitted and then cancelled from the desk thread as Print-Job and
// Cancel-Job are, while the console admits request after request: both admissions append to the
// wait queue, and the cancel of a printing job of this process takes its entry out again, each
// in its turn by the state lock. Nothing is left waiting or printing once the workers end.
TEST_F(Cancel, NetworkJobsAdmittedAndCancelledBesideConsoleAdmissions) {
  Write_File("registereduser.txt", "kim\nlee");
  Write_File("consumables.txt", "100000 10000");
  Write_File("waitqueue.txt", "");
  Write_File("job.txt", "hello\n");
  std::string pages;
  for (int line = 0; line < 9 * 3; ++line) pages += "network\n";
  Write_File("net.txt", pages);

  constexpr int network_jobs = 20;
  std::atomic<bool> sending{true};
  std::thread desk([&sending] {
    for (int n = 0; n < network_jobs; ++n) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      const auto admitted = Admit_Remote_Job("lee", "net.txt", 0, deadline);
      if (admitted.job == 0) continue;  // the queue was full of the console's jobs
      const Cancel_Outcome outcome = Cancel_Job(admitted.job, deadline);
      EXPECT_TRUE(outcome == Cancel_Outcome::cancelled ||
                  outcome == Cancel_Outcome::already_finished)
          << "job " << admitted.job;
    }
    sending = false;
  });
  int requests = 0;
  while (sending.load()) {
    State_Hold hold;  // as the request loop holds it for a request
    Divide_User_Input("kim", "job.txt");
    ++requests;
  }
  desk.join();
  platform::Wait_For_Threads();

  EXPECT_GT(requests, 0);
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
  Job_Table after;
  ASSERT_TRUE(Read_Job_Table(after).Ok());
  for (const Job& job : after.jobs) {
    EXPECT_FALSE(Is_Unfinished(job.state)) << "job " << job.number;
  }
}

}  // namespace
