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

#include <chrono>
#include <functional>
#include <string>

namespace ipp {

// How one request is answered: the response's bytes now, or work to run off the server's thread
// that gives them. The work is given until when it may wait for the locks (busy, when they do
// not come by then). When it is not run at all, `dropped` runs first, and the answer is
// `refused` (the printer is stopping) or `busy` (too much waits already, or its time ran out
// while it waited: server-error-busy for a job, server-error-temporary-error for a cancel).
struct Step {
  std::string answer;
  std::function<std::string(std::chrono::steady_clock::time_point)> later;
  std::string refused;
  std::string busy;
  std::function<void()> dropped;
};

Step Take_Request(std::string body);

}  // namespace ipp
