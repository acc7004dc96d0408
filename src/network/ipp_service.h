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
// A job made by Create-Job is held (ipp_held_jobs.h) until its document comes, and joins the
// table then.
//
// Each operation is one row of a table (its code, its target, whether it takes a document and
// whether its work goes to the desk) and one handler: the table drives the lookup, the checks
// every request gets, and operations-supported.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

struct Spooled_Document;
struct Read_Message_Result;
class Inflater;

// One request read as it arrives: its attributes are held (they are bounded), and the document
// that follows them in a Print-Job or Send-Document goes to a spool file piece by piece, so that
// a large document is never held in memory.
class Incoming_Request {
 public:
  // `addressed_job`: the job whose own path the request was posted to, or 0 for the printer's.
  explicit Incoming_Request(std::int64_t addressed_job = 0);
  ~Incoming_Request();
  Incoming_Request(const Incoming_Request&) = delete;
  Incoming_Request& operator=(const Incoming_Request&) = delete;

  // Takes the next bytes of the body. An answer (the response's bytes) when the request is
  // answered before its end: attributes too large or malformed, a document larger than the
  // printer takes, or one that cannot be spooled.
  std::optional<std::string> Take(std::string_view bytes);
  // The body has come whole: how it is answered.
  Step Finish();

 private:
  std::optional<std::string> Read_Attributes();
  std::optional<std::string> Take_Document(std::string_view bytes);

  std::string attributes_;  // the body up to the document, or all of it while unread
  bool read_ = false;       // the attributes have been read
  // What was read of them, kept for the answer so that they are read once only.
  std::unique_ptr<Read_Message_Result> read_message_;
  bool streams_ = false;  // the operation takes a document, which is spooled
  std::int64_t addressed_job_ = 0;
  std::unique_ptr<Inflater> inflater_;  // for a compressed document, which is spooled inflated
  std::shared_ptr<Spooled_Document> document_;
};

// A whole body at once.
Step Take_Request(std::string body);

// The operations the printer performs, in the order operations-supported lists them.
const std::vector<int>& Operations_Supported();

}  // namespace ipp
