// The process as a whole: what is set once at start, before anything else runs.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A process as another can recognise it later: its id and its start time (in clock ticks since
// the machine started), so that an id the system has given to a new process since is not taken
// for the old one.
struct Process_Identity {
  std::int64_t pid = 0;
  std::uint64_t start = 0;
  bool operator==(const Process_Identity&) const = default;
};

// This process.
Process_Identity This_Process();
// This process's id alone, for the names of its own files.
std::int64_t Process_Id();

// True while the process `identity` names runs (a zombie has ended). A process of another user
// counts too: its start time is readable by anyone.
bool Is_Running(const Process_Identity& identity);

// Opens /dev/null on every standard descriptor (0, 1, 2) that is closed, so that no file the
// program opens later lands on one of them and receives the console's output; ignores the
// signals of a broken pipe and of a file-size limit, so that both are write errors with a message
// rather than a silent end.
void Prepare_Process();

// The signals that end the console in order (SIGINT, SIGTERM, SIGHUP) are held back from now
// on, in this thread and every thread it starts later, so that Wait_For_End_Signal receives them.
// Call it before any other thread is started.
void Hold_End_Signals();
// Waits until one of the held signals comes, and returns its number.
int Wait_For_End_Signal();

// This machine's host name, or "" when it has none.
std::string Host_Name();

// The absolute path of the working folder, or "" when it cannot be told (it was removed, or a
// folder above it cannot be read).
std::string Working_Folder();

}  // namespace platform
