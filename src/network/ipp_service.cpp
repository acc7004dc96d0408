#include "network/ipp_service.h"

#include <cups/cups.h>
#include <cups/http.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "admission/remote.h"
#include "documents/document.h"
#include "documents/format.h"
#include "network/ipp_adder.h"
#include "network/ipp_desk.h"
#include "network/ipp_held_jobs.h"
#include "network/ipp_job_request.h"
#include "network/ipp_job_template.h"
#include "network/ipp_jobs.h"
#include "network/ipp_message.h"
#include "network/ipp_printer.h"
#include "network/ipp_spool.h"
#include "network/ipp_stock_wait.h"
#include "platform/clock.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "platform/spool_files.h"
#include "platform/status.h"
#include "print/cancel.h"
#include "print/worker.h"
#include "state/limits.h"
#include "state/state.h"
#include "store/job_table.h"
#include "store/token_list.h"

namespace ipp {
namespace {

using Deadline = std::chrono::steady_clock::time_point;

// The answer to work that the desk will not run, because the printer is stopping.
const Failure stopping{IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS, "the printer is stopping"};
// The answers to work that could not wait its turn, or whose locks did not come in time (a
// console's request, or another process that holds the data folder's lock): a job is to be sent
// again, as spoolers do after server-error-busy (busy_job); a cancel is to be asked again.
const Failure busy_cancel{IPP_STATUS_ERROR_TEMPORARY, "the printer is busy; cancel again later"};
const Failure no_job{IPP_STATUS_ERROR_NOT_FOUND, "no job has that number"};
const Failure job_ended{IPP_STATUS_ERROR_NOT_POSSIBLE, "the job has ended"};
const Failure others_job{IPP_STATUS_ERROR_NOT_AUTHORIZED, "the job is another user's"};
const Failure has_document{IPP_STATUS_ERROR_NOT_POSSIBLE, "the job has its document already"};
const Failure table_unreadable{IPP_STATUS_ERROR_INTERNAL, "the job table cannot be read"};
const Failure table_not_rewritten{IPP_STATUS_ERROR_INTERNAL,
                                  "the job table could not be rewritten"};
const Failure too_large{IPP_STATUS_ERROR_REQUEST_ENTITY,
                        "the document is larger than the printer takes"};
const Failure not_inflated{IPP_STATUS_ERROR_COMPRESSION_ERROR,
                           "the document does not decompress as its compression says"};

// What an operation answers: a response it built, or a failure.
class Answer {
 public:
  Answer(Message response) : response_(std::move(response)) {}
  Answer(Failure failure) : failure_(std::move(failure)) {}
  // An answer whose bytes are made already.
  explicit Answer(std::string bytes) : bytes_(std::move(bytes)), made_(true) {}
  std::string Bytes_For(ipp_t* request) const {
    if (made_) return bytes_;
    return response_ ? Bytes(response_) : Bytes(request, failure_);
  }

