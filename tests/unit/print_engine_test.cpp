// The print engine: the page worker's result file and pacing, the settlement of a job against
// the data files, and the dispatcher's starts and stops of workers.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "journal/events.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "print/dispatcher.h"
#include "print/settlement.h"
#include "print/worker.h"
#include "state/codes.h"
#include "state/state.h"
#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/unit_fixture.h"

using testing_support::Case_Name;
using testing_support::Done_Banner;
using testing_support::Fake_Clock;
using testing_support::File_Exists;
using testing_support::File_Inode;
using testing_support::Mask_Clock;
using testing_support::Printing_Banner;
using testing_support::Read_File;
using testing_support::Repeat;
using testing_support::Stop_Message;
using testing_support::Unit_Test;
using testing_support::Visible;
using testing_support::Write_File;

namespace {

// The expected text's banner, in place of the worker's own (which is what is under test).
using testing_support::Page_Banner;

// ---- Small helpers ---------------------------------------------------------------------------

// Prints the whole of `file` as a job admitted with its present length.
void Print_Whole(const std::string& file,
                 std::shared_ptr<Worker_Control> control = std::make_shared<Worker_Control>()) {
  std::error_code no_file;
  const std::uintmax_t size = std::filesystem::file_size(file, no_file);
  Make_Onpage(file, no_file ? 0 : static_cast<std::int64_t>(size), std::move(control));
}

// Waits (polling) until `done` holds; false after ten seconds.
bool Eventually(const std::function<bool()>& done) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// ---- The result file ---------------------------------------------------------------------------

struct Result_Case {
  const char* name;
  std::string text;
  std::optional<std::string> result;  // nullopt: no result file
};

void PrintTo(const Result_Case& c, std::ostream* os) { *os << c.name; }

std::vector<Result_Case> Result_Cases() {
  std::string ninety_lines;
  std::string ninety_lines_printed;
  for (int line = 1; line <= 90; ++line) {
    ninety_lines += "a\n";
    ninety_lines_printed += "a\n";
    if (line % 9 == 0) ninety_lines_printed += Page_Banner(line / 9 + 1);
  }
  return {
      {"TenCharactersAlone", "0123456789", "0123456789"},
      {"EleventhCharacterAfterAWrap", "0123456789a", "0123456789\na"},
      {"FullLineThenLineFeedLeavesEmptyLine", "0123456789\n", "0123456789\n\n"},
      {"SpacesTabsAndHighBytesUnchanged", "a b\tc\r\x7f\x80\xfe\xff d\n",
       "a b\tc\r\x7f\x80\xfe\xff d\n"},
      {"OtherByteAtColumnTenWraps", "0123456789\xff", "0123456789\n\xff"},
      {"NinthLineLastEndsWithTheFirstBanner", Repeat("ab\n", 9),
       Repeat("ab\n", 9) + "\nPage 2 \xBD\xC3\xC0\xDB!\n"},
      {"WrapCompletesThePageBeforeALineFeed",
       Repeat("ab\n", 8) + "0123456789\n" + Repeat("cd\n", 8),
       // The line feed after the banner is the first line of page 2: eight more complete it.
       Repeat("ab\n", 8) + "0123456789\n\n" + Page_Banner(2) + Repeat("cd\n", 8) + Page_Banner(3)},
      {"WrapCompletesThePageBeforeACharacter", Repeat("ab\n", 8) + "0123456789X" + "YYYYYYYYYZ",
       // X stands alone before the banner and takes the first column of the line after it.
       Repeat("ab\n", 8) + "0123456789\nX" + Page_Banner(2) + "YYYYYYYYY\nZ"},
      {"HundredCharactersNineWraps", std::string(100, 'x'),
       Repeat(std::string(10, 'x') + "\n", 9) + "x" + Page_Banner(2) + std::string(9, 'x')},
      {"TenPagesNumberedUpToEleven", ninety_lines, ninety_lines_printed},
      {"EmptyTextCreatesNoResultFile", "", std::nullopt},
  };
}

class Result_File : public Unit_Test, public ::testing::WithParamInterface<Result_Case> {
 protected:
  void SetUp() override {
    Unit_Test::SetUp();
    Fake_Clock::step = 100000;  // every pacing wait ends at its first look at the clock
    Write_File("waitqueue.txt", "job.txt");
    Write_File("consumables.txt", "100 10");
    pt.current_user = "kim";
    current_ink_info = 7;
    current_page_info = 3;
    current_print = 1;
  }
};

TEST_P(Result_File, Holds) {
  const Result_Case& c = GetParam();
  Write_File("job.txt", c.text);
  Print_Whole("job.txt");

  std::optional<std::string> result = Read_File("result_of_job.txt");
  ASSERT_EQ(result.has_value(), c.result.has_value());
  if (result) {
    EXPECT_EQ(Visible(*result), Visible(*c.result));
  }
  // The end steps run for every job, the empty one included.
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
  EXPECT_EQ(Read_File("consumables.txt"), "100 10");
  EXPECT_EQ(Visible(Mask_Clock(Output())), Visible(Done_Banner(100, 10, "kim", 7, 3)));
  EXPECT_EQ(current_print.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(, Result_File, ::testing::ValuesIn(Result_Cases()), Case_Name());

class Page_Worker : public Unit_Test {
 protected:
  void SetUp() override {
    Unit_Test::SetUp();
    Fake_Clock::step = 100000;
    Write_File("consumables.txt", "100 10");
    pt.current_user = "kim";
  }
};

TEST_F(Page_Worker, PrintingTheSameTextTwiceAppendsASecondCopy) {
  Write_File("waitqueue.txt", "job.txt\njob.txt");
  Write_File("job.txt", "0123456789a\n");
  current_print = 2;
  Print_Whole("job.txt");
  Print_Whole("job.txt");
  EXPECT_EQ(Read_File("result_of_job.txt"), "0123456789\na\n0123456789\na\n");
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
  EXPECT_EQ(current_print.load(), 0);
}

// The page counter of the status page: the full pages as they come out, and one for a printed
// text shorter than a page, as the paper charge counts them.
TEST_F(Page_Worker, PagesPrintedCountsAsThePaperCharge) {
  const struct {
    std::string text;
    std::int64_t pages;
  } cases[] = {{"abc\n", 1}, {std::string(100, 'x'), 1}, {Repeat("abcdefghi\n", 90), 10}};
  std::int64_t total = 0;
  for (const auto& c : cases) {
    Write_File("waitqueue.txt", "job.txt");
    Write_File("job.txt", c.text);
    current_print = 1;
    Make_Onpage("job.txt", static_cast<std::int64_t>(c.text.size()),
                std::make_shared<Worker_Control>());
    total += c.pages;
    EXPECT_EQ(pages_printed.load(), total) << c.text.size() << " bytes";
  }
}

// A name with a folder part never reaches the worker from the console; should one come, its
// result file is refused, even where the folders of its name are there to be written through.
TEST_F(Page_Worker, UnopenableResultEndsTheJobWithoutBanner) {
  std::filesystem::create_directory("sub");
  std::filesystem::create_directory("result_of_sub");
  Write_File("sub/job.txt", "abc\n");
  Write_File("waitqueue.txt", "a.txt\nsub/job.txt");
  current_print = 1;
  ::testing::internal::CaptureStderr();
  Print_Whole("sub/job.txt");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "netprinter: cannot write result_of_sub/job.txt: its name holds a '/'; the job for "
            "sub/job.txt ends unprinted\n");
  EXPECT_TRUE(std::filesystem::is_empty("result_of_sub"));
  EXPECT_EQ(Read_File("waitqueue.txt"), "a.txt");
  EXPECT_EQ(Read_File("consumables.txt"), "100 10");
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(current_print.load(), 0);
}

// The worker prints the bytes that the job's estimate counted: what was appended since is not
// printed (nor counted in the done banner's pages); a text that has shrunk prints what is left.
TEST_F(Page_Worker, PrintsTheLengthItWasGiven) {
  struct Length_Case {
    const char* name;
    std::int64_t length;
    std::optional<std::string> result;
  };
  const std::string text = Repeat("ab\n", 9) + "0123456789xyz\n";  // one page, then more
  for (const Length_Case& c : {
           Length_Case{"grown since", 27, Repeat("ab\n", 9) + Page_Banner(2)},
           Length_Case{"grown within a line", 32, Repeat("ab\n", 9) + Page_Banner(2) + "01234"},
           Length_Case{"as it is", 41, Repeat("ab\n", 9) + Page_Banner(2) + "0123456789\nxyz\n"},
           Length_Case{"shrunk since", 1000,
                       Repeat("ab\n", 9) + Page_Banner(2) + "0123456789\nxyz\n"},
           Length_Case{"empty then", 0, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("result_of_job.txt");
    Write_File("job.txt", text);
    Write_File("waitqueue.txt", "job.txt");
    current_print = 1;
    Make_Onpage("job.txt", c.length, std::make_shared<Worker_Control>());
    EXPECT_EQ(Read_File("result_of_job.txt"), c.result);
    EXPECT_EQ(Read_File("waitqueue.txt"), "");
    EXPECT_EQ(current_print.load(), 0);
  }
}

TEST_F(Page_Worker, StopBeforeTheFirstByteWritesNothing) {
  Write_File("waitqueue.txt", "job.txt");
  Write_File("job.txt", "abc\n");
  current_print = 1;
  auto control = std::make_shared<Worker_Control>();
  control->stop_request = true;
  Print_Whole("job.txt", control);
  EXPECT_FALSE(File_Exists("result_of_job.txt"));
  EXPECT_EQ(Read_File("waitqueue.txt"), "job.txt");  // taking it out is the stop's part
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(current_print.load(), 1);  // lowering it is the stop's part
  EXPECT_FALSE(control->ending_mark);
}

using Page_Worker_DeathTest = Page_Worker;

TEST_F(Page_Worker_DeathTest, UnopenableTextEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Write_File("waitqueue.txt", "gone.txt");
  EXPECT_EXIT(Print_Whole("gone.txt"), ::testing::ExitedWithCode(1),
              "^Cannot open input file\\.\\.\\.\\.\n$");
}

// ---- Pacing -------------------------------------------------------------------------------------
//
// A clock that counts its readings by the size the result file had at the time, so a test sees
// both how long each pacing wait polled and after which page it happened.

struct Recording_Clock {
  static std::mutex lock;
  static std::uint32_t now;
  static std::uint32_t step;
  static std::map<std::uintmax_t, int> reads_by_size;  // result file size -> readings
  // Every reading in order, with the size the result file had at the time.
  static std::vector<std::pair<std::uintmax_t, std::uint32_t>> readings;
  static Worker_Control* runaway_stop;  // stopped when a wait polls on and on

  static std::uint32_t Tick() {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size("result_of_job.txt", error);
    if (error) size = 0;
    std::lock_guard<std::mutex> hold(lock);
    // A wait that polls far longer than it should is stopped, so that a faulty wait fails its
    // test instead of hanging it.
    if (++reads_by_size[size] > 5000 && runaway_stop) runaway_stop->stop_request = true;
    std::uint32_t reading = now;
    readings.emplace_back(size, reading);
    now += step;
    return reading;
  }
  static void Install(std::uint32_t start, std::uint32_t each_step) {
    std::lock_guard<std::mutex> hold(lock);
    now = start;
    step = each_step;
    reads_by_size.clear();
    readings.clear();
    runaway_stop = nullptr;
    platform::Set_Tick_Source(Tick);
  }
  static std::map<std::uintmax_t, int> Reads() {
    std::lock_guard<std::mutex> hold(lock);
    return reads_by_size;
  }
};

std::mutex Recording_Clock::lock;
std::uint32_t Recording_Clock::now = 0;
std::uint32_t Recording_Clock::step = 0;
std::map<std::uintmax_t, int> Recording_Clock::reads_by_size;
std::vector<std::pair<std::uintmax_t, std::uint32_t>> Recording_Clock::readings;
Worker_Control* Recording_Clock::runaway_stop = nullptr;

class Pacing : public Page_Worker {
 protected:
  void TearDown() override {
    {
      // Lets a worker that a failed test left in a wait run to its end.
      std::lock_guard<std::mutex> hold(Recording_Clock::lock);
      Recording_Clock::step = 100000;
    }
    Unit_Test::TearDown();
  }
  // Runs the job on this thread, stopped should one of its waits poll on and on.
  // `network`: a network client's job, which paces by its own estimate, `pages_estimated`.
  void Run_Job(bool network = false, std::int32_t pages_estimated = 0) {
    auto control = std::make_shared<Worker_Control>();
    control->quiet = network;
    control->pages_estimated = pages_estimated;
    {
      std::lock_guard<std::mutex> hold(Recording_Clock::lock);
      Recording_Clock::runaway_stop = control.get();
    }
    Print_Whole("job.txt", control);
    std::lock_guard<std::mutex> hold(Recording_Clock::lock);
    Recording_Clock::runaway_stop = nullptr;
  }
  // A job of `pages` full pages of two-letter lines; the result file's size after each page.
  std::vector<std::uintmax_t> Write_Pages(int pages, const std::string& after = "") {
    Write_File("job.txt", Repeat("ab\n", 9 * pages) + after);
    Write_File("waitqueue.txt", "job.txt");
    std::vector<std::uintmax_t> sizes;
    std::uintmax_t size = 0;
    for (int page = 1; page <= pages; ++page) {
      size += 27 + Page_Banner(page + 1).size();
      sizes.push_back(size);
    }
    return sizes;
  }
};

struct Pacing_Case {
  const char* name;
  int pages;                     // full pages of the job's text
  std::int32_t page_need;        // what current_page_info holds while it prints
  std::uint32_t clock_start;     // the tick counter's first reading
  std::vector<int> waits_after;  // the pages after which a timed wait comes
  bool network = false;          // a network client's job, with its own estimate:
  std::int32_t own_estimate = 0;
};

void PrintTo(const Pacing_Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Pacing_Case> pacing_cases = {
    {"OwnEstimateWaitsAfterPages1And2", 3, 3, 0, {1, 2}},
    {"NeedOfZeroWaitsAfterEveryPage", 3, 0, 0, {1, 2, 3}},
    // Page 1 matches the need and reads no clock; page 2 then waits from the mark taken at the
    // start, so its wait polls exactly as long as a first wait would.
    {"MatchingPageSkipsWaitKeepsMark", 2, 1, 0, {2}},
    // The first wait runs across the wrap.
    {"TickCounterWrapsAround", 3, 0, 0xFFFFFF00u, {1, 2, 3}},
    // A network client's job leaves the console's need alone and paces by its own estimate,
    // whatever the console's last request needed.
    {"NetworkJobPacesByItsOwnEstimate", 3, 0, 0, {1, 2}, true, 3},
    {"NetworkJobBesideAConsoleNeedOfItsPages", 2, 2, 0, {1, 2}, true, 5},
};

class Pacing_Table : public Pacing, public ::testing::WithParamInterface<Pacing_Case> {
 protected:
  void Expect_Paced(const Pacing_Case& c);
};

// What the pacing promises: after each page but the one the need names, the next byte waits
// until more than 999 ms have passed on the tick counter since the mark (the job's start, or the
// end of the last wait), and no longer; the wait's end is the next mark. The clock moves 7 ms a
// reading, so a wait that ended a reading early or late would show.
TEST_P(Pacing_Table, EachWaitLastsJustOverASecond) { Expect_Paced(GetParam()); }

void Pacing_Table::Expect_Paced(const Pacing_Case& c) {
  std::vector<std::uintmax_t> size = Write_Pages(c.pages);
  Recording_Clock::Install(c.clock_start, 7);
  current_page_info = c.page_need;
  Run_Job(c.network, c.own_estimate);
  std::vector<std::pair<std::uintmax_t, std::uint32_t>> readings;
  {
    std::lock_guard<std::mutex> hold(Recording_Clock::lock);
    readings = Recording_Clock::readings;
  }
  ASSERT_FALSE(readings.empty());
  std::uint32_t mark = readings.front().second;  // taken as the job starts
  std::vector<int> waited_after;
  for (std::size_t at = 1; at < readings.size();) {
    const std::uintmax_t waiting_at = readings[at].first;
    std::vector<std::uint32_t> wait;  // the readings of one wait, the new mark last
    for (; at < readings.size() && readings[at].first == waiting_at; ++at) {
      wait.push_back(readings[at].second);
    }
    ASSERT_GE(wait.size(), 2u);
    const auto page = std::find(size.begin(), size.end(), waiting_at);
    ASSERT_NE(page, size.end()) << "a wait in the middle of a page";
    waited_after.push_back(static_cast<int>(page - size.begin()) + 1);
    const std::uint32_t last_check = wait[wait.size() - 2];
    EXPECT_GT(static_cast<std::uint32_t>(last_check - mark), 999u) << "it ended too early";
    if (wait.size() > 2) {
      EXPECT_LE(static_cast<std::uint32_t>(wait[wait.size() - 3] - mark), 999u)
          << "it went on after the second was over";
    }
    mark = wait.back();
  }
  EXPECT_EQ(waited_after, c.waits_after);
  EXPECT_EQ(Read_File("result_of_job.txt").value_or("").size(), size.back());
}

INSTANTIATE_TEST_SUITE_P(, Pacing_Table, ::testing::ValuesIn(pacing_cases), Case_Name());

// ---- Pacing on a timer (--pacing=sleep)
// ----------------------------------------------------------
//
// The worker sleeps on its wakeup instead of polling; the test's doze moves the recording clock
// on by the length asked for, so the same promises are checked against the same readings.

struct Recording_Doze {
  static std::vector<std::chrono::milliseconds> lengths;  // guarded by Recording_Clock::lock
  static void Doze(std::chrono::milliseconds length) {
    std::lock_guard<std::mutex> hold(Recording_Clock::lock);
    lengths.push_back(length);
    Recording_Clock::now += static_cast<std::uint32_t>(length.count());
  }
};
std::vector<std::chrono::milliseconds> Recording_Doze::lengths;

class Sleep_Pacing_Table : public Pacing_Table {
 protected:
  void SetUp() override {
    Pacing_Table::SetUp();
    Recording_Doze::lengths.clear();
    platform::Set_Doze(Recording_Doze::Doze);
    Set_Pacing(::Pacing::sleep);
  }
  void TearDown() override {
    Set_Pacing(::Pacing::spin);
    platform::Set_Doze(nullptr);
    Pacing_Table::TearDown();
  }
};

// The same pages wait, at the same pace, as with the spinning wait; and a wait sleeps through
// its second in a few dozes (each short enough to see a change of the page need soon), instead
// of reading the clock thousands of times.
TEST_P(Sleep_Pacing_Table, SamePagesSamePaceInAFewDozes) {
  const Pacing_Case& c = GetParam();
  Expect_Paced(c);
  std::lock_guard<std::mutex> hold(Recording_Clock::lock);
  std::chrono::milliseconds slept{0};
  for (const std::chrono::milliseconds length : Recording_Doze::lengths) {
    EXPECT_GE(length.count(), 1);
    EXPECT_LE(length.count(), 10);
    slept += length;
  }
  // Each wait sleeps for what is left of its second (the readings themselves move the clock on
  // by 7 ms each), and never more.
  const auto waits = static_cast<std::int64_t>(c.waits_after.size());
  EXPECT_LE(slept.count(), 1000 * waits);
  EXPECT_GE(slept.count(), 1000 * waits / 2);
  for (const auto& [size, reads] : Recording_Clock::reads_by_size) {
    EXPECT_LT(reads, 200) << "the wait after " << size << " bytes polled the clock";
  }
}

INSTANTIATE_TEST_SUITE_P(, Sleep_Pacing_Table, ::testing::ValuesIn(pacing_cases), Case_Name());

// A stop rings the worker's wakeup: a wait that sleeps on it ends at once, however long its
// sleep was to be, and a stop that came just before the sleep began ends that sleep too.
TEST_F(Pacing, StopWakesAWaitThatSleeps) {
  Write_File("waitqueue.txt", "job.txt");
  auto control = std::make_shared<Worker_Control>();
  control->file = "job.txt";
  std::atomic<bool> dozing{false};
  std::thread waiter([&] {
    dozing = true;
    control->wakeup.Doze(std::chrono::hours(1));
  });
  while (!dozing.load()) platform::Yield();
  {
    std::lock_guard<std::mutex> hold(state_lock);
    current_print = 1;
    EXPECT_TRUE(Stop_Worker(control, "stop"));
  }
  auto ended = std::async(std::launch::async, [&] { waiter.join(); });
  EXPECT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the stop did not wake the sleeping wait";
  ended.wait();
  EXPECT_TRUE(control->stop_request.load());
}

TEST_F(Pacing, StopDuringAWaitEndsTheWorkerWithoutItsEndStepsAndItsQueueEntry) {
  std::vector<std::uintmax_t> size = Write_Pages(1, "ab\n");
  Recording_Clock::Install(0, 0);  // the clock stands still: the wait after page 1 holds
  current_ink_info = 20;
  current_page_info = 0;
  {
    std::lock_guard<std::mutex> hold(state_lock);
    pt.current_file = "job.txt";
    pt.current_length = 30;  // what an estimate of the text counted
    Start_Print_Condition(dispatch::print);
  }
  ASSERT_EQ(current_print.load(), 1);
  const std::string stock = *Read_File("consumables.txt");
  ASSERT_EQ(stock, "80 10");
  const ino_t stock_inode = File_Inode("consumables.txt");
  ASSERT_TRUE(Eventually([&] { return Recording_Clock::Reads()[size[0]] >= 2; }))
      << "the worker never reached its wait";
  Take_Output();

  {
    std::lock_guard<std::mutex> hold(state_lock);
    Start_Print_Condition(dispatch::stop);
  }
  // The stop takes the job's entry out of the queue; the worker, ending, changes nothing more.
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
  const std::string queue = *Read_File("waitqueue.txt");
  const ino_t queue_inode = File_Inode("waitqueue.txt");
  // The clock still stands: only the stop can end the wait.
  auto ended = std::async(std::launch::async, [] { platform::Wait_For_Threads(); });
  bool ended_in_its_wait = ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_EQ(pages_printed.load(), 1) << "the page before the stop counts";
  {
    std::lock_guard<std::mutex> hold(Recording_Clock::lock);
    Recording_Clock::step = 100000;
  }
  ended.wait();
  EXPECT_TRUE(ended_in_its_wait) << "the stop did not end the pacing wait";

  EXPECT_EQ(Visible(Mask_Clock(Output())), Visible(Stop_Message(80, 10)));  // and no done banner
  EXPECT_EQ(current_print.load(), 0);
  EXPECT_EQ(Read_File("result_of_job.txt"), Repeat("ab\n", 9) + Page_Banner(2));
  EXPECT_EQ(Read_File("waitqueue.txt"), queue);
  EXPECT_EQ(Read_File("consumables.txt"), stock);
  EXPECT_EQ(File_Inode("waitqueue.txt"), queue_inode) << "waitqueue.txt was rewritten";
  EXPECT_EQ(File_Inode("consumables.txt"), stock_inode) << "consumables.txt was rewritten";
}

// ---- Settlement ----------------------------------------------------------------------------

const std::string long_name = "a_wait_queue_name_of_thirty_.txt";

struct Dequeue_Case {
  const char* name;
  std::string queue_before;
  std::string finished;  // the finished job's file name
  std::string queue_after;
  std::vector<std::string> names_read;
};

void PrintTo(const Dequeue_Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Dequeue_Case> dequeue_cases = {
    {"OldestFinished", "a.txt\nb.txt\nc.txt", "a.txt", "b.txt\nc.txt", {"a.txt", "b.txt", "c.txt"}},
    {"MiddleFinished", "a.txt\nb.txt\nc.txt", "b.txt", "a.txt\nc.txt", {"a.txt", "b.txt", "c.txt"}},
    {"NewestFinished", "a.txt\nb.txt\nc.txt", "c.txt", "a.txt\nb.txt", {"a.txt", "b.txt", "c.txt"}},
    {"AbsentNameDropsTheOldest",
     "a.txt\nb.txt\nc.txt",
     "z.txt",
     "b.txt\nc.txt",
     {"a.txt", "b.txt", "c.txt"}},
    {"FirstOccurrenceOnly",
     "a.txt\nb.txt\na.txt",
     "a.txt",
     "b.txt\na.txt",
     {"a.txt", "b.txt", "a.txt"}},
    {"OneNameLeavesAnEmptyFile", "a.txt", "a.txt", "", {"a.txt"}},
    {"OneOtherNameLeavesAnEmptyFile", "b.txt", "a.txt", "", {"b.txt"}},
    {"EmptyStaysEmpty", "", "a.txt", "", {}},
    {"LooseSpacingRewrittenByLineFeeds",
     "  a.txt\n\n\tb.txt  c.txt\n",
     "a.txt",
     "b.txt\nc.txt",
     {"a.txt", "b.txt", "c.txt"}},
    {"EightNamesKeepSeven",
     "a b c d e f g h",
     "h",
     "a\nb\nc\nd\ne\nf\ng",
     {"a", "b", "c", "d", "e", "f", "g", "h"}},
    {"LongNamesKeptWhole",
     long_name + "\nb.txt\n" + long_name,
     long_name,
     "b.txt\n" + long_name,
     {long_name, "b.txt", long_name}},
};

class Dequeue : public Unit_Test, public ::testing::WithParamInterface<Dequeue_Case> {};

TEST_P(Dequeue, RemovesItsEntry) {
  const Dequeue_Case& c = GetParam();
  Write_File("waitqueue.txt", c.queue_before);
  Write_File("consumables.txt", "30 10");
  const ino_t stock_inode = File_Inode("consumables.txt");
  // The ink and page arguments play no part in a dequeue.
  Recalculate_Con_Requeue(12345, -7, c.finished, settlement::dequeue);
  EXPECT_EQ(Visible(*Read_File("waitqueue.txt")), Visible(c.queue_after));
  EXPECT_EQ(pt.queue, c.names_read);
  EXPECT_EQ(Read_File("consumables.txt"), "30 10");
  EXPECT_EQ(File_Inode("consumables.txt"), stock_inode);
  EXPECT_EQ(Output(), "");
}

INSTANTIATE_TEST_SUITE_P(, Dequeue, ::testing::ValuesIn(dequeue_cases), Case_Name());

struct Deduct_Case {
  const char* name;
  std::string stock_before;
  std::int32_t ink;
  std::int32_t pages;
  std::string stock_after;
};

void PrintTo(const Deduct_Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Deduct_Case> deduct_cases = {
    {"WithinTheStock", "30 10", 5, 1, "25 9"},
    {"BeyondTheStockGoesNegative", "3 1", 5, 2, "-2 -1"},
    {"NothingCharged", "7 0", 0, 0, "7 0"},
    {"HeldAtTheSmallestValue", "-2147483647 5", 10, 0, "-2147483648 5"},
};

class Deduct : public Unit_Test, public ::testing::WithParamInterface<Deduct_Case> {};

TEST_P(Deduct, TakesTheCharge) {
  const Deduct_Case& c = GetParam();
  Write_File("consumables.txt", c.stock_before);
  Write_File("waitqueue.txt", "a.txt\nb.txt");
  const ino_t queue_inode = File_Inode("waitqueue.txt");
  Recalculate_Con_Requeue(c.ink, c.pages, "a.txt", settlement::deduct);
  EXPECT_EQ(Read_File("consumables.txt"), c.stock_after);
  EXPECT_EQ(Read_File("waitqueue.txt"), "a.txt\nb.txt");
  EXPECT_EQ(File_Inode("waitqueue.txt"), queue_inode);
  EXPECT_EQ(pt.queue, std::vector<std::string>{});
  EXPECT_EQ(Output(), "");
}

INSTANTIATE_TEST_SUITE_P(, Deduct, ::testing::ValuesIn(deduct_cases), Case_Name());

class Settlement_DeathTest : public Unit_Test {
 protected:
  void SetUp() override {
    Unit_Test::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(Settlement_DeathTest, DequeueWithoutQueueEndsTheProcess) {
  EXPECT_EXIT(
      Recalculate_Con_Requeue(0, 0, "a.txt", settlement::dequeue), ::testing::ExitedWithCode(1),
      "^you move or delete waitqueue\\.txt during program being don't do that\\.\\.\\.\\.\n$");
}

TEST_F(Settlement_DeathTest, DeductWithoutStockEndsTheProcess) {
  EXPECT_EXIT(Recalculate_Con_Requeue(1, 1, "a.txt", settlement::deduct),
              ::testing::ExitedWithCode(1), "^Cannot open input file\\.\\.\\.\\.\n$");
}

// ---- The dispatcher's count of running workers ---------------------------------------------
//
// Every job is one page and one line. A clock that reads 0 for each worker until the test
// releases that worker holds it in its wait after page 1 (the page need stays 5, which no page
// count reaches); a released worker reads 5000, ends its wait and runs to its end. Workers are
// known by the order in which they first read the clock, which they do as they start.

struct Held_Clock {
  static std::mutex lock;
  static int workers;  // workers that have read the clock
  static std::vector<bool> released;

  static std::uint32_t Tick() {
    thread_local int index = -1;
    std::lock_guard<std::mutex> hold(lock);
    if (index < 0) index = workers++;
    return released[static_cast<std::size_t>(index)] ? 5000u : 0u;
  }
  static void Install() {
    std::lock_guard<std::mutex> hold(lock);
    workers = 0;
    released.assign(16, false);
    platform::Set_Tick_Source(Tick);
  }
  static int Workers() {
    std::lock_guard<std::mutex> hold(lock);
    return workers;
  }
  static void Release(int index) {
    std::lock_guard<std::mutex> hold(lock);
    released[static_cast<std::size_t>(index)] = true;
  }
  static void Release_All() {
    std::lock_guard<std::mutex> hold(lock);
    released.assign(released.size(), true);
  }
};

std::mutex Held_Clock::lock;
int Held_Clock::workers = 0;
std::vector<bool> Held_Clock::released(16, false);

// What a step does.
enum class Act {
  dispatch,  // dispatches `job` (the dispatcher's print code)
  stop,      // the console's stop (the dispatcher's stop code)
  cancel,    // cancels slot 0's job
  end,       // lets `job` run to its end
};

const char* Act_Name(Act act) {
  switch (act) {
    case Act::dispatch: return "dispatch";
    case Act::stop: return "stop";
    case Act::cancel: return "cancel";
    case Act::end: return "end";
  }
  return "";
}

struct Count_Step {
  Act act;
  std::string job;               // dispatch and end: the job's text
  int count = 0;                 // current_print afterwards
  std::string slot0, slot1;      // whose workers the slots hold afterwards ("" for none)
  bool starts = false;           // dispatch: banner, charge and a worker
  std::string stopped = "";      // stop, cancel: the job whose worker this stop stops
  std::string then_starts = "";  // stop, cancel, end: the waiting job that the freed slot starts
};

struct Count_Case {
  const char* name;
  std::vector<std::string> queue;  // what the admission chain queued for these jobs
  std::vector<Count_Step> steps;
  std::string queue_at_end;  // once every worker has ended
};

void PrintTo(const Count_Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Count_Case> count_cases = {
    // A third job waits for a slot, uncharged, and starts when the first ends, in the slot
    // that the first held: the second prints on in its own.
    {"DispatchesAtZeroAndOneTheThirdWaitsForASlot",
     {"p.txt", "q.txt", "r.txt"},
     {{.act = Act::dispatch, .job = "p.txt", .count = 1, .slot0 = "p.txt", .starts = true},
      {.act = Act::dispatch,
       .job = "q.txt",
       .count = 2,
       .slot0 = "p.txt",
       .slot1 = "q.txt",
       .starts = true},
      {.act = Act::dispatch, .job = "r.txt", .count = 2, .slot0 = "p.txt", .slot1 = "q.txt"},
      {.act = Act::end,
       .job = "p.txt",
       .count = 2,
       .slot0 = "r.txt",
       .slot1 = "q.txt",
       .then_starts = "r.txt"},
      {.act = Act::end, .job = "q.txt", .count = 1, .slot0 = "r.txt", .slot1 = "q.txt"},
      {.act = Act::end, .job = "r.txt", .count = 0, .slot0 = "r.txt", .slot1 = "q.txt"}},
     ""},
    // Both slots free one right after the other with two jobs waiting: each waiting job takes
    // the slot just freed, whichever ends first, and the stop reaches the one in slot 0.
    {"TwoWaitingJobsStartInTheSlotsTheirPredecessorsHeld",
     {"p.txt", "q.txt", "r.txt", "s.txt"},
     {{.act = Act::dispatch, .job = "p.txt", .count = 1, .slot0 = "p.txt", .starts = true},
      {.act = Act::dispatch,
       .job = "q.txt",
       .count = 2,
       .slot0 = "p.txt",
       .slot1 = "q.txt",
       .starts = true},
      {.act = Act::dispatch, .job = "r.txt", .count = 2, .slot0 = "p.txt", .slot1 = "q.txt"},
      {.act = Act::dispatch, .job = "s.txt", .count = 2, .slot0 = "p.txt", .slot1 = "q.txt"},
      {.act = Act::end,
       .job = "p.txt",
       .count = 2,
       .slot0 = "r.txt",
       .slot1 = "q.txt",
       .then_starts = "r.txt"},
      {.act = Act::end,
       .job = "q.txt",
       .count = 2,
       .slot0 = "r.txt",
       .slot1 = "s.txt",
       .then_starts = "s.txt"},
      {.act = Act::stop, .count = 1, .slot0 = "r.txt", .slot1 = "s.txt", .stopped = "r.txt"},
      {.act = Act::end, .job = "s.txt", .count = 0, .slot0 = "r.txt", .slot1 = "s.txt"}},
     ""},
    {"TwoWaitingJobsStartInTheSlotsTheirPredecessorsHeldSlotOneEndingFirst",
     {"p.txt", "q.txt", "r.txt", "s.txt"},
     {{.act = Act::dispatch, .job = "p.txt", .count = 1, .slot0 = "p.txt", .starts = true},
      {.act = Act::dispatch,
       .job = "q.txt",
       .count = 2,
       .slot0 = "p.txt",
       .slot1 = "q.txt",
       .starts = true},
      {.act = Act::dispatch, .job = "r.txt", .count = 2, .slot0 = "p.txt", .slot1 = "q.txt"},
      {.act = Act::dispatch, .job = "s.txt", .count = 2, .slot0 = "p.txt", .slot1 = "q.txt"},
      {.act = Act::end,
       .job = "q.txt",
       .count = 2,
       .slot0 = "p.txt",
       .slot1 = "r.txt",
       .then_starts = "r.txt"},
      {.act = Act::end,
       .job = "p.txt",
       .count = 2,
       .slot0 = "s.txt",
       .slot1 = "r.txt",
       .then_starts = "s.txt"},
      {.act = Act::stop, .count = 1, .slot0 = "s.txt", .slot1 = "r.txt", .stopped = "s.txt"},
      {.act = Act::end, .job = "r.txt", .count = 0, .slot0 = "s.txt", .slot1 = "r.txt"}},
     ""},
    {"StopWithNothingRunning", {}, {{.act = Act::stop, .count = 0}}, ""},
    // A stop takes its job's entry out of the queue.
    {"StopTwiceWhileOneRunsTakesItsEntryOut",
     {"p.txt"},
     {{.act = Act::dispatch, .job = "p.txt", .count = 1, .slot0 = "p.txt", .starts = true},
      {.act = Act::stop, .count = 0, .slot0 = "p.txt", .stopped = "p.txt"},
      {.act = Act::stop, .count = 0, .slot0 = "p.txt"}},
     ""},
    {"StopWhileTwoRunStopsSlotZeroTakesItsEntryOut",
     {"p.txt", "q.txt"},
     {{.act = Act::dispatch, .job = "p.txt", .count = 1, .slot0 = "p.txt", .starts = true},
      {.act = Act::dispatch,
       .job = "q.txt",
       .count = 2,
       .slot0 = "p.txt",
       .slot1 = "q.txt",
       .starts = true},
      {.act = Act::stop, .count = 1, .slot0 = "p.txt", .slot1 = "q.txt", .stopped = "p.txt"},
      {.act = Act::end, .job = "q.txt", .count = 0, .slot0 = "p.txt", .slot1 = "q.txt"}},
     ""},
    // The job admitted after a stop takes the stopped worker's slot, and the next stop
    // reaches it; the worker in slot 1 prints on.
    {"JobAfterAStopTakesTheStoppedSlot",
     {"p.txt", "q.txt", "r.txt"},
     {{.act = Act::dispatch, .job = "p.txt", .count = 1, .slot0 = "p.txt", .starts = true},
      {.act = Act::dispatch,
       .job = "q.txt",
       .count = 2,
       .slot0 = "p.txt",
       .slot1 = "q.txt",
       .starts = true},
      {.act = Act::stop, .count = 1, .slot0 = "p.txt", .slot1 = "q.txt", .stopped = "p.txt"},
      {.act = Act::dispatch,
       .job = "r.txt",
       .count = 2,
       .slot0 = "r.txt",
       .slot1 = "q.txt",
       .starts = true},
      {.act = Act::stop, .count = 1, .slot0 = "r.txt", .slot1 = "q.txt", .stopped = "r.txt"},
      {.act = Act::end, .job = "q.txt", .count = 0, .slot0 = "r.txt", .slot1 = "q.txt"}},
     ""},
    // The slot a stop frees starts the waiting job.
    {"StopLetsTheWaitingJobStart",
     {"p.txt", "q.txt", "r.txt"},
     {{.act = Act::dispatch, .job = "p.txt", .count = 1, .slot0 = "p.txt", .starts = true},
      {.act = Act::dispatch,
       .job = "q.txt",
       .count = 2,
       .slot0 = "p.txt",
       .slot1 = "q.txt",
       .starts = true},
      {.act = Act::dispatch, .job = "r.txt", .count = 2, .slot0 = "p.txt", .slot1 = "q.txt"},
      {.act = Act::stop,
       .count = 2,
       .slot0 = "r.txt",
       .slot1 = "q.txt",
       .stopped = "p.txt",
       .then_starts = "r.txt"},
      {.act = Act::end, .job = "q.txt", .count = 1, .slot0 = "r.txt", .slot1 = "q.txt"},
      {.act = Act::end, .job = "r.txt", .count = 0, .slot0 = "r.txt", .slot1 = "q.txt"}},
     ""},
    // So does the slot a cancel frees, while slot 1 prints on.
    {"CancelOfSlotZeroLetsTheWaitingJobStartThere",
     {"p.txt", "q.txt", "r.txt"},
     {{.act = Act::dispatch, .job = "p.txt", .count = 1, .slot0 = "p.txt", .starts = true},
      {.act = Act::dispatch,
       .job = "q.txt",
       .count = 2,
       .slot0 = "p.txt",
       .slot1 = "q.txt",
       .starts = true},
      {.act = Act::dispatch, .job = "r.txt", .count = 2, .slot0 = "p.txt", .slot1 = "q.txt"},
      {.act = Act::cancel,
       .count = 2,
       .slot0 = "r.txt",
       .slot1 = "q.txt",
       .stopped = "p.txt",
       .then_starts = "r.txt"},
      {.act = Act::stop, .count = 1, .slot0 = "r.txt", .slot1 = "q.txt", .stopped = "r.txt"},
      {.act = Act::end, .job = "q.txt", .count = 0, .slot0 = "r.txt", .slot1 = "q.txt"}},
     ""},
    // A job admitted while slot 1 prints alone takes slot 0, where the stop reaches it.
    {"SlotZeroEndedWhileSlotOneRuns",
     {"p.txt", "q.txt", "r.txt"},
     {{.act = Act::dispatch, .job = "p.txt", .count = 1, .slot0 = "p.txt", .starts = true},
      {.act = Act::dispatch,
       .job = "q.txt",
       .count = 2,
       .slot0 = "p.txt",
       .slot1 = "q.txt",
       .starts = true},
      {.act = Act::end, .job = "p.txt", .count = 1, .slot0 = "p.txt", .slot1 = "q.txt"},
      {.act = Act::dispatch,
       .job = "r.txt",
       .count = 2,
       .slot0 = "r.txt",
       .slot1 = "q.txt",
       .starts = true},
      {.act = Act::stop, .count = 1, .slot0 = "r.txt", .slot1 = "q.txt", .stopped = "r.txt"},
      {.act = Act::end, .job = "q.txt", .count = 0, .slot0 = "r.txt", .slot1 = "q.txt"}},
     ""},
    {"EndAtOneThenTheNextJobTakesSlotZero",
     {"p.txt", "q.txt"},
     {{.act = Act::dispatch, .job = "p.txt", .count = 1, .slot0 = "p.txt", .starts = true},
      {.act = Act::end, .job = "p.txt", .count = 0, .slot0 = "p.txt"},
      {.act = Act::dispatch, .job = "q.txt", .count = 1, .slot0 = "q.txt", .starts = true}},
     ""},
};

class Worker_Count : public Unit_Test, public ::testing::WithParamInterface<Count_Case> {
 protected:
  void SetUp() override {
    Unit_Test::SetUp();
    Held_Clock::Install();
    Write_File("consumables.txt", "1000 100");
  }
  void TearDown() override {
    Held_Clock::Release_All();  // no worker stays held, whatever the test did
    Unit_Test::TearDown();
  }
};

TEST_P(Worker_Count, Steps) {
  const Count_Case& c = GetParam();
  std::string queue;
  for (const std::string& job : c.queue) {
    Write_File(job, Repeat("ab\n", 10));  // 30 bytes
    queue += (queue.empty() ? "" : "\n") + job;
  }
  Write_File("waitqueue.txt", queue);
  long ink = 1000, paper = 100;
  std::map<std::string, std::shared_ptr<Worker_Control>> control;
  std::map<std::string, int> worker_index;
  std::set<std::string> stopped;
  // The handle that a start has just put into a slot: the one no job of the test had before.
  const auto new_handle = [&control]() -> std::shared_ptr<Worker_Control> {
    std::lock_guard<std::mutex> hold(state_lock);
    for (const std::shared_ptr<Worker_Control>& slot : thread) {
      if (slot && std::none_of(control.begin(), control.end(),
                               [&](const auto& known) { return known.second == slot; })) {
        return slot;
      }
    }
    return nullptr;
  };

  for (std::size_t n = 0; n < c.steps.size(); ++n) {
    const Count_Step& step = c.steps[n];
    SCOPED_TRACE("step " + std::to_string(n + 1) + " (" + Act_Name(step.act) + " " + step.job +
                 ")");
    std::string expected_output;
    if (step.act == Act::dispatch) {
      int index = Held_Clock::Workers();  // the number the new worker will take
      {
        std::lock_guard<std::mutex> hold(state_lock);
        pt.current_file = step.job;
        pt.current_length = 30;  // what an estimate of the text counted
        pt.current_user = "kim";
        current_ink_info = 20;
        current_page_info = 5;
        Start_Print_Condition(dispatch::print);
      }
      if (step.starts) {
        expected_output = Printing_Banner(ink, paper, "kim", 20, 5);
        ink -= 20;
        paper -= 5;
        control[step.job] = new_handle();
        ASSERT_TRUE(control[step.job]) << "no slot got the new worker";
        worker_index[step.job] = index;
        ASSERT_TRUE(Eventually([&] { return Held_Clock::Workers() > index; }))
            << "the worker never started";
      }
    } else if (step.act == Act::stop) {
      {
        std::lock_guard<std::mutex> hold(state_lock);
        Start_Print_Condition(dispatch::stop);
      }
      expected_output = Stop_Message(ink, paper);
      if (!step.stopped.empty()) stopped.insert(step.stopped);
    } else if (step.act == Act::cancel) {
      {
        std::lock_guard<std::mutex> hold(state_lock);
        EXPECT_TRUE(Cancel_Worker(thread[0]));
      }
      expected_output = Stop_Message(ink, paper);
      stopped.insert(step.stopped);
    } else {
      ASSERT_TRUE(control.count(step.job));
      Held_Clock::Release(worker_index[step.job]);
      std::shared_ptr<Worker_Control> ending = control[step.job];
      ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> hold(state_lock);
        return ending->ending_mark;
      })) << "the worker never ended";
      expected_output = Done_Banner(ink, paper, "kim", 20, 5);
    }
    if (!step.then_starts.empty()) {
      // Shown with its own user and needs, charged as it starts.
      expected_output += Printing_Banner(ink, paper, "kim", 20, 5);
      ink -= 20;
      paper -= 5;
      const int index = static_cast<int>(worker_index.size());
      ASSERT_TRUE(Eventually([&] { return Held_Clock::Workers() > index; }))
          << "the waiting job never started";
      control[step.then_starts] = new_handle();
      ASSERT_TRUE(control[step.then_starts]) << "no slot got the waiting job's worker";
      worker_index[step.then_starts] = index;
    }

    EXPECT_EQ(Visible(Mask_Clock(Take_Output())), Visible(expected_output));
    EXPECT_EQ(current_print.load(), step.count);
    EXPECT_EQ(Read_File("consumables.txt"), std::to_string(ink) + " " + std::to_string(paper));
    std::lock_guard<std::mutex> hold(state_lock);
    EXPECT_EQ(thread[0].get(), step.slot0.empty() ? nullptr : control[step.slot0].get());
    EXPECT_EQ(thread[1].get(), step.slot1.empty() ? nullptr : control[step.slot1].get());
    for (const auto& [job, worker] : control) {
      EXPECT_EQ(worker->stop_request.load(), stopped.count(job) == 1) << job;
    }
  }

  Held_Clock::Release_All();
  platform::Wait_For_Threads();
  EXPECT_EQ(current_print.load(), 0);
  EXPECT_EQ(Visible(*Read_File("waitqueue.txt")), Visible(c.queue_at_end));
}

INSTANTIATE_TEST_SUITE_P(, Worker_Count, ::testing::ValuesIn(count_cases), Case_Name());

TEST_F(Page_Worker, FailedThreadStartRaisesNoCountFillsNoSlotAndLeavesTheQueue) {
  Write_File("job.txt", "abc\n");
  Write_File("waitqueue.txt", "job.txt");
  auto earlier = std::make_shared<Worker_Control>();  // a worker that ended in slot 0
  earlier->ending_mark = true;
  thread[0] = earlier;
  platform::Set_Thread_Start_Failure(true);
  current_ink_info = 3;
  current_page_info = 1;
  ::testing::internal::CaptureStderr();
  {
    std::lock_guard<std::mutex> hold(state_lock);
    pt.current_file = "job.txt";
    Start_Print_Condition(dispatch::print);
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  platform::Wait_For_Threads();
  EXPECT_EQ(err.rfind("netprinter: cannot start a print worker", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_EQ(current_print.load(), 0);
  EXPECT_EQ(thread[0], earlier);
  EXPECT_EQ(thread[1], nullptr);
  // The banner and the charge come before the start.
  EXPECT_EQ(Visible(Mask_Clock(Output())), Visible(Printing_Banner(100, 10, "kim", 3, 1)));
  EXPECT_EQ(Read_File("consumables.txt"), "97 9");
  EXPECT_FALSE(File_Exists("result_of_job.txt"));
  // A job that will never print holds no place in the queue.
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
  // The charged job that never printed is seen as such by the status page and the job log. (The
  // ring of recent events outlives a test: the newest two are this test's.)
  const std::vector<Event> events = Recent_Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[1].kind, Event_Kind::admitted);
  EXPECT_TRUE(events[1].charged);
  EXPECT_EQ(events[0].kind, Event_Kind::unprinted);
  EXPECT_EQ(events[0].file, "job.txt");
  EXPECT_EQ(events[0].reason, "the print worker could not be started");
}

}  // namespace
