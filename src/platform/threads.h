// Detached worker threads, counted so that the program can wait for the last one before it
// exits.
#pragma once

#include <functional>

#include "platform/status.h"

namespace platform {

// Starts `body` on a detached thread of its own; a failure says why the system gave no thread.
Status Start_Detached(std::function<void()> body);

// Lets the other threads run: for a wait that polls without sleeping.
void Yield();

// Waits until every thread started by Start_Detached has returned from its body (or stopped
// counting).
void Wait_For_Threads();

// For a thread started by Start_Detached that will never return (it parks while the process
// ends): from now on Wait_For_Threads does not wait for it. Nothing for any other thread.
void Stop_Counting_This_Thread();

// Part of the seam that a caller may set, as the system itself may: while set, Start_Detached
// fails as a system that has no thread to give does.
void Set_Thread_Start_Failure(bool fail);

}  // namespace platform
