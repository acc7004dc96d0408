// The IPP desk: one thread of the network face's own that runs what the server's thread must not
// (admissions and cancels, which wait for the state lock while a console holds it, and a cancel
// for the owner of a job in another process). Work is run in the order it was handed over.
#pragma once

#include <functional>

namespace ipp {

// Starts the thread. Nothing happens when it runs already.
void Start_Desk();

// Runs `work` on the desk's thread; `refused` instead, on the caller's thread, when the desk is
// not running or is stopping.
void Hand_To_Desk(std::function<void()> work, std::function<void()> refused);

// True once Stop_Desk has stopped the desk (until it is started again): the printer is stopping
// and takes no more jobs.
bool Desk_Stopped();

// Lets the work that runs now end, gives the work still waiting its `refused` and ends the
// thread. Nothing happens when it is not running.
void Stop_Desk();

}  // namespace ipp
