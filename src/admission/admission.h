// The admission of a print job: the one home of its rules, for the console and for the network.
//
// Admit_Job takes a job request (the ID that asks, the text, where it comes from) and runs the
// checks in their order, each a step of its own, returning at the first refusal:
//   User_Check            the ID is registered (a welcome line for every matching entry)
//   Queue_Check           the wait queue holds at most five names
//   Calculate_Consumables lays the text out: the job's need of ink and paper
//   Compare_Consumables   shows the need; the stock covers it
//   Update_Queue          the writes that admit: the wait queue, the job table and the charge
// and then hands the job to the dispatcher, which starts it or lets it wait for a slot. What it
// comes to is the verdict: a refusal, or the job's number and charge; and, either way, the lines
// a console shows for it, in order. It reads and writes none of the console's shared records:
// the console's chain (chain.h) keeps those from what its Admission_Console is told.
//
// Runs inside the caller's hold of the state lock; the stock check, the append and the charge
// hold the folder lock together, and nothing else does. A data file that cannot be read, or a
// text that is gone by the estimate, ends the process (the lines before it shown first).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"
#include "state/refusal.h"
#include "store/job_table.h"
#include "store/stock.h"

enum class Origin { console, network };

struct Job_Request {
  std::string id;
  std::string file;  // the text: a name in the data folder
  Origin from = Origin::console;
  // The text that the request's checks opened before (the console's verdict, the network's
  // checks), when they did: the estimate must find that same file, or it counts as gone.
  std::shared_ptr<const platform::Reader> checked;
  // A network client's job: the number reserved for it before its document came (0: none), its
  // name as the client gave it, and how long the folder lock may be waited for (the client must
  // be answered in time: busy, when it does not come).
  std::int64_t reserved = 0;
  std::string name;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // A network client's job that the stock does not cover is held rather than refused: recorded
  // in the job table as held (uncharged, with no place in the wait queue) under its number, and
  // admitted by a later request for that same number once a refill covers it. A job that needs
  // more than a full stock holds (ink_limit, paper_limit) is refused all the same.
  bool hold_when_short = false;
};

// One thing a console shows of an admission, in the words of status/condition.h: a welcome
// line, the need line, a refusal's condition (its error lines and the waiting banner), or the
// printing banner of a job that starts at once.
struct Console_Line {
  enum class Kind { welcome, need, refusal, printing };
  Kind kind = Kind::welcome;
  std::string id;          // welcome, printing: the user
  std::int32_t ink = 0;    // need, printing
  std::int32_t pages = 0;  // need, printing
  char condition = 0;      // refusal: its condition code
  Stock_Pair stock;        // printing: the stock before the job's charge
  // welcome: how many lines, one for each registry entry that matches; held as one, so that a
  // registry that lists the ID a million times costs no more than one that lists it once.
  std::int64_t count = 1;
};

struct Verdict {
  Refusal refusal = Refusal::none;
  std::int64_t job = 0;   // admitted: the job's number in the job table
  bool printing = false;  // admitted: a worker took it at once and it is charged
  bool held = false;      // not refused: held for want of stock (hold_when_short), uncharged
  std::int32_t ink = 0;   // the need, once the text is laid out: the charge
  std::int32_t pages = 0;
  std::string reason;  // cannot_write: why, for a person
  std::vector<Console_Line> lines;
  // Admitted or held: the job's record as the admission wrote it into the job table, so that a
  // network client is answered without reading the table again.
  std::optional<Job> record;

  bool Admitted() const { return refusal == Refusal::none; }
};

// What a console does while its request is admitted: it shows each line as it comes, so that a
// failure that ends the process leaves the lines before it on the screen, and it keeps the
// shared records that its banners and the page workers read, as each step sets them.
class Admission_Console {
 public:
  virtual ~Admission_Console() = default;
  virtual void Show(const Console_Line& line) = 0;
  virtual void Registered(const std::string& id) = 0;
  // The wait queue's names as the capacity check read them, and as the append left them.
  virtual void Queue_Read(const std::vector<std::string>& names) = 0;
  // The need, before the stock is compared with it.
  virtual void Estimated(std::int32_t ink, std::int32_t pages, std::int64_t bytes) = 0;
};

// Admits `request`, telling `console` (when given) what it shows and sets as it goes. Nothing is
// shown on the console without one.
Verdict Admit_Job(const Job_Request& request, Admission_Console* console = nullptr);

// The admission as it goes: the request, what it has come to, and what the steps hand on.
struct Admission {
  const Job_Request& request;
  Admission_Console* console;
  Verdict verdict;
  std::vector<std::string> queue;                // the wait queue's names as read
  std::shared_ptr<const platform::Reader> text;  // the file the estimate counted
  std::int64_t length = 0;                       // the bytes it counted
  Stock_Pair stock;                              // the stock before the charge
  // The job table as the folder lock's hold read it as it began, for the admission's own
  // read-modify-write under that hold; nothing when it must be read.
  std::optional<Job_Table> table;
};

// The steps, in their order; each true when the admission goes on. For Admit_Job, and for tests.
bool User_Check(Admission& admission);
bool Queue_Check(Admission& admission);
void Calculate_Consumables(Admission& admission);
bool Compare_Consumables(Admission& admission, std::int32_t ink, std::int32_t pages);

// Inside the folder lock that Compare_Consumables takes: appends the job to the wait queue and
// the job table (in place of its held record, when it was held) and, with fewer than two
// workers running, charges `ink` and `pages`. A refusal
// (another process filled the queue since the capacity check; a data file could not be
// rewritten, `failure` says why, and every file is then as it was) or none.
Refusal Update_Queue(Admission& admission, std::int32_t ink, std::int32_t pages,
                     platform::Status& failure);
