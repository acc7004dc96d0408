/*
 * Tells jobs in IPP's terms: their URIs and numbers, their states, and the attributes of a
 * response's job group. A job of the table goes through Job_Facts first, which settles the state
 * to show by whether the job's owner still runs; the reason, message, page count and end time then
 * follow that state, not the table's. A job made by Create-Job is told from its own held state
 * instead. A caller that answers with many jobs hands one Job_Facts to each call, so that an owner
 * or the worker slots are looked at once for the whole answer.
 */
#include "network/ipp_jobs.h"

#include <cups/http.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "network/file_cache.h"
#include "network/ipp_adder.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/iso8601.h"
#include "state/limits.h"
#include "state/state.h"
#include "views/status.h"

namespace ipp {
namespace {

// `state` is the state to show, which can be `lost` while the table still has the job as printing,
// so it is passed beside the job. A requested cancel changes the reason alone: until the state
// itself changes, the job is still told as waiting or printing.
const char* Reason_Of(const Job& job, Job_State state) {
  switch (state) {
    case Job_State::waiting:
      return job.cancel_requested ? "processing-to-stop-point" : "job-queued";
    case Job_State::printing:
      return job.cancel_requested ? "processing-to-stop-point" : "job-printing";
    // It waits for a refill: the printer's media-needed or marker-supply-empty says which.
    case Job_State::held: return "resources-are-not-ready";
    case Job_State::done: return "job-completed-successfully";
    case Job_State::cancelled: return "job-canceled-by-user";
    case Job_State::stopped:
    case Job_State::unprinted:
    case Job_State::lost: return "aborted-by-system";
  }
  return "none";
}

const char* Message_Of(const Job& job, Job_State state) {
  switch (state) {
    case Job_State::held: return job.waiting_for == "ink" ? "waiting for ink" : "waiting for paper";
    case Job_State::waiting: return "waiting";
    case Job_State::printing: return "printing";
    case Job_State::done: return "printed";
    case Job_State::cancelled: return "cancelled";
    case Job_State::stopped: return "stopped at the console";
    case Job_State::unprinted: return "its result file could not be written";
    case Job_State::lost: return "the program that printed it has ended";
  }
  return "";
}

// `identity` is the printer's as this request reached it; `made`, when given, keeps the strings
// made here for a response that does not copy them.
void Add_Common(Adder& add, const Printer_Identity& identity, std::int64_t number,
                const std::string& id, const std::string& name, std::deque<std::string>* made) {
  add.Integer("job-id", IPP_TAG_INTEGER, number);
  if (add.Wants("job-uri")) {
    std::string uri = identity.printer_uri + "/" + std::to_string(number);
    // A deque does not move its elements when it grows at the end, so the text a response points
    // at stays in place while later jobs add theirs. Without `made` the local string is enough, as
    // the adder then copies it.
    add.String("job-uri", IPP_TAG_URI, made ? made->emplace_back(std::move(uri)) : uri);
  }
  add.String("job-printer-uri", IPP_TAG_URI, identity.printer_uri);
  add.String("job-more-info", IPP_TAG_URI, identity.page_url);
  add.String("job-name", IPP_TAG_NAME, name);
  add.String("job-originating-user-name", IPP_TAG_NAME, id);
  add.Integer("number-of-documents", IPP_TAG_INTEGER, 1);
  add.Integer("job-printer-up-time", IPP_TAG_INTEGER, platform::Wall_Seconds());
}

}  // namespace

std::string Job_Uri(std::int64_t number) {
  return Identity()->printer_uri + "/" + std::to_string(number);
}

// The path alone decides: "/ipp/print/17" gives 17, while "/ipp/print/", "/ipp/print/1x" and
// "/printers/17" give 0. Scheme, host and port are split off but not compared, so a job asked for
// under another host name has the same number.
std::int64_t Job_Number_Of(const char* job_uri) {
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, job_uri, scheme, sizeof scheme, user, sizeof user, host,
                      sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    return 0;
  }
  constexpr std::string_view prefix = "/ipp/print/";
  const std::string_view path = resource;
  if (!path.starts_with(prefix)) return 0;
  const std::string_view digits = path.substr(prefix.size());
  // Ten digits are the length of 2147483647, the largest IPP integer. The bound also keeps the sum
  // below from overflowing: 9999999999 fits in 64 bits and is then turned down by the last check.
  if (digits.empty() || digits.size() > 10) return 0;
  std::int64_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number <= 2147483647 ? number : 0;
}

