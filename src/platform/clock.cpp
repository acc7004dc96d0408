/*
 * Serves the time and the waits of the program through replaceable function pointers, one for each
 * kind. A reading or waiting function loads its pointer, calls the replacement it finds, and uses
 * the real clock when there is none; Steady_Milliseconds alone has no replacement. The setters
 * store with release and the readers load with acquire, so a source can change while other threads
 * use it. Wakeup adds a wait that another thread can end, by a flag kept under its lock.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/ending.h"

namespace platform {
namespace {

std::uint32_t Real_Tick() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // The cast keeps the low 32 bits: 4294967301 ms gives 5. An unsigned difference of two ticks
  // stays right across one wrap.
  return static_cast<std::uint32_t>(ms.count());  // modulo 2^32, as the counter wraps
}

Calendar Real_Local_Time() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  // tm_year counts from 1900 and tm_mon from 0, while tm_gmtoff is in seconds: 3600 becomes 60,
  // and -12600 becomes -210.
  return Calendar{parts.tm_year + 1900,
                  parts.tm_mon + 1,
                  parts.tm_mday,
                  parts.tm_hour,
                  parts.tm_min,
                  parts.tm_sec,
                  static_cast<int>(parts.tm_gmtoff / 60)};
}

std::atomic<Tick_Fn> tick_source{nullptr};
std::atomic<Pause_Fn> pause_source{nullptr};
std::atomic<Time_Fn> time_source{nullptr};
std::atomic<Wall_Fn> wall_source{nullptr};
std::atomic<Steady_Fn> steady_source{nullptr};
std::atomic<Sleep_Fn> sleep_source{nullptr};
std::atomic<Doze_Fn> doze_source{nullptr};

}  // namespace

std::int64_t Steady_Milliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::uint32_t Tick_Count() {
  // Loaded once into a local, so that a reset to nullptr between the test and the call cannot lead
  // to a null call.
  Tick_Fn fn = tick_source.load(std::memory_order_acquire);
  return fn ? fn() : Real_Tick();
}

bool Pause_1000ms() {
  Pause_Fn fn = pause_source.load(std::memory_order_acquire);
  if (!fn) return Wait_Unless_Ended(std::chrono::milliseconds(1000));
  fn();  // a test's pause, which does not wait
  return End_Signal() == 0;
}

Calendar Local_Time() {
  Time_Fn fn = time_source.load(std::memory_order_acquire);
  return fn ? fn() : Real_Local_Time();
}

std::time_t Wall_Seconds() {
  Wall_Fn fn = wall_source.load(std::memory_order_acquire);
  return fn ? fn() : std::time(nullptr);
}

std::chrono::steady_clock::time_point Steady_Now() {
  Steady_Fn fn = steady_source.load(std::memory_order_acquire);
  return fn ? fn() : std::chrono::steady_clock::now();
}

void Sleep_For(std::chrono::milliseconds length) {
  Sleep_Fn fn = sleep_source.load(std::memory_order_acquire);
  if (fn) {
    fn(length);
  } else {
    std::this_thread::sleep_for(length);
  }
}

void Wakeup::Doze(std::chrono::milliseconds length) {
  std::unique_lock<std::mutex> hold(lock_);
  if (Doze_Fn fn = doze_source.load(std::memory_order_acquire)) {
    if (!woken_) {
      // The lock is let go during the replacement, so that it, or another thread meanwhile, can
      // call Wake() without a deadlock.
      hold.unlock();
      fn(length);  // a test's doze, which does not wait
      hold.lock();
    }
  } else {
    // The predicate returns at once for an earlier wake and keeps a spurious wakeup from ending
    // the wait.
    rung_.wait_for(hold, length, [this] { return woken_; });
  }
  // Uses up the wake, so several Wake() calls before one Doze end only that one.
  woken_ = false;
}

void Wakeup::Wake() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    woken_ = true;
  }
  rung_.notify_all();
}

void Set_Tick_Source(Tick_Fn fn) { tick_source.store(fn, std::memory_order_release); }
void Set_Pause(Pause_Fn fn) { pause_source.store(fn, std::memory_order_release); }
void Set_Local_Time(Time_Fn fn) { time_source.store(fn, std::memory_order_release); }
void Set_Wall_Seconds(Wall_Fn fn) { wall_source.store(fn, std::memory_order_release); }
void Set_Steady_Source(Steady_Fn fn) { steady_source.store(fn, std::memory_order_release); }
void Set_Sleep(Sleep_Fn fn) { sleep_source.store(fn, std::memory_order_release); }
void Set_Doze(Doze_Fn fn) { doze_source.store(fn, std::memory_order_release); }

}  // namespace platform
