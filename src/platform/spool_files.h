// Spool files: the documents that network clients send, each kept in a file of this process's own
// in the folder for as long as its job lives. A spool file is readable by its owner alone (the
// folder may be shared with other users, and a document is as private as a letter), and it
// leaves with its job: the network face removes it when it refuses the job, the print engine
// when the job ends however it ends, and the process when it ends.
//
// Only a name that this process created as a spool file is ever removed: a text that a user
// named at the console, or a name read from a file that others may write, is never touched.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

// Creates the spool file `name` (one name in the working folder) holding `content`, with mode
// 0600, all at once: the content goes to a temporary file that is linked into place, so nothing
// ever reads part of it. Fails with EEXIST when something stands at `name` (not even a link is
// followed), and with ECANCELED once Remove_All_Spool_Files has run.
Status Create_Spool_File(const std::string& name, std::string_view content);

// Removes the spool file `name` if this process created it and the name still leads to that
// file, and forgets it. Does nothing for any other name. Safe from any thread.
void Remove_Spool_File(const std::string& name);

// Removes every spool file of this process that is left, and creates none from now on: for the
// process's end, from any thread.
void Remove_All_Spool_Files();

}  // namespace platform
