// Time as the program sees it: a wrapping millisecond tick counter, a one-second pause and the
// local calendar time. Everything that waits or shows the time goes through here, so tests can
// swap in a fake clock and a counting pause and never sleep.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>

namespace platform {

struct Calendar {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;   // 0 to 23
  int minute = 0;
  int second = 0;
  int utc_offset_minutes = 0;  // local time minus UTC, e.g. 60 for UTC+01:00
};

// Milliseconds since an arbitrary start, as an unsigned 32-bit count that wraps.
std::uint32_t Tick_Count();
// Milliseconds of the machine's monotonic clock, never replaced by a test's: for how often
// bookkeeping is written, which no behaviour depends on.
std::int64_t Steady_Milliseconds();
// Waits 1000 ms, or less when the process is asked to end (platform/ending.h) meanwhile. False
// when the end cut it short (or had come before), so that the caller stops there.
bool Pause_1000ms();
// The local calendar time now.
Calendar Local_Time();
// The time now as seconds since 1970-01-01 UTC, for the times that IPP and the status page show.
std::time_t Wall_Seconds();
// The monotonic clock now, for deadlines and for how long the program has run.
std::chrono::steady_clock::time_point Steady_Now();
// Waits `length` without regard to an end; for short waits between looks at something that has
// no event to await.
void Sleep_For(std::chrono::milliseconds length);

// A timed wait that another thread may cut short, for a thread that waits on the clock but must
// also answer a request at once (a page worker's pacing, which a stop ends).
class Wakeup {
 public:
  // Waits `length`, or less once Wake() is called; a Wake() that came since the last Doze ends
  // this one at once. With a test's doze in place (Set_Doze), that one stands in for the wait.
  void Doze(std::chrono::milliseconds length);
  // Ends the Doze under way, or the next one.
  void Wake();

 private:
  std::mutex lock_;
  std::condition_variable rung_;
  bool woken_ = false;
};

using Tick_Fn = std::uint32_t (*)();
using Pause_Fn = void (*)();
using Time_Fn = Calendar (*)();
using Wall_Fn = std::time_t (*)();
using Steady_Fn = std::chrono::steady_clock::time_point (*)();
using Sleep_Fn = void (*)(std::chrono::milliseconds);
using Doze_Fn = void (*)(std::chrono::milliseconds);

// Replaces one part of the clock; nullptr puts the real one back. Safe to call while workers run.
void Set_Tick_Source(Tick_Fn fn);
void Set_Pause(Pause_Fn fn);
void Set_Local_Time(Time_Fn fn);
void Set_Wall_Seconds(Wall_Fn fn);
void Set_Steady_Source(Steady_Fn fn);
void Set_Sleep(Sleep_Fn fn);
void Set_Doze(Doze_Fn fn);

}  // namespace platform
