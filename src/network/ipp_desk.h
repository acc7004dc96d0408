// The IPP desk: one thread of the network face's own that runs what the server's thread must not
// (admissions and cancels, which wait for the state lock while a console holds it, and a cancel
// for the owner of a job in another process), and the tries of the jobs held for a refill
// (ipp_stock_wait.h). Work is run in the order it was handed over.
//
// Its queue is bounded, and every piece of work has a deadline (its client's request must be
// answered in time): work that finds the queue full, or that is still waiting at its deadline, is
// given its `busy` answer instead of being run, so that a folder lock held elsewhere never piles
// up requests, or their documents in memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace ipp {

// The work that may wait at once, beside the one that runs.
inline constexpr std::size_t max_desk_queue = 8;

// Starts the thread. Nothing happens when it runs already.
void Start_Desk();

// Runs `work` on the desk's thread; `refused` instead, on the caller's thread, when the desk is
// not running or is stopping; `busy` instead when the queue is full (on the caller's thread) or
// `deadline` has passed before the work's turn came (on the desk's).
void Hand_To_Desk(std::function<void()> work, std::function<void()> refused,
                  std::function<void()> busy, std::chrono::steady_clock::time_point deadline);

// True once Stop_Desk has stopped the desk (until it is started again): the printer is stopping
// and takes no more jobs.
bool Desk_Stopped();

// Lets the work that runs now end, gives the work still waiting its `refused`, ends the thread
// and ends the jobs held for a refill (ipp_stock_wait.h). Nothing happens when it is not running.
void Stop_Desk();

}  // namespace ipp