 private:
  Message response_;
  Failure failure_;
  std::string bytes_;
  bool made_ = false;
};

// Work that an operation hands to the desk, which runs it and answers with what it gives;
// `dropped` runs instead when it is not run at all.
struct Deferred {
  std::function<Answer(ipp_t* request, Deadline deadline)> run;
  std::function<void()> dropped;
};

// An operation's answer now, or its work for the desk.
struct Handled {
  Handled(Message response) : now(std::move(response)) {}
  Handled(Failure failure) : now(std::move(failure)) {}
  Handled(Answer answer) : now(std::move(answer)) {}
  Handled(Deferred work) : later(std::move(work)) {}
  std::optional<Answer> now;
  Deferred later;
};

// What an operation is given: the request (checked), the job it targets, and its document.
struct Call {
  ipp_t* request;
  std::int64_t job = 0;  // as the request named it, for an operation on a job
  std::shared_ptr<Spooled_Document> document;
};

enum class Target { printer, job };

// Whether an operation's work may go to the desk, and the answer it gets when it cannot wait its
// turn there.
enum class Desk { never, job, cancel };

struct Operation {
  int code;
  const char* name;
  Target target;
  bool document;  // it takes a document, which is spooled as it comes
  Desk desk;
  Handled (*handler)(Call& call);
};

const Operation* Find_Operation(int code);

// The answer to a message that could not be read whole: a response with its version and request
// id when its head was read.
std::string Unreadable(const Read_Message_Result& read) {
  Message response(ippNew());
  int minor = 1;
  const int major = read.has_head ? ippGetVersion(read.message.get(), &minor) : 1;
  if (major == 1 || major == 2) {
    ippSetVersion(response.get(), major, minor);
  } else {
    ippSetVersion(response.get(), 1, 1);
  }
  ippSetRequestId(response.get(), read.has_head ? ippGetRequestId(read.message.get()) : 0);
  const bool large = read.outcome == Read_Outcome::too_large;
  ippSetStatusCode(response.get(),
                   large ? IPP_STATUS_ERROR_REQUEST_ENTITY : IPP_STATUS_ERROR_BAD_REQUEST);
  ippAddString(response.get(), IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
               "utf-8");
  ippAddString(response.get(), IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language",
               nullptr, "en");
  ippAddString(
      response.get(), IPP_TAG_OPERATION, IPP_TAG_TEXT, "status-message", nullptr,
      large ? "the request's attributes are too large" : "the request is not a whole IPP message");
  return Bytes(response);
}

// Whether the first two attributes are what every request must begin with.
std::optional<Failure> Check_First_Attributes(ipp_t* request) {
  ipp_attribute_t* first = ippFirstAttribute(request);
  ipp_attribute_t* second = first ? ippNextAttribute(request) : nullptr;
  if (!first || ippGetGroupTag(first) != IPP_TAG_OPERATION ||
      std::string_view(ippGetName(first) ? ippGetName(first) : "") != "attributes-charset" ||
      ippGetValueTag(first) != IPP_TAG_CHARSET || ippGetCount(first) != 1) {
    return Failure{IPP_STATUS_ERROR_BAD_REQUEST, "attributes-charset must come first"};
  }
  if (!second || ippGetGroupTag(second) != IPP_TAG_OPERATION ||
      std::string_view(ippGetName(second) ? ippGetName(second) : "") !=
          "attributes-natural-language" ||
      ippGetValueTag(second) != IPP_TAG_LANGUAGE || ippGetCount(second) != 1) {
    return Failure{IPP_STATUS_ERROR_BAD_REQUEST, "attributes-natural-language must come second"};
  }
  const std::string_view charset = ippGetString(first, 0, nullptr);
  if (charset != "utf-8" && charset != "us-ascii") {
    return Failure{IPP_STATUS_ERROR_CHARSET, "only utf-8 is spoken here"};
  }
  return std::nullopt;
}

// What `uri` names here: the printer (0: an ipp URI whose path is /ipp/print or "/", any host
// that reached it, any port), one of its jobs (its number: the job's own URI), or nothing (-1).
std::int64_t Uri_Target(const std::string& uri) {
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user,
                      host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    return -1;
  }
  const std::string_view kind = scheme;
  if (kind != "ipp" && kind != "ipps" && kind != "http") return -1;
  const std::string_view path = resource;
  if (path == "/ipp/print" || path == "/") return 0;
  const std::int64_t job = Job_Number_Of(uri.c_str());
  return job > 0 ? job : -1;
}

// Whether the request names its target rightly: the printer, or one of its jobs, whose number
// goes to `job`. A job may be named by its job-uri, by job-id with the printer's URI, or by its
// own URI as printer-uri or as the path the request was posted to (`addressed_job`).
std::optional<Failure> Check_Target(ipp_t* request, Target target, std::int64_t addressed_job,
                                    std::int64_t& job) {
  const std::optional<std::string> printer = Text_Of(request, "printer-uri", IPP_TAG_URI);
  const std::optional<std::string> job_uri = Text_Of(request, "job-uri", IPP_TAG_URI);
  if (target == Target::job && job_uri && !printer) {
    job = Job_Number_Of(job_uri->c_str());
    if (job == 0) {
      return Failure{IPP_STATUS_ERROR_NOT_FOUND, "the job-uri names no job of this printer"};
    }
    return std::nullopt;
  }
  if (!printer) return Failure{IPP_STATUS_ERROR_BAD_REQUEST, "printer-uri is missing"};
  const std::int64_t named = Uri_Target(*printer);
  if (named < 0 || (named > 0 && target == Target::printer)) {
    return Failure{IPP_STATUS_ERROR_NOT_FOUND, "the printer-uri names no printer here"};
  }
  if (target == Target::printer) return std::nullopt;
  ipp_attribute_t* id = ippFindAttribute(request, "job-id", IPP_TAG_ZERO);
  // Addressed to the job's own URI, without job-id: that job.
  const std::int64_t own = named > 0 ? named : addressed_job;
  if (!id && own > 0) {
    job = own;
    return std::nullopt;
  }
  if (!id || ippGetGroupTag(id) != IPP_TAG_OPERATION || ippGetValueTag(id) != IPP_TAG_INTEGER ||
      ippGetCount(id) != 1) {
    return Failure{IPP_STATUS_ERROR_BAD_REQUEST, "job-id is missing"};
  }
  job = ippGetInteger(id, 0);
  if (job <= 0) return no_job;
  return std::nullopt;
}

// On the desk: turns the spooled document into the text its job prints, admits that text and
// answers. A refusal removes the spool files, so the folder is as it was. `created_as` is the
// number of the held job whose document this is, or 0 for a Print-Job.
Answer Admit(ipp_t* request, const std::shared_ptr<Spooled_Document>& document,
             const Job_Request& job, std::int64_t created_as, Deadline deadline) {
  Verdict admission;
  Failure failure{IPP_STATUS_ERROR_INTERNAL, ""};
  platform::Spool_Writer decoded;
  std::string file;
  const platform::Status made =
      Text_Of_Document(*document, Declared_Format(request), job.pages, decoded, file);
  if (!made.Ok()) {
    if (documents::Is_Undecodable(made)) {
      failure = {IPP_STATUS_ERROR_DOCUMENT_FORMAT_ERROR,
                 "the document does not decode: " + made.Reason()};
    } else {
      failure.message = "the document could not be spooled: " + made.Reason();
    }
    admission.refusal = Refusal::file_missing;
  } else {
    // The result file's name, for the look at whether it can be written, with the number the
    // job will most likely have; its admission names it again with the number it gets.
    std::int64_t number = created_as;
    if (number == 0) {
      Job_Table table;
      number = Read_Job_Table(table).Ok() ? table.next : 0;
    }
    platform::Name_Spool_Result(file, Result_Name_Of_Job(number, job.name));
    // A job that the stock does not cover is held, and waits for a refill.
    admission = Admit_Remote_Job(job.id, file, created_as, deadline, job.name, true);
    failure = Status_Of(admission);
  }
  if (failure.status != IPP_STATUS_OK) {
    decoded.Remove();
    document->file.Remove();
    if (created_as != 0) {
      Held_Jobs held;
      if (Incoming_Job* created = held.Find(created_as)) {
        // A busy printer, or a full queue (both answered server-error-busy), ends nothing: the
        // document may be sent again.
        if (admission.refusal == Refusal::busy || admission.refusal == Refusal::queue_full) {
          created->state = Held_State::waiting;
        } else {
          held.End(*created, Held_State::aborted);
        }
      }
    }
    return failure;
  }
  // The job has its text now; the print engine removes it when the job ends (or, held, when its
  // wait ends).
  document->kept = true;
  if (admission.held) {
    Wait_For_Stock({.number = admission.job, .id = job.id, .file = file, .name = job.name});
  }
  {
    Held_Jobs held;
    if (!job.name.empty()) held.Remember_Name(admission.job, job.name);
    if (Incoming_Job* created = created_as != 0 ? held.Find(created_as) : nullptr) {
      created->state = Held_State::joined;
    }
  }
  Message response = Response(request, IPP_STATUS_OK);
  Note_Unsupported(response.get(), job);
  const Requested wanted(nullptr, Requested::Default::all);
  // The job as its admission recorded it in the job table.
  if (admission.record) {
    Add_Job_Attributes(response.get(), *admission.record, job.name, wanted);
  } else {
    // Not recorded by this admission: it is told by its number.
    Adder add(response.get(), IPP_TAG_JOB, wanted);
    add.Integer("job-id", IPP_TAG_INTEGER, admission.job);
    add.String("job-uri", IPP_TAG_URI, Job_Uri(admission.job));
    add.Integer("job-state", IPP_TAG_ENUM, IPP_JSTATE_COMPLETED);
    add.String("job-state-reasons", IPP_TAG_KEYWORD, "job-completed-successfully");
  }
  return response;
}

Handled Print_Job(Call& call) {
  Job_Request job;
  if (std::optional<Failure> failure = Check_Job_Request(call.request, true, job)) {
    return *failure;
  }
  if (call.document->size > document_limit_bytes) return too_large;
  return Deferred{[document = call.document, job = std::move(job)](ipp_t* request, auto deadline) {
    return Admit(request, document, job, 0, deadline);
  }};
}

Handled Validate_Job(Call& call) {
  Job_Request job;
  if (std::optional<Failure> failure = Check_Job_Request(call.request, true, job)) {
    return *failure;
  }
  if (std::optional<Failure> failure = Check_Id(job.id)) return *failure;
  Message response = Response(call.request, IPP_STATUS_OK);
  Note_Unsupported(response.get(), job);
  return response;
}

// Whether the wait queue has a place for one more job, as it reads now (without the lock: the
// admission checks it again under it). A queue that cannot be read leaves it to the admission.
bool Queue_Has_Room() {
  Token_Reader queue;
  if (!queue.Open_Quietly(files::wait_queue, "r").Ok()) return true;
  std::size_t names = 0;
  for (std::string_view name; names <= queue_admits_up_to && queue.Next(name);) ++names;
  return names <= queue_admits_up_to;
}

// On the desk: takes the job table's next number for the job, so that the number told now is
// the one the job has once its document comes, and answers with it.
Answer Create(ipp_t* request, const Job_Request& job, Deadline deadline) {
  const std::int64_t number = Reserve_Job_Number(deadline);
  if (number < 0) return busy_job;
  if (number == 0) {
    return Failure{IPP_STATUS_ERROR_INTERNAL, "the job table cannot be written"};
  }
  const Incoming_Job created{.number = number,
                             .id = job.id,
                             .name = job.name,
                             .pages = job.pages,
                             .created = platform::Wall_Seconds()};
  Held_Jobs().Add(created);
  Message response = Response(request, IPP_STATUS_OK);
  Note_Unsupported(response.get(), job);
  Add_Job_Attributes(response.get(), created, Requested(nullptr, Requested::Default::all));
  return response;
}

Handled Create_Job(Call& call) {
  Job_Request job;
  if (std::optional<Failure> failure = Check_Job_Request(call.request, false, job)) {
    return *failure;
  }
  if (std::optional<Failure> failure = Check_Id(job.id)) return *failure;
  // A full queue takes no job: the client is told to try again later, as at Print-Job.
  if (!Queue_Has_Room()) return Status_Of(Verdict{.refusal = Refusal::queue_full});
  {
    const Held_Jobs held;
    if (held.Waiting(job.id) >= max_held_waiting_per_user || held.Waiting() >= max_held_waiting) {
      return Failure{IPP_STATUS_ERROR_BUSY, "too many jobs wait for their document"};
    }
  }
  return Deferred{[job = std::move(job)](ipp_t* request, auto deadline) {
    return Create(request, job, deadline);
  }};
}

Handled Send_Document(Call& call) {
  ipp_attribute_t* last = ippFindAttribute(call.request, "last-document", IPP_TAG_ZERO);
  if (!last || ippGetValueTag(last) != IPP_TAG_BOOLEAN || ippGetCount(last) != 1) {
    return Failure{IPP_STATUS_ERROR_BAD_REQUEST, "last-document is missing"};
  }
  if (!ippGetBoolean(last, 0)) {
    return Failure{IPP_STATUS_ERROR_MULTIPLE_JOBS_NOT_SUPPORTED,
                   "a job has one document, and this one must be its last"};
  }
  Job_Request job;
  if (std::optional<Failure> failure = Check_Job_Request(call.request, true, job)) {
    return *failure;
  }
  const std::int64_t number = call.job;
  {
    Held_Jobs held;
    Incoming_Job* created = held.Find(number);
    if (!created) {
      Job_Table table;
      return Read_Job_Table(table).Ok() && table.Find(number) ? has_document : no_job;
    }
    if (created->Ended()) return job_ended;
    if (created->id != job.id) return others_job;
    if (call.document->size > document_limit_bytes) return too_large;
    if (created->Has_Document()) return has_document;
    if (job.name.empty()) job.name = created->name;
    // The pages are those its creation asked for, unless the document's request names others.
    if (job.pages.All()) job.pages = created->pages;
    // Its document is being admitted; a refusal ends the job.
    created->state = Held_State::admitting;
  }
  return Deferred{
      [document = call.document, job = std::move(job), number](ipp_t* request, auto deadline) {
        return Admit(request, document, job, number, deadline);
      },
      // A document that is not admitted at all (the printer is busy, or stopping) may come again.
      [number] {
        Held_Jobs held;
        Incoming_Job* created = held.Find(number);
        if (created && created->state == Held_State::admitting) {
          created->state = Held_State::waiting;
        }
      }};
}

Handled Cancel(Call& call) {
  const std::string id = Requesting_User(call.request);
  const std::int64_t number = call.job;
  {
    Held_Jobs held;
    if (Incoming_Job* created = held.Find(number);
        created && created->state != Held_State::joined) {
      if (created->Ended()) return job_ended;
      if (created->state == Held_State::admitting) {
        return Failure{IPP_STATUS_ERROR_BUSY, "the job's document is being admitted"};
      }
      if (created->id != id) return others_job;
      held.End(*created, Held_State::cancelled);
      return Response(call.request, IPP_STATUS_OK);
    }
  }
  Job_Table table;
  if (!Read_Job_Table(table).Ok()) return table_unreadable;
  const Job* job = table.Find(number);
  if (!job) return no_job;
  if (!Is_Unfinished(Shown_State(*job))) return job_ended;
  if (job->id != id) return others_job;
  return Deferred{[number](ipp_t* request, auto deadline) -> Answer {
    switch (Cancel_Job(number, deadline)) {
      case Cancel_Outcome::cancelled:
      case Cancel_Outcome::requested: return Response(request, IPP_STATUS_OK);
      case Cancel_Outcome::already_finished: return job_ended;
      case Cancel_Outcome::not_written: return table_not_rewritten;
      case Cancel_Outcome::busy: return busy_cancel;
      case Cancel_Outcome::no_such_job: break;
    }
    return no_job;
  }};
}

Handled Get_Job_Attributes(Call& call) {
  const Requested wanted(call.request, Requested::Default::all);
  Message response = Response(call.request, IPP_STATUS_OK);
  {
    Held_Jobs held;
    if (const Incoming_Job* created = held.Find(call.job);
        created && created->state != Held_State::joined) {
      Add_Job_Attributes(response.get(), *created, wanted);
      return response;
    }
  }
  const std::shared_ptr<const Job_Table> table = Current_Job_Table();
  if (!table) return table_unreadable;
  const Job* job = table->Find(call.job);
  if (!job) return no_job;
  Add_Job_Attributes(response.get(), *job, Held_Jobs().Name_Of(call.job), wanted);
  return response;
}

Handled Get_Jobs(Call& call) {
  ipp_t* request = call.request;
  const std::string which =
      Text_Of(request, "which-jobs", IPP_TAG_KEYWORD).value_or("not-completed");
  if (which != "completed" && which != "not-completed") {
    Message response = Response(request, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES,
                                "which-jobs: completed or not-completed");
    Copy_Unsupported(response.get(), ippFindAttribute(request, "which-jobs", IPP_TAG_ZERO));
    return response;
  }
  const bool completed = which == "completed";
  // job-ids names the jobs to tell, whatever their state.
  std::set<std::int64_t> ids;
  ipp_attribute_t* asked_ids = ippFindAttribute(request, "job-ids", IPP_TAG_ZERO);
  if (asked_ids) {
    if (ippGetValueTag(asked_ids) != IPP_TAG_INTEGER) {
      return Failure{IPP_STATUS_ERROR_BAD_REQUEST, "job-ids must be integers"};
    }
    for (int i = 0; i < ippGetCount(asked_ids); ++i) {
      const int id = ippGetInteger(asked_ids, i);
      if (id <= 0) return Failure{IPP_STATUS_ERROR_BAD_REQUEST, "job-ids must be above 0"};
      ids.insert(id);
    }
  }
  const auto chosen = [&](std::int64_t number, bool unfinished) {
    return asked_ids ? ids.count(number) > 0 : unfinished != completed;
  };
  int limit = 0;
  if (ipp_attribute_t* asked = ippFindAttribute(request, "limit", IPP_TAG_INTEGER)) {
    limit = ippGetInteger(asked, 0);
    if (limit <= 0) return Failure{IPP_STATUS_ERROR_BAD_REQUEST, "limit must be above 0"};
  }
  std::string only_of;
  if (ipp_attribute_t* mine = ippFindAttribute(request, "my-jobs", IPP_TAG_BOOLEAN);
      mine && ippGetBoolean(mine, 0)) {
    only_of = Requesting_User(request);
    if (only_of.empty()) {
      return Failure{IPP_STATUS_ERROR_BAD_REQUEST, "my-jobs needs requesting-user-name"};
    }
  }
  const Requested wanted(request, Requested::Default::job_uri_and_id);
  // The table as last read while the file is the same; the owners and slots looked at once.
  const std::shared_ptr<const Job_Table> table = Current_Job_Table();
  if (!table) return table_unreadable;
  Job_Facts facts;
  std::vector<const Job*> jobs;
  for (const Job& job : table->jobs) {
    if (!chosen(job.number, Is_Unfinished(facts.Shown(job)))) continue;
    if (!only_of.empty() && job.id != only_of) continue;
    jobs.push_back(&job);
  }
  // The jobs that ended are told newest first; those that wait or print in the order they print.
  if (completed && !asked_ids) std::reverse(jobs.begin(), jobs.end());
  std::vector<Incoming_Job> created;
  std::vector<std::string> names;
  {
    Held_Jobs held;
    for (const Incoming_Job& job : held.Jobs()) {
      if (job.state == Held_State::joined) continue;
      if (!chosen(job.number, !job.Ended()) || (!only_of.empty() && job.id != only_of)) continue;
      created.push_back(job);
    }
    for (const Job* job : jobs) names.push_back(held.Name_Of(job->number));
  }
  // The table's jobs are told by reference to their strings, which stay until the response's
  // bytes are made below and it is freed.
  Kept_Strings kept;
  Message response = Response(request, IPP_STATUS_OK);
  int told = 0;
  const auto room = [&] { return limit == 0 || told < limit; };
  for (std::size_t i = 0; i < jobs.size() && room(); ++i) {
    if (told > 0) ippAddSeparator(response.get());
    Add_Job_Attributes(response.get(), *jobs[i], names[i], wanted, facts, &kept);
    ++told;
  }
  for (const Incoming_Job& job : created) {
    if (!room()) break;
    if (told > 0) ippAddSeparator(response.get());
    Add_Job_Attributes(response.get(), job, wanted);
    ++told;
  }
  return Answer(Bytes(response));
}

// Cancels every job of the requesting user that waits or prints (or those of job-ids among
// them): the jobs that wait for their document at once, the table's on the desk.
Handled Cancel_My_Jobs(Call& call) {
  ipp_t* request = call.request;
  const std::string id = Requesting_User(request);
  if (id.empty()) {
    return Failure{IPP_STATUS_ERROR_NOT_AUTHORIZED,
                   "requesting-user-name names whose jobs to cancel, and is missing"};
  }
  std::optional<std::set<std::int64_t>> only;
  if (ipp_attribute_t* asked = ippFindAttribute(request, "job-ids", IPP_TAG_ZERO)) {
    if (ippGetValueTag(asked) != IPP_TAG_INTEGER) {
      return Failure{IPP_STATUS_ERROR_BAD_REQUEST, "job-ids must be integers"};
    }
    only.emplace();
    for (int i = 0; i < ippGetCount(asked); ++i) only->insert(ippGetInteger(asked, i));
  }
  Job_Table table;
  if (!Read_Job_Table(table).Ok()) return table_unreadable;
  // A job named by job-ids that is another user's, or has ended, is not cancelled at all.
  std::set<std::int64_t> found;
  std::optional<Failure> refused;
  const auto named = [&](std::int64_t number) { return !only || only->count(number) > 0; };
  const auto to_cancel = [&](std::int64_t number, bool unfinished, const std::string& owner) {
    found.insert(number);
    if (!unfinished || owner != id) {
      if (only) {
        refused = !unfinished ? Failure{IPP_STATUS_ERROR_NOT_POSSIBLE, "a job has ended"}
                              : Failure{IPP_STATUS_ERROR_NOT_AUTHORIZED, "a job is another user's"};
      }
      return false;
    }
    return true;
  };
  std::vector<std::int64_t> numbers;
  for (const Job& job : table.jobs) {
    if (!named(job.number)) continue;
    if (to_cancel(job.number, Is_Unfinished(Shown_State(job)), job.id)) {
      numbers.push_back(job.number);
    }
    if (refused) return *refused;
  }
  {
    Held_Jobs held;
    std::vector<std::int64_t> mine;
    for (const Incoming_Job& job : held.Jobs()) {
      if (job.Has_Document() || !named(job.number)) continue;
      if (to_cancel(job.number, !job.Ended(), job.id)) mine.push_back(job.number);
      if (refused) return *refused;
    }
    if (only && found.size() < only->size()) return no_job;
    for (const std::int64_t number : mine) held.End(*held.Find(number), Held_State::cancelled);
  }
  if (numbers.empty()) return Response(request, IPP_STATUS_OK);
  return Deferred{[numbers = std::move(numbers)](ipp_t* asked, auto deadline) -> Answer {
    // The newest first, so that no job of the user's moves up into a slot that the cancel of an
    // older one frees.
    for (auto number = numbers.rbegin(); number != numbers.rend(); ++number) {
      switch (Cancel_Job(*number, deadline)) {
        case Cancel_Outcome::cancelled:
        case Cancel_Outcome::requested:
        case Cancel_Outcome::already_finished:
        case Cancel_Outcome::no_such_job: break;
        case Cancel_Outcome::not_written: return table_not_rewritten;
        case Cancel_Outcome::busy: return busy_cancel;
      }
    }
    return Response(asked, IPP_STATUS_OK);
  }};
}

// A job has one document, which is its last: closing a job that has it changes nothing, and a
// job closed before its document came has nothing to print and ends.
Handled Close_Job(Call& call) {
  const std::string id = Requesting_User(call.request);
  {
    Held_Jobs held;
    if (Incoming_Job* created = held.Find(call.job); created && !created->Has_Document()) {
      if (created->Ended()) return job_ended;
      if (created->id != id) return others_job;
      held.End(*created, Held_State::aborted);
      return Response(call.request, IPP_STATUS_OK);
    }
  }
  Job_Table table;
  if (!Read_Job_Table(table).Ok()) return table_unreadable;
  const Job* job = table.Find(call.job);
  if (!job) return no_job;
  if (job->id != id) return others_job;
  return Response(call.request, IPP_STATUS_OK);
}

// Shows the printer to whoever stands by it: a line on the console's terminal and a banner on
// the status page (display), the terminal's bell (sound). Neither reaches a pipe.
Handled Identify_Printer(Call& call) {
  ipp_t* request = call.request;
  bool display = false;
  bool sound = false;
  ipp_attribute_t* actions = ippFindAttribute(request, "identify-actions", IPP_TAG_ZERO);
  ipp_attribute_t* unsupported = nullptr;
  if (!actions) {
    display = true;
  } else {
    for (int i = 0; i < ippGetCount(actions); ++i) {
      const char* action =
          ippGetValueTag(actions) == IPP_TAG_KEYWORD ? ippGetString(actions, i, nullptr) : nullptr;
      const std::string_view name = action ? action : "";
      if (name == "display") {
        display = true;
      } else if (name == "sound") {
        sound = true;
      } else {
        unsupported = actions;
      }
    }
  }
  if (!display && !sound) {
    Message response = Response(request, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES,
                                "identify-actions: display or sound");
    Copy_Unsupported(response.get(), actions);
    return response;
  }
  std::string said = Text_Of(request, "message", IPP_TAG_TEXT).value_or("");
  if (said.empty()) said = "here I am";
  if (display) {
    const std::string who = Requesting_User(request);
    Show_Identify(said, platform::Wall_Seconds());
    platform::Hint("netprinter: identify" +
                   (who.empty() ? std::string() : " (asked by " + who + ")") + ": " + said);
  }
  if (sound && platform::Error_Stream_Is_Terminal()) platform::Write_Error("\a");
  Message response = Response(request, IPP_STATUS_OK);
  if (unsupported) {
    Copy_Unsupported(response.get(), unsupported);
    ippSetStatusCode(response.get(), IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED);
  }
  return response;
}

Handled Get_Printer_Attributes(Call& call) {
  if (const std::optional<std::string> format =
          Text_Of(call.request, "document-format", IPP_TAG_MIMETYPE);
      format && !Format_Supported(*format)) {
    return unsupported_format;
  }
  Printer_Facts facts = Read_Printer_Facts();
  facts.accepting = !Desk_Stopped();
  return Answer(Printer_Attributes_Answer(call.request, facts));
}

// The operations the printer performs, in the order operations-supported lists them.
constexpr Operation operations[] = {
    {IPP_OP_PRINT_JOB, "Print-Job", Target::printer, true, Desk::job, Print_Job},
    {IPP_OP_VALIDATE_JOB, "Validate-Job", Target::printer, false, Desk::never, Validate_Job},
    {IPP_OP_CREATE_JOB, "Create-Job", Target::printer, false, Desk::job, Create_Job},
    {IPP_OP_SEND_DOCUMENT, "Send-Document", Target::job, true, Desk::job, Send_Document},
    {IPP_OP_CANCEL_JOB, "Cancel-Job", Target::job, false, Desk::cancel, Cancel},
    {IPP_OP_GET_JOB_ATTRIBUTES, "Get-Job-Attributes", Target::job, false, Desk::never,
     Get_Job_Attributes},
    {IPP_OP_GET_JOBS, "Get-Jobs", Target::printer, false, Desk::never, Get_Jobs},
    {IPP_OP_GET_PRINTER_ATTRIBUTES, "Get-Printer-Attributes", Target::printer, false, Desk::never,
     Get_Printer_Attributes},
    {IPP_OP_CANCEL_MY_JOBS, "Cancel-My-Jobs", Target::printer, false, Desk::cancel, Cancel_My_Jobs},
    {IPP_OP_CLOSE_JOB, "Close-Job", Target::job, false, Desk::never, Close_Job},
    {IPP_OP_IDENTIFY_PRINTER, "Identify-Printer", Target::printer, false, Desk::never,
     Identify_Printer},
};

const Operation* Find_Operation(int code) {
  for (const Operation& operation : operations) {
    if (operation.code == code) return &operation;
  }
  return nullptr;
}

// Answers a request whose attributes `read` holds and whose document, if it had one, has been
// spooled whole: the checks every request gets, then its operation.
Step Answer_Request(Read_Message_Result read, const std::shared_ptr<Spooled_Document>& document,
                    std::int64_t addressed_job) {
  if (read.outcome != Read_Outcome::whole) return {Unreadable(read), {}};
  Message request = std::move(read.message);
  ipp_t* message = request.get();
  int minor = 0;
  const int major = ippGetVersion(message, &minor);
  // The versions ipp-versions-supported lists: 1.0, 1.1 and 2.0.
  if (!((major == 1 && (minor == 0 || minor == 1)) || (major == 2 && minor == 0))) {
    Message response = Response(message, IPP_STATUS_ERROR_VERSION_NOT_SUPPORTED,
                                "the printer speaks IPP 1.0, 1.1 and 2.0");
    // The answer is in the supported version closest to the one asked, so that a client can
    // ask again in it.
    if (major >= 2) {
      ippSetVersion(response.get(), 2, 0);
    } else if (major == 1) {
      ippSetVersion(response.get(), 1, 1);
    } else {
      ippSetVersion(response.get(), 1, 0);
    }
    return {Bytes(response), {}};
  }
  std::optional<Failure> failure;
  if (ippGetRequestId(message) <= 0) {
    failure = Failure{IPP_STATUS_ERROR_BAD_REQUEST, "the request id must be above 0"};
  }
  if (!failure) failure = Check_First_Attributes(message);
  // As a number: a request may carry any 16 bits, and most are no operation libcups names.
  const Operation* operation = Find_Operation(ippGetOperation(message));
  if (!failure && !operation) {
    failure = Failure{IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED,
                      "the printer does not perform this operation"};
  }
  Call call{message, 0, document};
  if (!failure) failure = Check_Target(message, operation->target, addressed_job, call.job);
  if (!failure && document->present && !operation->document) {
    failure = Failure{IPP_STATUS_ERROR_BAD_REQUEST, "this operation takes no document"};
  }
  if (failure) return {Bytes(message, *failure), {}};
  Handled handled = operation->handler(call);
  if (handled.now) return {handled.now->Bytes_For(message), {}};
  std::string refused = Bytes(message, stopping);
  std::string busy = Bytes(message, operation->desk == Desk::cancel ? busy_cancel : busy_job);
  auto shared = std::make_shared<Message>(std::move(request));
  return {"",
          [shared, run = std::move(handled.later.run)](Deadline deadline) {
            return run(shared->get(), deadline).Bytes_For(shared->get());
          },
          std::move(refused), std::move(busy), std::move(handled.later.dropped)};
}

}  // namespace