// Several states of the table share one IPP state, so a client tells them apart by the reasons and
// the message: `held` is pending like `waiting`, and `stopped`, `unprinted` and `lost` are all
// aborted.
ipp_jstate_t Ipp_State_Of(Job_State state) {
  switch (state) {
    case Job_State::waiting:
    case Job_State::held: return IPP_JSTATE_PENDING;
    case Job_State::printing: return IPP_JSTATE_PROCESSING;
    case Job_State::done: return IPP_JSTATE_COMPLETED;
    case Job_State::cancelled: return IPP_JSTATE_CANCELED;
    case Job_State::stopped:
    case Job_State::unprinted:
    case Job_State::lost: return IPP_JSTATE_ABORTED;
  }
  return IPP_JSTATE_ABORTED;
}

// The cache is shared by all callers for the life of the process. When it gives nothing, the table
// is read once more directly, and that result goes to the caller without being kept; a second
// failure gives null, which callers must expect.
std::shared_ptr<const Job_Table> Current_Job_Table() {
  static File_Cache<std::shared_ptr<const Job_Table>> kept(files::job_table);
  const auto read = []() -> std::shared_ptr<const Job_Table> {
    auto table = std::make_shared<Job_Table>();
    if (!Read_Job_Table(*table).Ok()) return nullptr;
    return table;
  };
  // A read that failed is never taken as the table's version: it is tried again.
  if (std::shared_ptr<const Job_Table> table = kept.Get(read)) return table;
  return read();
}

// A finished state stands whatever became of the owner. For an unfinished one the owner's process
// is looked up once and the answer kept in `running_`, so that two jobs of one owner cannot be
// told differently within an answer.
Job_State Job_Facts::Shown(const Job& job) {
  if (!Is_Unfinished(job.state)) return job.state;
  for (const auto& [owner, running] : running_) {
    if (owner == job.owner) return running ? job.state : Job_State::lost;
  }
  const bool running = platform::Is_Running(job.owner);
  running_.emplace_back(job.owner, running);
  return running ? job.state : Job_State::lost;
}

// Takes the shown state, so a job told as `lost` gets the count recorded in the table and no slot
// is searched. The slots are copied at the first unfinished job and reused for the rest. A job
// that no slot of this process holds also falls back to the recorded count.
std::int32_t Job_Facts::Pages_Done(const Job& job, Job_State shown) {
  if (!Is_Unfinished(shown)) return job.pages_done;
  if (!slots_) slots_ = Copy_Slots();
  for (const std::shared_ptr<Worker_Control>& slot : *slots_) {
    if (!slot || slot->number != job.number) continue;
    const Slot_View view = View_Of(*slot);
    // The `::` is needed: without it the name would find this member instead of the free function.
    return ::Pages_Done(job, &view);
  }
  return job.pages_done;
}

void Add_Job_Attributes(ipp_t* response, const Job& job, const std::string& name,
                        const Requested& wanted) {
  Job_Facts facts;
  Add_Job_Attributes(response, job, name, wanted, facts, nullptr);
}

