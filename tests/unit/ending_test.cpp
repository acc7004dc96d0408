// The end of the process as the seam offers it: a request cuts the pause and the wait for the
// folder lock short, an End_Grace lets the thread that carries out the end take a free lock, and a
// refill whose pause is cut short takes back what its steps added and reports nothing.
#include "platform/ending.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "console/request_loop.h"
#include "platform/clock.h"
#include "platform/console_io.h"
#include "platform/folder.h"
#include "platform/threads.h"
#include "store/refill.h"
#include "support/scratch.h"
#include "support/unit_fixture.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

class Ending : public Unit_Test {
 protected:
  void TearDown() override {
    platform::Forget_End_Request();
    platform::Set_Pause(nullptr);
    Unit_Test::TearDown();
  }

  // Requests the end from another thread once `after` has passed, as the signal's thread does.
  static std::thread Request_End_After(std::chrono::milliseconds after) {
    return std::thread([after] {
      std::this_thread::sleep_for(after);
      platform::Request_End(SIGTERM);
    });
  }
};

TEST_F(Ending, WaitRunsItsCourseWhileNoEndIsRequested) {
  EXPECT_EQ(platform::End_Signal(), 0);
  EXPECT_TRUE(platform::Wait_Unless_Ended(10ms));
  EXPECT_TRUE(platform::May_Wait());
}

// A wait of a minute is cut short by the request; and once it has come, a wait ends at once.
TEST_F(Ending, RequestCutsAWaitShortAndEveryLaterOne) {
  std::thread requester = Request_End_After(50ms);
  EXPECT_FALSE(platform::Wait_Unless_Ended(60s));
  requester.join();
  EXPECT_EQ(platform::End_Signal(), SIGTERM);
  EXPECT_FALSE(platform::Wait_Unless_Ended(60s));
  EXPECT_FALSE(platform::May_Wait());
  platform::Request_End(SIGINT);
  EXPECT_EQ(platform::End_Signal(), SIGTERM) << "the first request counts";
}

// The real pause, and a test's pause alike, say that the end cut them short.
TEST_F(Ending, PauseSaysTheEndCutItShort) {
  platform::Set_Pause(nullptr);  // the real one, which would wait a second
  std::thread requester = Request_End_After(50ms);
  EXPECT_FALSE(platform::Pause_1000ms());
  requester.join();
  EXPECT_FALSE(platform::Pause_1000ms());
  platform::Set_Pause([] {});
  EXPECT_FALSE(platform::Pause_1000ms());
  platform::Forget_End_Request();
  EXPECT_TRUE(platform::Pause_1000ms());
}

// Another process holds the folder: the wait for its lock gives up at the request, with EINTR,
// and holds nothing.
TEST_F(Ending, WaitForAHeldFolderLockGivesUpAtTheRequest) {
  Folder_Lock_Held other(scratch.path());
  ASSERT_TRUE(other.Locked());
  std::thread requester = Request_End_After(50ms);
  const platform::Folder_Lock lock({}, "testing");
  requester.join();
  EXPECT_EQ(lock.Status().Error(), EINTR);
  other.Release();
  // Nothing is held: another holder gets the folder at once.
  Folder_Lock_Held again(scratch.path());
  EXPECT_TRUE(again.Locked());
}

// The stock lives in another folder, which another process holds: the request fails the whole
// hold, so that nothing is rewritten with the working folder's lock alone.
TEST_F(Ending, WaitForALinkedFolderFailsTheWholeHold) {
  ASSERT_EQ(::mkdir("b", 0755), 0);
  Write_File("b/consumables.txt", "3000 100");
  ASSERT_EQ(::symlink("b/consumables.txt", "consumables.txt"), 0);
  Folder_Lock_Held other(scratch.path() + "/b");
  ASSERT_TRUE(other.Locked());
  std::thread requester = Request_End_After(50ms);
  {
    const platform::Folder_Lock lock({"consumables.txt"}, "testing");
    requester.join();
    EXPECT_EQ(lock.Status().Error(), EINTR);
    // Tried without waiting, so that a hold kept by mistake fails the test instead of hanging it.
    const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(here, 0);
    EXPECT_EQ(::flock(here, LOCK_EX | LOCK_NB), 0) << "the working folder was kept locked";
    ::close(here);
  }
}

// After the request, a lock is granted only inside an End_Grace.
TEST_F(Ending, OnlyAGraceTakesTheLockOnceTheEndIsRequested) {
  platform::Request_End(SIGINT);
  {
    const platform::Folder_Lock lock({}, "testing");
    EXPECT_EQ(lock.Status().Error(), EINTR);
  }
  const platform::End_Grace grace;
  const platform::Folder_Lock lock({}, "testing");
  EXPECT_TRUE(lock.Status().Ok()) << lock.Status().Reason();
}

// A worker that parks holding the folder lock lets it go, and Wait_For_Threads no longer waits
// for it.
TEST_F(Ending, ParkedWorkerLetsGoOfItsLockAndIsNotWaitedFor) {
  static std::atomic<bool> locked;
  locked = false;
  ASSERT_TRUE(platform::Start_Detached([] {
                platform::Folder_Lock lock({}, "parking");
                locked = lock.Status().Ok();
                platform::Park_This_Thread();
              }).Ok());
  platform::Wait_For_Threads();
  EXPECT_TRUE(locked.load());
  const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(here, 0);
  EXPECT_EQ(::flock(here, LOCK_EX | LOCK_NB), 0) << "the parked worker kept the folder locked";
  ::close(here);
}

using Ending_DeathTest = Ending;

// The cause is said at once; the process ends with the message, status 1, only once the worker
// that prints has ended.
TEST_F(Ending_DeathTest, ClosingWaitsForTheWorkersThenEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::atomic<bool> release{false};
        (void)platform::Start_Detached([] {
          while (!release.load()) std::this_thread::sleep_for(1ms);
          platform::Write_Error("the worker ends\n");
        });
        platform::Close_Once_Workers_End("the end\n", "the cause\n");
        if (!platform::Closing()) std::_Exit(3);
        platform::Close_Once_Workers_End("another end\n", "another cause\n");  // changes nothing
        std::this_thread::sleep_for(50ms);
        release = true;
        for (;;) std::this_thread::sleep_for(1s);
      },
      ::testing::ExitedWithCode(1), "^the cause\nthe worker ends\nthe end\n$");
}

// The end comes during the third pause of an ink refill of 1000: the two steps on the file are
// taken back, and no report is written.
TEST_F(Ending, RefillCutShortAddsNothingAndReportsNothing) {
  Write_File("consumables.txt", "1000 77");
  Write_File("registereduser.txt", "kim");
  static int pauses;
  pauses = 0;
  platform::Set_Pause([] {
    if (++pauses == 3) platform::Request_End(SIGHUP);
  });
  Consumables_ink(1000, "chief");
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(Read_File("consumables.txt").value_or("<missing>"), "1000 77");
  EXPECT_EQ(Output(), "");
}

// "full" cut short in its ink refill: the paper refill that follows adds nothing either, and
// neither writes its report.
TEST_F(Ending, FullCutShortInItsInkRefillAddsNoPaper) {
  Write_File("consumables.txt", "1000 30");
  Write_File("registereduser.txt", "kim");
  static int pauses;
  pauses = 0;
  platform::Set_Pause([] {
    if (++pauses == 2) platform::Request_End(SIGINT);
  });
  Determine_Command("full", 0);
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(Read_File("consumables.txt").value_or("<missing>"), "1000 30");
  EXPECT_EQ(Output(), "");
}

}  // namespace
