// The printer's IPP operations: what it answers to the body of one POST on /ipp/print.
//
// Every request is read by libcups and checked first (version, request id, the charset and the
// natural language as its first two attributes, its target); then the operation is answered.
// Looking (the printer's and the jobs' attributes) reads the data files and the job table
// without any lock, on the server's thread. What changes the folder (an admission, a cancel) may
// wait for the state lock, so it is handed back as work for another thread, which gives the
// answer when it has run.
//
// Jobs sent over IPP are jobs of the job table, admitted by the same chain as a typed request;
// requesting-user-name is the ID that asks, as typed at the console (identification, not proof).
// A job made by Create-Job is held here until its document comes, and joins the table then.
#pragma once

#include <functional>
#include <string>

namespace ipp {

// How one request is answered: the response's bytes now, or work to run off the server's thread
// that gives them (and the answer when that work cannot be run: the printer is stopping).
struct Step {
  std::string answer;
  std::function<std::string()> later;
  std::string refused;
};

Step Take_Request(std::string body);

}  // namespace ipp
