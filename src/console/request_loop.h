// The console dialogue: one request after another, each an ID and a second word typed at two
// prompts (and, for four administrator commands, a third answer), classified and routed to the
// operation that serves it.
//
// The console thread holds the state lock while it handles "stop" and from the moment the
// request verdict is known until the routing returns; never while it prompts or reads.
#pragma once

#include <cstdint>
#include <string>

// The administrator commands, in table order; a command's index is its place here.
inline constexpr const char* admin_command[6] = {"ink", "paper",  "full",
                                                 "add", "delete", "current"};

// One request, from the ID prompt to the end of its routing. Returns false when the input ended
// before the request was complete, or a prompt could not be written; such a request is dropped
// unhandled.
bool user_or_admin();

// The request verdict: for a user's ID 'T' when the named file opens for reading and writing and
// a job could print it into its result file in this folder, else 'F' (a name with a '/', and a
// result file that could never be written, are refused like a missing file: a terminal is told
// why, and `cd.refusal` names the reason); for an administrator ID 'T' when the word selects a
// command (whose extra prompt it then writes and reads), else 'P'. Also 'P' for a refill answer
// that is not a whole number.
char correct_command(const std::string& id, const std::string& word);

// The state display before a request is served: the file error for a verdict other than 'T';
// otherwise the waiting banner with no worker running, the printing banner with one, nothing
// with two.
void Condition_out(char verdict);

// Runs the administrator command that `word` selects, with the refill amount `amount`.
void Determine_Command(const std::string& word, std::int32_t amount);
