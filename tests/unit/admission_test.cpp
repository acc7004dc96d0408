// The admission chain of a user's print request, from Divide_User_Input to the dispatch: what
// each outcome prints and leaves in the print table, the counters and the wait queue.

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "admission/chain.h"
#include "console/state.h"
#include "platform/threads.h"
#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/unit_fixture.h"

using namespace testing_support;

namespace {

// The job's text: "hello world" wraps before its last letter; ink 10, one page.
const std::string job_text = "hello world\n";
// Queued ahead of the job in one case, to show that a name of this length is written back whole.
const std::string long_name = "a_wait_queue_name_of_thirty_.txt";  // 32 characters

struct Admission_Case {
  const char* name;
  std::string registry;
  std::optional<std::string> queue_before;  // nullopt: no wait-queue file
  std::string stock;
  std::string id;
  // Expected:
  bool admitted;
  std::string output;  // while the console still holds the lock
  std::string current_user;
  std::vector<std::string> queue;
  std::int32_t ink_need;
  std::int32_t page_need;
  std::optional<std::string> queue_after;  // nullopt: still no wait-queue file
  // Admitted only: the wait queue and the stock once the worker has ended.
  std::string queue_at_end = "";
  // An admitted row must give two numbers here, since the test reads ink and paper back from it
  // for the closing banner.
  std::string stock_at_end = "";
};

// Put into pt.queue before a request and named in no queue file, so finding it afterwards shows
// that the wait queue was never loaded.
const std::vector<std::string> stale_queue = {"stale.txt"};

// The checks run in the order registry, room in the queue, estimate, stock, and a refusal shows
// how far the request came. An unregistered user changes neither the current user, the list nor
// the needs; a full queue sets the user and the list but leaves the needs at 0; a short stock sets
// the needs as well. Admitted rows take ink 10 and paper 1 off the stock, so "100 10" ends as "90
// 9", and "10 1", the least that is admitted, as "0 0".
std::vector<Admission_Case> Admission_Cases() {
  // Five names leave room for one more, which brings the queue to its limit of six; with f.txt
  // added, the same list refuses the job.
  const std::string five = "a.txt\nb.txt\nc.txt\nd.txt\ne.txt";
  const std::vector<std::string> five_names = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"};
  // A hand-edited file may already be past the limit. The eight names count whether spaces, tabs
  // or blank lines part them, and the refusal leaves the file's own spacing as it was.
  const std::vector<std::string> eight_names = {"a.txt", "b.txt", "c.txt", "d.txt",
                                                "e.txt", "f.txt", "g.txt", "h.txt"};
  return {
      {.name = "UnregisteredUser",
       .registry = "kim\nlee",
       .queue_before = "a.txt",
       .stock = "100 10",
       .id = "park",
       .admitted = false,
       .output = Refusal("Not registered User") + Waiting_Banner(100, 10),
       .current_user = "previous",
       .queue = stale_queue,
       .ink_need = 0,
       .page_need = 0,
       .queue_after = "a.txt"},
      {.name = "LetterCaseMatters",
       .registry = "kim",
       .queue_before = "",
       .stock = "100 10",
       .id = "Kim",
       .admitted = false,
       .output = Refusal("Not registered User") + Waiting_Banner(100, 10),
       .current_user = "previous",
       .queue = stale_queue,
       .ink_need = 0,
       .page_need = 0,
       .queue_after = ""},
      {.name = "EmptyRegistry",
       .registry = "",
       .queue_before = std::nullopt,
       .stock = "100 10",
       .id = "kim",
       .admitted = false,
       .output = Refusal("Not registered User") + Waiting_Banner(100, 10),
       .current_user = "previous",
       .queue = stale_queue,
       .ink_need = 0,
       .page_need = 0,
       .queue_after = std::nullopt},  // the capacity check never ran
      {.name = "AdmittedIntoAnEmptyQueue",
       .registry = "lee kim",
       .queue_before = "",
       .stock = "100 10",
       .id = "kim",
       .admitted = true,
       .output = Welcome("kim") + Need(10, 1) + Printing_Banner(100, 10, "kim", 10, 1),
       .current_user = "kim",
       .queue = {"job.txt"},
       .ink_need = 10,
       .page_need = 1,
       .queue_after = "job.txt",
       .queue_at_end = "",
       .stock_at_end = "90 9"},
      {.name = "ListedTwiceWelcomedTwiceAdmittedOnce",
       .registry = "kim\nlee\nkim",
       .queue_before = "a.txt",
       .stock = "100 10",
       .id = "kim",
       .admitted = true,
       .output = Welcome("kim") + Welcome("kim") + Need(10, 1) + Printing_Banner(100, 10, "kim", 10, 1),
       .current_user = "kim",
       .queue = {"a.txt", "job.txt"},
       .ink_need = 10,
       .page_need = 1,
       .queue_after = "a.txt\njob.txt",
       .queue_at_end = "a.txt",
       .stock_at_end = "90 9"},
      {.name = "MissingQueueCreatedThenAdmitted",
       .registry = "kim",
       .queue_before = std::nullopt,
       .stock = "100 10",
       .id = "kim",
       .admitted = true,
       .output = Welcome("kim") + Need(10, 1) + Printing_Banner(100, 10, "kim", 10, 1),
       .current_user = "kim",
       .queue = {"job.txt"},
       .ink_need = 10,
       .page_need = 1,
       .queue_after = "job.txt",
       .queue_at_end = "",
       .stock_at_end = "90 9"},
      {.name = "MissingQueueCreatedEvenWhenTheStockRefuses",
       .registry = "kim",
       .queue_before = std::nullopt,
       .stock = "9 10",
       .id = "kim",
       .admitted = false,
       .output = Welcome("kim") + Need(10, 1) + Refusal("No Consumables") + Waiting_Banner(9, 10),
       .current_user = "kim",
       .queue = {},
       .ink_need = 10,
       .page_need = 1,
       .queue_after = ""},
      {.name = "FiveNamesAdmittedToSix",
       .registry = "kim",
       .queue_before = five,
       .stock = "100 10",
       .id = "kim",
       .admitted = true,
       .output = Welcome("kim") + Need(10, 1) + Printing_Banner(100, 10, "kim", 10, 1),
       .current_user = "kim",
       .queue = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "job.txt"},
       .ink_need = 10,
       .page_need = 1,
       .queue_after = five + "\njob.txt",
       .queue_at_end = five,
       .stock_at_end = "90 9"},
      {.name = "SixNamesRefusedAfterTheWelcomeWithoutANeedLine",
       .registry = "kim",
       .queue_before = five + "\nf.txt",
       .stock = "100 10",
       .id = "kim",
       .admitted = false,
       .output = Welcome("kim") + Refusal("Wait queue is full") + Waiting_Banner(100, 10),
       .current_user = "kim",
       .queue = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"},
       .ink_need = 0,
       .page_need = 0,
       .queue_after = five + "\nf.txt"},
      {.name = "HandEditedQueueOfEightAllCounted",
       .registry = "kim",
       .queue_before = "a.txt b.txt\n\nc.txt\td.txt\ne.txt f.txt g.txt h.txt\n",
       .stock = "100 10",
       .id = "kim",
       .admitted = false,
       .output = Welcome("kim") + Refusal("Wait queue is full") + Waiting_Banner(100, 10),
       .current_user = "kim",
       .queue = eight_names,
       .ink_need = 0,
       .page_need = 0,
       .queue_after = "a.txt b.txt\n\nc.txt\td.txt\ne.txt f.txt g.txt h.txt\n"},
      {.name = "LongNamesAndLooseSpacingWrittenBackWhole",
       .registry = "kim",
       .queue_before = "  " + long_name + " \n\n\tb.txt \n",
       .stock = "100 10",
       .id = "kim",
       .admitted = true,
       .output = Welcome("kim") + Need(10, 1) + Printing_Banner(100, 10, "kim", 10, 1),
       .current_user = "kim",
       .queue = {long_name, "b.txt", "job.txt"},
       .ink_need = 10,
       .page_need = 1,
       .queue_after = long_name + "\nb.txt\njob.txt",
       .queue_at_end = long_name + "\nb.txt",
       .stock_at_end = "90 9"},
      {.name = "SameFileAlreadyQueuedAdmittedAgain",
       .registry = "kim",
       .queue_before = "job.txt",
       .stock = "100 10",
       .id = "kim",
       .admitted = true,
       .output = Welcome("kim") + Need(10, 1) + Printing_Banner(100, 10, "kim", 10, 1),
       .current_user = "kim",
       .queue = {"job.txt", "job.txt"},
       .ink_need = 10,
       .page_need = 1,
       .queue_after = "job.txt\njob.txt",
       .queue_at_end = "job.txt",
       .stock_at_end = "90 9"},
      {.name = "StockEqualToTheNeedsAdmitted",
       .registry = "kim",
       .queue_before = "",
       .stock = "10 1",
       .id = "kim",
       .admitted = true,
       .output = Welcome("kim") + Need(10, 1) + Printing_Banner(10, 1, "kim", 10, 1),
       .current_user = "kim",
       .queue = {"job.txt"},
       .ink_need = 10,
       .page_need = 1,
       .queue_after = "job.txt",
       .queue_at_end = "",
       .stock_at_end = "0 0"},
      {.name = "InkOneShortRefused",
       .registry = "kim",
       .queue_before = "a.txt",
       .stock = "9 1",
       .id = "kim",
       .admitted = false,
       .output = Welcome("kim") + Need(10, 1) + Refusal("No Consumables") + Waiting_Banner(9, 1),
       .current_user = "kim",
       .queue = {"a.txt"},
       .ink_need = 10,
       .page_need = 1,
       .queue_after = "a.txt"},
      {.name = "PaperOneShortRefused",
       .registry = "kim",
       .queue_before = "a.txt",
       .stock = "10 0",
       .id = "kim",
       .admitted = false,
       .output = Welcome("kim") + Need(10, 1) + Refusal("No Consumables") + Waiting_Banner(10, 0),
       .current_user = "kim",
       .queue = {"a.txt"},
       .ink_need = 10,
       .page_need = 1,
       .queue_after = "a.txt"},
  };
}

