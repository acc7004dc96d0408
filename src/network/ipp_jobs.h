// Jobs as IPP describes them: the attributes of a job of the job table, and of a job that
// Create-Job made and that still waits for its document (held until then: ipp_held_jobs.h).
#pragma once

#include <cups/ipp.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "documents/page_selection.h"
#include "network/ipp_printer.h"
#include "state/state.h"
#include "store/job_table.h"

namespace ipp {

// The URI of job `number`: the printer's URI and the number.
std::string Job_Uri(std::int64_t number);

// The number that a job URI names, or 0 when it names no job of this printer.
std::int64_t Job_Number_Of(const char* job_uri);

// Where a job that Create-Job made stands.
enum class Held_State {
  waiting,    // for its document
  admitting,  // its document has come and is being admitted
  joined,     // admitted: it is the job table's job of its number now
  cancelled,
  aborted,  // its document did not come in time, or was refused
};

// A job that Create-Job made, as IPP tells it while it waits for its document.
struct Incoming_Job {
  std::int64_t number = 0;
  std::string id;
  std::string name;
  documents::Page_Selection pages;  // the pages it prints once its document comes
  std::time_t created = 0;
  Held_State state = Held_State::waiting;
  std::time_t ended = 0;

  bool Ended() const { return state == Held_State::cancelled || state == Held_State::aborted; }
  // Its document has come (it is admitted, or being admitted).
  bool Has_Document() const {
    return state == Held_State::admitting || state == Held_State::joined;
  }
};

// The job table as it is now, read again only when the file has changed since it was last read
// (a view of many jobs then costs no parse); nothing when it cannot be read. Any thread.
std::shared_ptr<const Job_Table> Current_Job_Table();

// What the jobs of one answer are told from beside the table, looked at once for all of them:
// whether each owner still runs (one look for each owner, not for each job) and the worker slots.
class Job_Facts {
 public:
  // The state the job shows now (Shown_State).
  Job_State Shown(const Job& job);
  // The full pages the job has printed: the live count of this process's slot that prints it.
  std::int32_t Pages_Done(const Job& job, Job_State shown);

 private:
  std::vector<std::pair<platform::Process_Identity, bool>> running_;
  std::optional<Slot_Handles> slots_;
};

// The strings of a response that are not copied into it: each must stay as it is until the
// response has been written. What the job's attributes are made of (the job, its name) is the
// caller's to keep; what is made for them on the way is kept here.
struct Kept_Strings {
  std::shared_ptr<const Printer_Identity> identity = Identity();
  std::deque<std::string> made;
};

// Adds the attributes that `wanted` asks for of `job` (whose IPP name is `name`, or its text's
// when that is "") to the job group of `response`. With `kept`, the strings are not copied: the
// job, its name and `kept` outlive the response's writing (libcups would otherwise copy each
// value into its process-wide string pool, whose cost grows with the strings it holds).
void Add_Job_Attributes(ipp_t* response, const Job& job, const std::string& name,
                        const Requested& wanted);
void Add_Job_Attributes(ipp_t* response, const Job& job, const std::string& name,
                        const Requested& wanted, Job_Facts& facts, Kept_Strings* kept);
void Add_Job_Attributes(ipp_t* response, const Incoming_Job& job, const Requested& wanted);

// The IPP job state of a job of the table.
ipp_jstate_t Ipp_State_Of(Job_State state);

}  // namespace ipp