void Add_Job_Attributes(ipp_t* response, const Job& job, const std::string& name,
                        const Requested& wanted, Job_Facts& facts, Kept_Strings* kept) {
  Adder add(response, IPP_TAG_JOB, wanted, kept != nullptr);
  const Job_State state = facts.Shown(job);
  const std::int32_t pages_done = facts.Pages_Done(job, state);
  // Uncopied strings point into the identity, so it must be the one `kept` holds until the
  // response is written. Without `kept` the strings are copied, and this local reference lasts
  // long enough.
  const std::shared_ptr<const Printer_Identity> identity = kept ? kept->identity : Identity();
  Add_Common(add, *identity, job.number, job.id, name.empty() ? job.file : name,
             kept ? &kept->made : nullptr);
  add.Integer("job-state", IPP_TAG_ENUM, Ipp_State_Of(state));
  add.String("job-state-reasons", IPP_TAG_KEYWORD, Reason_Of(job, state));
  add.String("job-state-message", IPP_TAG_TEXT, Message_Of(job, state));
  // Each time is read from the table's text only when one of its two forms is asked for.
  const auto asked = [&](const char* seconds, const char* date) {
    return add.Wants(seconds) || add.Wants(date);
  };
  std::optional<std::time_t> created;
  std::optional<std::time_t> started;
  std::optional<std::time_t> ended;
  if (asked("time-at-creation", "date-time-at-creation")) {
    created = platform::Iso8601_Seconds(job.admitted);
  }
  // When it began to print: not yet for a job that waits (nor for one of a table written before
  // the start was recorded).
  if (!job.started.empty() && asked("time-at-processing", "date-time-at-processing")) {
    started = platform::Iso8601_Seconds(job.started);
  }
  // Goes by the shown state, so an unfinished job gets no end time even when a client asks for
  // one.
  if (!Is_Unfinished(state) && asked("time-at-completed", "date-time-at-completed")) {
    ended = platform::Iso8601_Seconds(job.ended);
  }
  // An empty `created` becomes 0 here, while the other times and dates pass their empty optional
  // on to the adder.
  add.Time("time-at-creation", created.value_or(0));
  add.Time("time-at-processing", started);
  add.Time("time-at-completed", ended);
  add.Date("date-time-at-creation", created);
  add.Date("date-time-at-processing", started);
  add.Date("date-time-at-completed", ended);
  // The job template has one-sided sheets and a number-up of 1, so a page is both an impression
  // and a sheet: 12 pages are told as 12 of each.
  add.Integer("job-impressions", IPP_TAG_INTEGER, job.pages);
  add.Integer("job-media-sheets", IPP_TAG_INTEGER, job.pages);
  add.Integer("job-impressions-completed", IPP_TAG_INTEGER, pages_done);
  add.Integer("job-media-sheets-completed", IPP_TAG_INTEGER, pages_done);
  // The size its admission counted and recorded: the name in the table is never looked up, as
  // anyone who may write the table could name any file there and learn whether it exists.
  add.Integer("job-k-octets", IPP_TAG_INTEGER, job.size / 1024 + (job.size % 1024 != 0 ? 1 : 0));
}

void Add_Job_Attributes(ipp_t* response, const Incoming_Job& job, const Requested& wanted) {
  Adder add(response, IPP_TAG_JOB, wanted);
  Add_Common(add, *Identity(), job.number, job.id, job.name, nullptr);
  // These values serve the three states that have not ended: `waiting`, `admitting` and `joined`.
  // The branches below replace all three together, so that state, reason and message agree.
  ipp_jstate_t state = IPP_JSTATE_PENDING;
  const char* reason = "job-incoming";
  const char* message = "waiting for its document";
  if (job.state == Held_State::cancelled) {
    state = IPP_JSTATE_CANCELED;
    reason = "job-canceled-by-user";
    message = "cancelled";
  } else if (job.state == Held_State::aborted) {
    state = IPP_JSTATE_ABORTED;
    reason = "aborted-by-system";
    message = "its document did not come in time, or was refused";
  }
  // `ended` is 0 by default, which would be told as a time in 1970, so it is passed on just for a
  // job that was cancelled or aborted.
  const bool ended = job.Ended();
  add.Integer("job-state", IPP_TAG_ENUM, state);
  add.String("job-state-reasons", IPP_TAG_KEYWORD, reason);
  add.String("job-state-message", IPP_TAG_TEXT, message);
  add.Time("time-at-creation", job.created);
  add.Time("time-at-processing", std::nullopt);
  add.Time("time-at-completed", ended ? std::optional<std::time_t>(job.ended) : std::nullopt);
  add.Date("date-time-at-creation", job.created);
  add.Date("date-time-at-processing", std::nullopt);
  add.Date("date-time-at-completed", ended ? std::optional<std::time_t>(job.ended) : std::nullopt);
  add.Integer("job-impressions-completed", IPP_TAG_INTEGER, 0);
  add.Integer("job-media-sheets-completed", IPP_TAG_INTEGER, 0);
}

}  // namespace ipp
