// The network clients' jobs that wait for a refill: jobs that the stock did not cover when their
// document came, which were accepted and recorded in the job table as held (uncharged, with no
// place in the wait queue), as a real printer holds a job until its paper is loaded. A spooler
// then sees its job wait, and sends it no second time.
//
// This process admits its own held jobs, oldest first, each through the one admission, once the
// stock changes (a refill at this console, or by another process sharing the folder): the desk's
// thread looks at the data files' versions on a short timer, and tries again only when one of
// them changed. A job charged then prints as any other; one that another refusal meets by then
// (its user was deleted, its text is gone) ends unprinted, with the reason in the job log; one
// that was cancelled (by another process too) is dropped with its document.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ipp {

// How often the desk looks whether a held job may be tried again.
inline constexpr std::chrono::milliseconds held_retry_period{200};

struct Held_For_Stock {
  std::int64_t number = 0;  // in the job table, where it is held
  std::string id;           // who asked
  std::string file;         // its text: a spool file of this process
  std::string name;         // its IPP name
};

// Keeps `job`, just held by its admission, for the tries to come.
void Wait_For_Stock(Held_For_Stock job);

// How many jobs of this process are held for stock.
std::size_t Jobs_Waiting_For_Stock();

// Tries the held jobs again, oldest first, when a data file changed since the last try (or the
// last try could not be made: the printer was busy, the queue full). On the desk's thread.
void Retry_Jobs_Waiting_For_Stock();

// Ends every held job of this process as cancelled, for want of the stock it waits for, and
// removes its document: the printer stops, and nobody will admit them any more.
void End_Jobs_Waiting_For_Stock();

}  // namespace ipp