const std::vector<int>& Operations_Supported() {
  static const std::vector<int> codes = [] {
    std::vector<int> listed;
    for (const Operation& operation : operations) listed.push_back(operation.code);
    return listed;
  }();
  return codes;
}

Incoming_Request::Incoming_Request(std::int64_t addressed_job)
    : addressed_job_(addressed_job), document_(std::make_shared<Spooled_Document>()) {}
Incoming_Request::~Incoming_Request() = default;

std::optional<std::string> Incoming_Request::Take(std::string_view bytes) {
  if (read_) return Take_Document(bytes);
  attributes_.append(bytes);
  // The attributes are read once the body is whole, or once there is more of it than they may
  // take: what follows them then is the document.
  if (attributes_.size() <= max_attribute_bytes) return std::nullopt;
  return Read_Attributes();
}

std::optional<std::string> Incoming_Request::Read_Attributes() {
  read_ = true;
  Read_Message_Result read = Read_Message(attributes_);
  if (read.outcome != Read_Outcome::whole) return Unreadable(read);
  const Operation* operation = Find_Operation(ippGetOperation(read.message.get()));
  streams_ = operation && operation->document;
  if (streams_) {
    if (const std::optional<std::string> compression =
            Text_Of(read.message.get(), "compression", IPP_TAG_KEYWORD)) {
      inflater_ = Inflater::For(*compression);
    }
  }
  const std::string rest = attributes_.substr(read.document_start);
  attributes_.resize(read.document_start);
  read_message_ = std::make_unique<Read_Message_Result>(std::move(read));
  return Take_Document(rest);
}

