#include "network/ipp_jobs.h"

#include <cups/http.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/iso8601.h"
#include "state/state.h"

namespace ipp {
namespace {

const char* Reason_Of(const Job& job, Job_State state) {
  switch (state) {
    case Job_State::waiting:
      return job.cancel_requested ? "processing-to-stop-point" : "job-queued";
    case Job_State::printing:
      return job.cancel_requested ? "processing-to-stop-point" : "job-printing";
    case Job_State::done: return "job-completed-successfully";
    case Job_State::cancelled: return "job-canceled-by-user";
    case Job_State::stopped:
    case Job_State::unprinted:
    case Job_State::lost: return "aborted-by-system";
  }
  return "none";
}

const char* Message_Of(Job_State state) {
  switch (state) {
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

// Adds the job group's attributes, each only when asked for.
class Adder {
 public:
  Adder(ipp_t* response, const Requested& wanted) : response_(response), wanted_(wanted) {}
  bool Wants(const char* name) const { return wanted_.Wants(name); }
  void String(const char* name, ipp_tag_t tag, const std::string& value) {
    if (Wants(name)) ippAddString(response_, IPP_TAG_JOB, tag, name, nullptr, value.c_str());
  }
  void Integer(const char* name, ipp_tag_t tag, std::int64_t value) {
    if (Wants(name)) ippAddInteger(response_, IPP_TAG_JOB, tag, name, Clamped(value));
  }
  // The time `when`, or no value when it is not known.
  void Time(const char* name, std::optional<std::time_t> when) {
    if (!Wants(name)) return;
    if (when) {
      ippAddInteger(response_, IPP_TAG_JOB, IPP_TAG_INTEGER, name, Clamped(*when));
    } else {
      ippAddOutOfBand(response_, IPP_TAG_JOB, IPP_TAG_NOVALUE, name);
    }
  }
  void Date(const char* name, std::optional<std::time_t> when) {
    if (!Wants(name)) return;
    if (when) {
      ippAddDate(response_, IPP_TAG_JOB, name, ippTimeToDate(*when));
    } else {
      ippAddOutOfBand(response_, IPP_TAG_JOB, IPP_TAG_NOVALUE, name);
    }
  }

 private:
  static int Clamped(std::int64_t value) {
    if (value > 2147483647) return 2147483647;
    if (value < 0) return 0;
    return static_cast<int>(value);
  }
  ipp_t* response_;
  const Requested& wanted_;
};

void Add_Common(Adder& add, std::int64_t number, const std::string& id, const std::string& name) {
  add.Integer("job-id", IPP_TAG_INTEGER, number);
  add.String("job-uri", IPP_TAG_URI, Job_Uri(number));
  add.String("job-printer-uri", IPP_TAG_URI, Identity()->printer_uri);
  add.String("job-more-info", IPP_TAG_URI, Identity()->page_url);
  add.String("job-name", IPP_TAG_NAME, name);
  add.String("job-originating-user-name", IPP_TAG_NAME, id);
  add.Integer("number-of-documents", IPP_TAG_INTEGER, 1);
  add.Integer("job-printer-up-time", IPP_TAG_INTEGER, std::time(nullptr));
}

}  // namespace

std::string Job_Uri(std::int64_t number) {
  return Identity()->printer_uri + "/" + std::to_string(number);
}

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
  if (digits.empty() || digits.size() > 10) return 0;
  std::int64_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number <= 2147483647 ? number : 0;
}

ipp_jstate_t Ipp_State_Of(Job_State state) {
  switch (state) {
    case Job_State::waiting: return IPP_JSTATE_PENDING;
    case Job_State::printing: return IPP_JSTATE_PROCESSING;
    case Job_State::done: return IPP_JSTATE_COMPLETED;
    case Job_State::cancelled: return IPP_JSTATE_CANCELED;
    case Job_State::stopped:
    case Job_State::unprinted:
    case Job_State::lost: return IPP_JSTATE_ABORTED;
  }
  return IPP_JSTATE_ABORTED;
}

namespace {

// The pages a job has printed: the table's count, which its worker writes at most once a second,
// or the live count of this process's worker that prints it, when that is further.
std::int32_t Pages_Done(const Job& job) {
  std::int32_t pages = job.pages_done;
  std::shared_ptr<Worker_Control> slots[2];
  {
    std::lock_guard<std::mutex> hold(slot_view_lock);
    slots[0] = thread[0];
    slots[1] = thread[1];
  }
  for (const std::shared_ptr<Worker_Control>& slot : slots) {
    if (slot && slot->number == job.number) pages = std::max(pages, slot->pages_done.load());
  }
  return pages;
}

}  // namespace

void Add_Job_Attributes(ipp_t* response, const Job& job, const std::string& name,
                        const Requested& wanted) {
  Adder add(response, wanted);
  const Job_State state = Shown_State(job);
  const std::int32_t pages_done = Is_Unfinished(state) ? Pages_Done(job) : job.pages_done;
  Add_Common(add, job.number, job.id, name.empty() ? job.file : name);
  add.Integer("job-state", IPP_TAG_ENUM, Ipp_State_Of(state));
  add.String("job-state-reasons", IPP_TAG_KEYWORD, Reason_Of(job, state));
  add.String("job-state-message", IPP_TAG_TEXT, Message_Of(state));
  const std::optional<std::time_t> created = platform::Iso8601_Seconds(job.admitted);
  const std::optional<std::time_t> ended =
      Is_Unfinished(state) ? std::nullopt : platform::Iso8601_Seconds(job.ended);
  add.Time("time-at-creation", created.value_or(0));
  // When a job began to print is not kept: it is told as not known.
  add.Time("time-at-processing", std::nullopt);
  add.Time("time-at-completed", ended);
  add.Date("date-time-at-creation", created);
  add.Date("date-time-at-processing", std::nullopt);
  add.Date("date-time-at-completed", ended);
  add.Integer("job-impressions", IPP_TAG_INTEGER, job.pages);
  add.Integer("job-media-sheets", IPP_TAG_INTEGER, job.pages);
  add.Integer("job-impressions-completed", IPP_TAG_INTEGER, pages_done);
  add.Integer("job-media-sheets-completed", IPP_TAG_INTEGER, pages_done);
  // The size its admission counted and recorded: the name in the table is never looked up, as
  // anyone who may write the table could name any file there and learn whether it exists.
  add.Integer("job-k-octets", IPP_TAG_INTEGER, job.size / 1024 + (job.size % 1024 != 0 ? 1 : 0));
}

void Add_Job_Attributes(ipp_t* response, const Incoming_Job& job, const Requested& wanted) {
  Adder add(response, wanted);
  Add_Common(add, job.number, job.id, job.name);
  ipp_jstate_t state = IPP_JSTATE_PENDING;
  const char* reason = "job-incoming";
  const char* message = "waiting for its document";
  if (job.cancelled) {
    state = IPP_JSTATE_CANCELED;
    reason = "job-canceled-by-user";
    message = "cancelled";
  } else if (job.aborted) {
    state = IPP_JSTATE_ABORTED;
    reason = "aborted-by-system";
    message = "its document did not come in time, or was refused";
  }
  const bool ended = job.cancelled || job.aborted;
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