class Admission : public Unit_Test, public ::testing::WithParamInterface<Admission_Case> {
 protected:
  void SetUp() override {
    Unit_Test::SetUp();
    Fake_Clock::step = 100000;  // a worker that paces at all finishes at once
  }
};

TEST_P(Admission, LeavesTheStateOfItsOutcome) {
  const Admission_Case& c = GetParam();
  Write_File("registereduser.txt", c.registry);
  if (c.queue_before) Write_File("waitqueue.txt", *c.queue_before);
  Write_File("consumables.txt", c.stock);
  Write_File("job.txt", job_text);
  // Values that no request here would produce, so a field the chain leaves alone can be told from
  // one it writes. The file name is replaced in every outcome, even when the user is refused.
  pt.current_file = "old.txt";
  pt.current_user = "previous";
  pt.queue = stale_queue;

  {
    // As the console does: the whole chain runs inside one hold of the state lock, so a worker
    // that it starts cannot settle before the checks below.
    std::lock_guard<std::mutex> hold(state_lock);
    // This thread already holds state_lock, and a std::mutex cannot be locked twice by one thread,
    // so the chain must not lock it itself.
    Divide_User_Input(c.id, "job.txt");
    // Taking the output here empties it, so the check after the wait sees only what was printed
    // later.
    EXPECT_EQ(Visible(Mask_Clock(Take_Output())), Visible(c.output));
    EXPECT_EQ(pt.current_file, "job.txt");
    EXPECT_EQ(pt.current_user, c.current_user);
    EXPECT_EQ(pt.queue, c.queue);
    EXPECT_EQ(current_ink_info.load(), c.ink_need);
    EXPECT_EQ(current_page_info.load(), c.page_need);
    // An absent file and an empty one differ here: nullopt means that no file was made, while ""
    // means that one is there without a name in it.
    EXPECT_EQ(Read_File("waitqueue.txt"), c.queue_after);
    // An admitted job counts as printing from the dispatch on, and the worker cannot count it off
    // while the lock is held.
    EXPECT_EQ(current_print.load(), c.admitted ? 1 : 0);
    if (!c.admitted) {
      EXPECT_EQ(Read_File("consumables.txt"), c.stock);
    }
  }

  // This has to stand outside the block above: the worker needs the lock to settle, so waiting for
  // it with the lock held would never end.
  platform::Wait_For_Threads();
  if (c.admitted) {
    // Ten characters fit on a line, the space among them: "hello worl" fills the first and the d
    // goes to the second. The ink of 10 counts the letters, not the space.
    EXPECT_EQ(Read_File("result_of_job.txt"), "hello worl\nd\n");
    // The finished job takes a single entry with it: "job.txt\njob.txt" leaves one job.txt, and
    // names queued by others keep their order.
    EXPECT_EQ(Read_File("waitqueue.txt"), c.queue_at_end);
    EXPECT_EQ(Read_File("consumables.txt"), c.stock_at_end);
    int ink = 0, paper = 0;
    // A row without its final stock stops here, since sscanf on an empty string returns EOF, not
    // 2. For "90 9" the banner is expected with ink 90 and paper 9.
    ASSERT_EQ(std::sscanf(c.stock_at_end.c_str(), "%d %d", &ink, &paper), 2);
    EXPECT_EQ(Visible(Mask_Clock(Take_Output())), Visible(Done_Banner(ink, paper, "kim", 10, 1)));
    EXPECT_EQ(current_print.load(), 0);
  } else {
    // A refusal starts no worker, so the wait above brings neither a result file nor further
    // output.
    EXPECT_FALSE(File_Exists("result_of_job.txt"));
    EXPECT_EQ(Take_Output(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, Admission, ::testing::ValuesIn(Admission_Cases()), Case_Name());

// The ends of the chain that end the process: a data file or the text gone.
class Admission_DeathTest : public Unit_Test {
 protected:
  void SetUp() override {
    Unit_Test::SetUp();
    // The threadsafe style starts the test program anew for the child and runs this test again up
    // to the fatal statement, instead of going on from a bare fork. SetUp and whatever precedes
    // EXPECT_EXIT therefore run in both processes and must be repeatable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A complete set, with which kim's request would be admitted; a test then removes one file, so
    // the ending is due to that file alone.
    Write_File("registereduser.txt", "kim");
    Write_File("waitqueue.txt", "");
    Write_File("consumables.txt", "100 10");
    Write_File("job.txt", job_text);
  }
};

TEST_F(Admission_DeathTest, MissingRegistryEndsTheProcess) {
  std::remove("registereduser.txt");
  // Only standard error is matched, so what the chain prints on standard output before it ends
  // does not count. The anchors and escaped dots ask for this message and nothing else there.
  EXPECT_EXIT(Divide_User_Input("kim", "job.txt"), ::testing::ExitedWithCode(1),
              "^Registered File Dismiss\\.\\.\\.\\.\\.\n$");
}

TEST_F(Admission_DeathTest, MissingStockEndsTheProcess) {
  std::remove("consumables.txt");
  // The user is registered and the queue has room, so the request gets past both checks. A missing
  // stock file must end the process, not pass for an empty stock, which would only be refused.
  EXPECT_EXIT(Divide_User_Input("kim", "job.txt"), ::testing::ExitedWithCode(1),
              "^Cannot open input file\\.\\.\\.\\.\n$");
}

TEST_F(Admission_DeathTest, TextGoneBeforeTheEstimateEndsTheProcess) {
  std::remove("job.txt");
  // At this stage a vanished text is no longer answered with a refusal: it ends the process, with
  // a message of its own that tells it from a missing data file.
  EXPECT_EXIT(Divide_User_Input("kim", "job.txt"), ::testing::ExitedWithCode(1),
              "^your file is delete or move during program\n$");
}

}  // namespace
