/*
 * Replaces the console and the clock with fakes around each unit test. The fakes are free
 * functions hooked into the platform layer, so what they record lives in static state, which SetUp
 * resets before a test. A lock guards the captured text, and TearDown waits for worker threads
 * before it takes the fakes away.
 */
#include "support/unit_fixture.h"

#include <mutex>

#include "console/request_loop.h"
#include "journal/events.h"
#include "platform/console_io.h"
#include "platform/threads.h"
#include "state/state.h"

namespace testing_support {
namespace {

std::mutex captured_lock;
std::string captured;

void Capture(std::string_view text) {
  std::lock_guard<std::mutex> hold(captured_lock);
  captured.append(text);
}

// fetch_add returns the value before the addition: with tick 100 and step 5, calls read 100, then
// 105. Being one atomic operation, it gives threads that read at once separate steps.
std::uint32_t Fake_Tick() { return Fake_Clock::tick.fetch_add(Fake_Clock::step.load()); }
void Fake_Pause() { ++Fake_Clock::pauses; }
platform::Calendar Fake_Time() { return Fake_Clock::calendar; }

void Output_To_Stderr(std::string_view text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}


}  // namespace

std::atomic<std::uint32_t> Fake_Clock::tick{0};
std::atomic<std::uint32_t> Fake_Clock::step{0};
std::atomic<int> Fake_Clock::pauses{0};
platform::Calendar Fake_Clock::calendar{2026, 3, 5, 9, 7, 3};

void Fake_Clock::Install() {
  tick = 0;
  step = 0;
  pauses = 0;
  calendar = platform::Calendar{2026, 3, 5, 9, 7, 3};
  platform::Set_Tick_Source(Fake_Tick);
  platform::Set_Pause(Fake_Pause);
  platform::Set_Local_Time(Fake_Time);
}

void Fake_Clock::Remove() {
  platform::Set_Tick_Source(nullptr);
  platform::Set_Pause(nullptr);
  platform::Set_Local_Time(nullptr);
}

void On_Stderr(const std::function<void()>& body) {
  platform::Set_Output_Sink(Output_To_Stderr);
  body();
}

void Unit_Test::SetUp() {
  Reset_Shared_State();
  Forget_Events();
  admin_prefix = default_admin_prefix;
  Fake_Clock::Install();
  {
    std::lock_guard<std::mutex> hold(captured_lock);
    captured.clear();
  }
  platform::Set_Output_Sink(Capture);
}

void Unit_Test::TearDown() {
  // Workers a test started must be gone before the scratch folder and the fakes go.
  platform::Wait_For_Threads();
  // The hooks are cleared before the stream is closed, so the platform is not left holding a
  // closed one.
  platform::Set_Output_Sink(nullptr);
  platform::Set_Input(nullptr);
  if (input_) std::fclose(input_);
  input_ = nullptr;
  Fake_Clock::Remove();
  platform::Set_Thread_Start_Failure(false);
  Reset_Shared_State();
}

std::string Unit_Test::Output() const {
  std::lock_guard<std::mutex> hold(captured_lock);
  return captured;
}

std::string Unit_Test::Take_Output() {
  std::lock_guard<std::mutex> hold(captured_lock);
  std::string out;
  out.swap(captured);
  return out;
}

void Unit_Test::Set_Input(const std::string& text) {
  // A stream from fmemopen reads straight from input_text_, so the old one is closed before that
  // string changes, and the string is a member so that it outlives the new one.
  if (input_) std::fclose(input_);
  input_text_ = text.empty() ? std::string(" ") : text;  // fmemopen wants a non-empty buffer
  input_ = ::fmemopen(input_text_.data(), input_text_.size(), "r");
  platform::Set_Input(input_);
}

}  // namespace testing_support
