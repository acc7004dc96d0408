// The clock a test puts in place governs every wait: a hold of the state with a deadline tries
// again after pauses of the seam and gives up by its clock, never by the machine's.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "state/state.h"
#include "support/unit_fixture.h"

using namespace testing_support;

namespace {

// A monotonic clock that moves only when something sleeps: each sleep moves it on by its length.
std::atomic<std::int64_t> fake_ms{0};
std::atomic<int> sleeps{0};
std::chrono::steady_clock::time_point Fake_Steady() {
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(fake_ms.load()));
}
void Fake_Sleep(std::chrono::milliseconds length) {
  ++sleeps;
  fake_ms += length.count();
}

class Clock_Seam : public Unit_Test {
 protected:
  void SetUp() override {
    Unit_Test::SetUp();
    fake_ms = 1'000'000;
    sleeps = 0;
    platform::Set_Steady_Source(Fake_Steady);
    platform::Set_Sleep(Fake_Sleep);
  }
  void TearDown() override {
    platform::Set_Steady_Source(nullptr);
    platform::Set_Sleep(nullptr);
    Unit_Test::TearDown();
  }
};

TEST_F(Clock_Seam, HoldWithADeadlineGivesUpByTheInjectedClock) {
  std::lock_guard<std::mutex> busy(state_lock);  // another request holds the state throughout
  bool held = true;
  std::thread waiter([&] {
    const State_Hold hold(platform::Steady_Now() + std::chrono::milliseconds(5));
    held = hold.Held();
  });
  waiter.join();
  EXPECT_FALSE(held);
  // One try a millisecond apart on the fake clock: five pauses reach the deadline.
  EXPECT_EQ(sleeps.load(), 5);
}

}  // namespace