std::optional<std::string> Incoming_Request::Take_Document(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  Spooled_Document& document = *document_;
  document.present = true;
  // The request's bytes with `failure`, read again from the attributes held.
  const auto refuse = [&](const Failure& failure) {
    return Bytes(Read_Message(attributes_).message.get(), failure);
  };
  // A compressed document is measured as it is once inflated.
  if (!inflater_) document.size += static_cast<std::int64_t>(bytes.size());
  if (document.size > document_limit_bytes) {
    document.file.Remove();
    return refuse(too_large);
  }
  // The document of an operation that takes none is not kept: its request is refused whole.
  if (!streams_) return std::nullopt;
  if (document.file.Name().empty()) {
    if (const platform::Status created = Create_Spool(document.file); !created.Ok()) {
      return refuse(
          {IPP_STATUS_ERROR_INTERNAL, "the document could not be spooled: " + created.Reason()});
    }
  }
  platform::Status written;
  if (inflater_) {
    bool large = false;
    const bool inflated = inflater_->Take(bytes, [&](std::string_view piece) {
      document.size += static_cast<std::int64_t>(piece.size());
      if (document.size > document_limit_bytes) {
        large = true;
        return false;
      }
      written = document.file.Append(piece);
      return written.Ok();
    });
    if (large) {
      document.file.Remove();
      return refuse(too_large);
    }
    if (written.Ok() && !inflated) {
      document.file.Remove();
      return refuse(not_inflated);
    }
  } else {
    written = document.file.Append(bytes);
  }
  if (!written.Ok()) {
    document.file.Remove();
    return refuse(
        {IPP_STATUS_ERROR_INTERNAL, "the document could not be spooled: " + written.Reason()});
  }
  return std::nullopt;
}

Step Incoming_Request::Finish() {
  if (!read_) {
    if (std::optional<std::string> answer = Read_Attributes()) return {std::move(*answer), {}};
  }
  if (inflater_ && document_->present && !inflater_->Ended()) {
    document_->file.Remove();
    return {Bytes(Read_Message(attributes_).message.get(), not_inflated), {}};
  }
  if (!document_->file.Name().empty()) {
    if (const platform::Status finished = document_->file.Finish(); !finished.Ok()) {
      Message request = Read_Message(attributes_).message;
      return {Bytes(request.get(), {IPP_STATUS_ERROR_INTERNAL,
                                    "the document could not be spooled: " + finished.Reason()}),
              {}};
    }
  }
  if (!read_message_) return Answer_Request(Read_Message(attributes_), document_, addressed_job_);
  Read_Message_Result read = std::move(*read_message_);
  read_message_.reset();
  return Answer_Request(std::move(read), document_, addressed_job_);
}

Step Take_Request(std::string body) {
  Incoming_Request request;
  if (std::optional<std::string> answer = request.Take(body)) return {std::move(*answer), {}};
  return request.Finish();
}

}  // namespace ipp
