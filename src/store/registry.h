// The administrator's registry edits. Both compare every entry of "registereduser.txt" with the
// name by exact, case-sensitive equality and end with the admin result report. Console thread,
// inside the state lock. `asked_by` is the administrator ID that asked, for the event.
#pragma once

#include <string>

// Registers `name` unless it is there already: one 'S' report for every occurrence found, or the
// name appended as a line feed and the name, then a 'g' report.
void Add_User(const std::string& name, const std::string& asked_by);

// Removes every occurrence of `name`: the registry is rewritten with the names kept, in their
// order, and a 'G' report follows; a name that is not there gives a 'D' report and leaves the
// file untouched.
void Delete_User(const std::string& name, const std::string& asked_by);
