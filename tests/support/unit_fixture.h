// The fixture of every unit test: a scratch folder as the working directory, the shared state
// back at its start-up values, console output captured, words read from a string, and a fake
// clock (a tick counter the test moves, a pause that only counts, a fixed calendar time).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "support/scratch.h"

namespace testing_support {

struct Fake_Clock {
  // The tick counter reads `tick`, then moves it on by `step` (0: it stands still).
  static std::atomic<std::uint32_t> tick;
  static std::atomic<std::uint32_t> step;
  static std::atomic<int> pauses;      // pauses taken so far
  static platform::Calendar calendar;  // what the local time reads
  // How the banner's time line shows the calendar time that Install sets.
  static constexpr const char* shown = "2026-3-5day 9:7:3";
  static void Install();
  static void Remove();
};

// For death tests: runs `body` with console output going to the standard error stream. The
// captured output would vanish with the child; there it stands, in order, in front of the fatal
// message that the death test compares.
void On_Stderr(const std::function<void()>& body);

class Unit_Test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Everything written to standard output since the test began (or since Take_Output).
  std::string Output() const;
  // Returns the captured output and starts capturing afresh.
  std::string Take_Output();
  // The words that console reads will take, in place of standard input.
  void Set_Input(const std::string& text);

  Scratch_Dir scratch;

 private:
  std::FILE* input_ = nullptr;
  std::string input_text_;
};

}  // namespace testing_support
