// The process as a whole: what is set once at start, before anything else runs.
#pragma once

namespace platform {

// Opens /dev/null on every standard descriptor (0, 1, 2) that is closed, so that no file the
// program opens later lands on one of them and receives the console's output; ignores the
// signals of a broken pipe and of a file-size limit, so that both are write errors with a message
// rather than a silent end; and has large blocks of memory given back to the system when they are
// freed, so that the idle program returns to its idle size after a large operation.
void Prepare_Process();

// From now on a hangup signal (SIGHUP) no longer ends the process: it is only noted, for the
// job log to be opened again by its name at the next event (as after a rotation). Interrupted
// system calls are restarted.
void Note_Hangups();
// True once for every hangup (or several that came together) noted since the last call.
bool Hangup_Noted();

}  // namespace platform
