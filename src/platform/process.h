// The process as a whole: what is set once at start, before anything else runs.
#pragma once

#include <string>

namespace platform {

// Opens /dev/null on every standard descriptor (0, 1, 2) that is closed, so that no file the
// program opens later lands on one of them and receives the console's output; ignores the
// signals of a broken pipe and of a file-size limit, so that both are write errors with a message
// rather than a silent end; and has large blocks of memory given back to the system when they are
// freed, so that the idle program returns to its idle size after a large operation.
void Prepare_Process();

// This machine's host name, or "" when it has none.
std::string Host_Name();

// The absolute path of the working folder, or "" when it cannot be told (it was removed, or a
// folder above it cannot be read).
std::string Working_Folder();

}  // namespace platform
