// A network client's job that the stock does not cover, admitted with hold_when_short: recorded
// as held (uncharged, out of the wait queue, noted once), and admitted in its record's place by a
// later try once the stock covers it, or not at all once it has ended.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "admission/remote.h"
#include "journal/events.h"
#include "platform/threads.h"
#include "print/cancel.h"
#include "store/job_table.h"
#include "support/case_names.h"
#include "support/unit_fixture.h"

using namespace testing_support;

namespace {

// Follows one job through admission while ink or paper is short. Each test first tries the job as
// a new one and gets a held record, then changes the world (refills the stock, or cancels the job)
// and tries again with that record's number. What happened is read from the verdicts, from the
// files in the working folder and from the event list. The two tests run once for each kind of
// shortage.
struct Held_Case {
  std::string name;
  std::string stock;
  // The text the record must give as the supply that is lacking.
  std::string waiting_for;
};

void PrintTo(const Held_Case& c, std::ostream* os) { *os << c.name; }

class Held_Admission : public Unit_Test, public ::testing::WithParamInterface<Held_Case> {
 protected:
  // The files must exist before the first try: the user, an empty queue, the row's stock and the
  // document.
  void SetUp() override {
    Unit_Test::SetUp();
    Fake_Clock::step = 100000;  // a worker that paces at all finishes at once
    Write_File("registereduser.txt", "kim\n");
    Write_File("waitqueue.txt", "");
    Write_File("consumables.txt", GetParam().stock);
    Write_File("job.txt", "hello world\n");
  }

  // Zero asks for a new job; the number of a held record asks for that same job again. The other
  // arguments stay the same, so two tries differ only in this and in what the files hold.
  static Verdict Try(std::int64_t reserved) {
    return Admit_Remote_Job("kim", "job.txt", reserved, std::nullopt, "", true);
  }

  // Reads the table afresh at each call and returns a copy, since the table itself ends with the
  // function. Empty when the table cannot be read or has no such job.
  static std::optional<Job> Record(std::int64_t number) {
    Job_Table table;
    if (!Read_Job_Table(table).Ok() || !table.Find(number)) return std::nullopt;
    return *table.Find(number);
  }

  static int Held_Events() {
    int held = 0;
    for (const Event& event : Recent_Events()) held += event.kind == Event_Kind::held ? 1 : 0;
    return held;
  }
};

TEST_P(Held_Admission, IsHeldUnchargedThenAdmittedInItsPlace) {
  const Held_Case& c = GetParam();
  const Verdict held = Try(0);
  // A held job also counts as admitted, so the held flag is what tells it from one that prints.
  ASSERT_TRUE(held.Admitted());
  ASSERT_TRUE(held.held);
  EXPECT_FALSE(held.printing);
  ASSERT_GT(held.job, 0);
  EXPECT_EQ(Read_File("consumables.txt"), c.stock) << "a held job is charged";
  EXPECT_EQ(Read_File("waitqueue.txt"), "") << "a held job takes a place in the queue";
  std::optional<Job> record = Record(held.job);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, Job_State::held);
  EXPECT_EQ(record->waiting_for, c.waiting_for);
  EXPECT_FALSE(record->charged);
  EXPECT_EQ(Held_Events(), 1);

  // Tried again while still short: nothing written, nothing noted.
  const std::optional<std::string> table = Read_File("jobs.json");
  // Passing the number back must find the existing record; the table's text is compared whole, so
  // a second record or a changed field would show.
  const Verdict again = Try(held.job);
  EXPECT_TRUE(again.held);
  EXPECT_EQ(again.job, held.job);
  EXPECT_EQ(Read_File("jobs.json"), table);
  EXPECT_EQ(Held_Events(), 1);

  // Enough of both supplies, so the same refill serves either row.
  Write_File("consumables.txt", "3000 100");
  const Verdict admitted = Try(held.job);
  ASSERT_TRUE(admitted.Admitted());
  EXPECT_FALSE(admitted.held);
  EXPECT_TRUE(admitted.printing);
  EXPECT_EQ(admitted.job, held.job);
  // The job prints on another thread; without this wait its record could be read before it is
  // done.
  platform::Wait_For_Threads();
  // Ink comes first, then paper. If the verdict gave 10 ink and 1 page, the file would have to
  // read "2990 99".
  EXPECT_EQ(Read_File("consumables.txt"),
            std::to_string(3000 - admitted.ink) + " " + std::to_string(100 - admitted.pages));
  Job_Table after;
  ASSERT_TRUE(Read_Job_Table(after).Ok());
  ASSERT_EQ(after.jobs.size(), 1u) << "the held record stays beside the admitted job";
  EXPECT_EQ(after.jobs[0].state, Job_State::done);
  EXPECT_TRUE(after.jobs[0].charged);
  EXPECT_EQ(after.jobs[0].admitted, record->admitted) << "it keeps the time it was accepted";
}

TEST_P(Held_Admission, EndedMeanwhileIsNotAdmitted) {
  const Verdict held = Try(0);
  ASSERT_TRUE(held.held);
  ASSERT_EQ(Cancel_Job(held.job), Cancel_Outcome::cancelled);
  EXPECT_EQ(Record(held.job)->state, Job_State::cancelled);
  // The refill rules out a shortage, so the refusal below can come only from the job having ended.
  // The stock must then stay untouched.
  Write_File("consumables.txt", "3000 100");
  const Verdict late = Try(held.job);
  EXPECT_EQ(late.refusal, Refusal::job_ended);
  EXPECT_EQ(Read_File("consumables.txt"), "3000 100");
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
}

// "3000 0" has ink but no sheet, and "1 100" has sheets but too little ink for the document, so
// each row lacks exactly one supply.
INSTANTIATE_TEST_SUITE_P(, Held_Admission,
                         ::testing::Values(Held_Case{"short of paper", "3000 0", "paper"},
                                           Held_Case{"short of ink", "1 100", "ink"}),
                         Case_Name());

}  // namespace
