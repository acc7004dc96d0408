#include "network/ipp_service.h"

#include <cups/cups.h>
#include <cups/http.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "admission/remote.h"
#include "network/ipp_desk.h"
#include "network/ipp_jobs.h"
#include "network/ipp_message.h"
#include "network/ipp_printer.h"
#include "platform/files.h"
#include "platform/spool_files.h"
#include "print/cancel.h"
#include "state/limits.h"
#include "state/state.h"
#include "store/job_table.h"
#include "store/token_list.h"

namespace ipp {
namespace {

// Jobs that Create-Job made, each with the number it took from the job table; once a job's
// document has come, it is the table's job of that number.
struct Incoming_Jobs {
  std::mutex lock;
  std::deque<Incoming_Job> jobs;              // oldest first
  std::set<std::int64_t> joined;              // the jobs among them whose document has come
  std::map<std::int64_t, std::string> names;  // the table's number -> the job's IPP name
};
Incoming_Jobs incoming;
// At most this many jobs wait for their document at once; jobs that ended are kept for a while
// (as many again) for those who ask after them.
constexpr std::size_t max_incoming = 16;
constexpr std::size_t max_remembered = 1000;

std::atomic<std::uint64_t> spool_count{0};

// A response to `request` with `status` and, when given, a status-message.
Message Response(ipp_t* request, ipp_status_t status, const std::string& message = "") {
  Message response(ippNewResponse(request));
  ippSetStatusCode(response.get(), status);
  if (!message.empty()) {
    ippAddString(response.get(), IPP_TAG_OPERATION, IPP_TAG_TEXT, "status-message", nullptr,
                 message.c_str());
  }
  return response;
}

std::string Bytes(const Message& response) { return Message_Bytes(response.get()); }

std::string Error(ipp_t* request, ipp_status_t status, const std::string& message) {
  return Bytes(Response(request, status, message));
}

// The answer to work that the desk will not run, because the printer is stopping.
std::string Stopping(ipp_t* request) {
  return Error(request, IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS, "the printer is stopping");
}

// The answers to work that could not wait its turn, or whose locks did not come in time (a
// console's request, or another process that holds the data folder's lock): a job is to be sent
// again, as spoolers do after server-error-busy; a cancel is to be asked again.
std::string Busy(ipp_t* request) {
  return Error(request, IPP_STATUS_ERROR_BUSY, "the printer is busy; try again later");
}
std::string Busy_Cancel(ipp_t* request) {
  return Error(request, IPP_STATUS_ERROR_TEMPORARY, "the printer is busy; cancel again later");
}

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
  const bool too_large = read.outcome == Read_Outcome::too_large;
  ippSetStatusCode(response.get(),
                   too_large ? IPP_STATUS_ERROR_REQUEST_ENTITY : IPP_STATUS_ERROR_BAD_REQUEST);
  ippAddString(response.get(), IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
               "utf-8");
  ippAddString(response.get(), IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language",
               nullptr, "en");
  ippAddString(response.get(), IPP_TAG_OPERATION, IPP_TAG_TEXT, "status-message", nullptr,
               too_large ? "the request's attributes are too large"
                         : "the request is not a whole IPP message");
  return Bytes(response);
}

// An operation attribute's first text value of one of the string tags, or nothing.
std::optional<std::string> Text_Of(ipp_t* request, const char* name, ipp_tag_t tag) {
  ipp_attribute_t* attribute = ippFindAttribute(request, name, IPP_TAG_ZERO);
  if (!attribute || ippGetGroupTag(attribute) != IPP_TAG_OPERATION) return std::nullopt;
  const ipp_tag_t value_tag = ippGetValueTag(attribute);
  const bool matches = value_tag == tag || (tag == IPP_TAG_NAME && value_tag == IPP_TAG_NAMELANG) ||
                       (tag == IPP_TAG_TEXT && value_tag == IPP_TAG_TEXTLANG);
  if (!matches || ippGetCount(attribute) != 1) return std::nullopt;
  const char* value = ippGetString(attribute, 0, nullptr);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Why the first two attributes are not what every request must begin with, or "".
std::string Check_First_Attributes(ipp_t* request, ipp_status_t& status) {
  status = IPP_STATUS_ERROR_BAD_REQUEST;
  ipp_attribute_t* first = ippFirstAttribute(request);
  ipp_attribute_t* second = first ? ippNextAttribute(request) : nullptr;
  if (!first || ippGetGroupTag(first) != IPP_TAG_OPERATION ||
      std::string_view(ippGetName(first) ? ippGetName(first) : "") != "attributes-charset" ||
      ippGetValueTag(first) != IPP_TAG_CHARSET || ippGetCount(first) != 1) {
    return "attributes-charset must come first";
  }
  if (!second || ippGetGroupTag(second) != IPP_TAG_OPERATION ||
      std::string_view(ippGetName(second) ? ippGetName(second) : "") !=
          "attributes-natural-language" ||
      ippGetValueTag(second) != IPP_TAG_LANGUAGE || ippGetCount(second) != 1) {
    return "attributes-natural-language must come second";
  }
  const std::string_view charset = ippGetString(first, 0, nullptr);
  if (charset != "utf-8" && charset != "us-ascii") {
    status = IPP_STATUS_ERROR_CHARSET;
    return "only utf-8 is spoken here";
  }
  return "";
}

// Whether `uri` names this printer: an ipp URI whose path is /ipp/print (any host that reached
// it, any port).
bool Is_Printer_Uri(const std::string& uri) {
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user,
                      host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    return false;
  }
  const std::string_view kind = scheme;
  return (kind == "ipp" || kind == "ipps" || kind == "http") &&
         std::string_view(resource) == "/ipp/print";
}

struct Target_Job {
  std::int64_t number = 0;  // as the request named it
};

bool Is_Job_Operation(int operation) {
  return operation == IPP_OP_SEND_DOCUMENT || operation == IPP_OP_CANCEL_JOB ||
         operation == IPP_OP_GET_JOB_ATTRIBUTES;
}

// The target of a request: the printer, or one of its jobs. "" when it is right, or why not
// (with the status).
std::string Check_Target(ipp_t* request, int operation, Target_Job& job, ipp_status_t& status) {
  status = IPP_STATUS_ERROR_BAD_REQUEST;
  const std::optional<std::string> printer = Text_Of(request, "printer-uri", IPP_TAG_URI);
  const std::optional<std::string> job_uri = Text_Of(request, "job-uri", IPP_TAG_URI);
  if (Is_Job_Operation(operation) && job_uri && !printer) {
    job.number = Job_Number_Of(job_uri->c_str());
    if (job.number == 0) {
      status = IPP_STATUS_ERROR_NOT_FOUND;
      return "the job-uri names no job of this printer";
    }
    return "";
  }
  if (!printer) return "printer-uri is missing";
  if (!Is_Printer_Uri(*printer)) {
    status = IPP_STATUS_ERROR_NOT_FOUND;
    return "the printer-uri names no printer here";
  }
  if (!Is_Job_Operation(operation)) return "";
  ipp_attribute_t* id = ippFindAttribute(request, "job-id", IPP_TAG_ZERO);
  if (!id || ippGetGroupTag(id) != IPP_TAG_OPERATION || ippGetValueTag(id) != IPP_TAG_INTEGER ||
      ippGetCount(id) != 1) {
    return "job-id is missing";
  }
  job.number = ippGetInteger(id, 0);
  if (job.number <= 0) {
    status = IPP_STATUS_ERROR_NOT_FOUND;
    return "no job has that number";
  }
  return "";
}

// What a job asks for at its creation, checked: the format, the compression and the template
// values, which the printer has one of each of.
struct Job_Request {
  std::string id;    // requesting-user-name
  std::string name;  // job-name
  std::vector<ipp_attribute_t*> unsupported;
};

// The job template attributes the printer knows, with the one value it has of each.
bool Template_Value_Supported(ipp_attribute_t* attribute) {
  const std::string_view name = ippGetName(attribute) ? ippGetName(attribute) : "";
  const ipp_tag_t tag = ippGetValueTag(attribute);
  const auto one_integer = [&](int value) {
    return (tag == IPP_TAG_INTEGER || tag == IPP_TAG_ENUM) && ippGetCount(attribute) == 1 &&
           ippGetInteger(attribute, 0) == value;
  };
  const auto one_keyword = [&](std::string_view value) {
    return (tag == IPP_TAG_KEYWORD || tag == IPP_TAG_NAME) && ippGetCount(attribute) == 1 &&
           ippGetString(attribute, 0, nullptr) == value;
  };
  if (name == "copies" || name == "number-up") return one_integer(1);
  if (name == "finishings") return one_integer(IPP_FINISHINGS_NONE);
  if (name == "orientation-requested") return one_integer(IPP_ORIENT_PORTRAIT);
  if (name == "print-quality") return one_integer(IPP_QUALITY_NORMAL);
  if (name == "sides") return one_keyword("one-sided");
  if (name == "media") return one_keyword("iso_a4_210x297mm");
  if (name == "output-bin") return one_keyword("face-up");
  if (name == "job-sheets") return one_keyword("none");
  if (name == "job-hold-until") return one_keyword("no-hold");
  if (name == "multiple-document-handling") return one_keyword("single-document");
  return true;  // anything else is taken and has no effect
}

// Checks what a job creation asks for; "" when it may go on, or why not (with the status).
std::string Check_Job_Request(ipp_t* request, bool with_document, Job_Request& job,
                              ipp_status_t& status) {
  status = IPP_STATUS_ERROR_BAD_REQUEST;
  job.id = Text_Of(request, "requesting-user-name", IPP_TAG_NAME).value_or("");
  job.name = Text_Of(request, "job-name", IPP_TAG_NAME).value_or("");
  if (job.id.empty()) {
    status = IPP_STATUS_ERROR_NOT_AUTHORIZED;
    return "requesting-user-name names who prints, and is missing";
  }
  if (with_document) {
    if (const std::optional<std::string> format =
            Text_Of(request, "document-format", IPP_TAG_MIMETYPE);
        format && !Format_Supported(*format)) {
      status = IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED;
      return "the printer prints text/plain only";
    }
    if (const std::optional<std::string> compression =
            Text_Of(request, "compression", IPP_TAG_KEYWORD);
        compression && *compression != "none") {
      status = IPP_STATUS_ERROR_COMPRESSION_NOT_SUPPORTED;
      return "the printer takes documents without compression only";
    }
  }
  for (ipp_attribute_t* attribute = ippFirstAttribute(request); attribute;
       attribute = ippNextAttribute(request)) {
    if (ippGetGroupTag(attribute) == IPP_TAG_JOB && !Template_Value_Supported(attribute)) {
      job.unsupported.push_back(attribute);
    }
  }
  ipp_attribute_t* fidelity = ippFindAttribute(request, "ipp-attribute-fidelity", IPP_TAG_BOOLEAN);
  if (!job.unsupported.empty() && fidelity && ippGetBoolean(fidelity, 0)) {
    status = IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES;
    return "the printer cannot do all that the job asks";
  }
  return "";
}

// Adds the unsupported attributes to the response and marks it as done with some ignored.
void Note_Unsupported(ipp_t* response, const Job_Request& job) {
  if (job.unsupported.empty()) return;
  for (ipp_attribute_t* attribute : job.unsupported) {
    ippCopyAttribute(response, attribute, 0);
  }
  // The copies went to the group the response was in; they belong in the unsupported group.
  for (ipp_attribute_t* attribute = ippFirstAttribute(response); attribute;
       attribute = ippNextAttribute(response)) {
    if (ippGetGroupTag(attribute) == IPP_TAG_JOB) {
      ippSetGroupTag(response, &attribute, IPP_TAG_UNSUPPORTED_GROUP);
    }
  }
  if (ippGetStatusCode(response) == IPP_STATUS_OK) {
    ippSetStatusCode(response, IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED);
  }
}

// The IPP status and message of an admission's refusal.
ipp_status_t Status_Of(const Remote_Admission& admission, std::string& message) {
  switch (admission.verdict) {
    case Remote_Verdict::admitted: return IPP_STATUS_OK;
    case Remote_Verdict::not_registered:
      message = "not a registered user";
      return IPP_STATUS_ERROR_NOT_AUTHORIZED;
    case Remote_Verdict::administrator:
      message = "an administrator's ID does not print";
      return IPP_STATUS_ERROR_NOT_AUTHORIZED;
    case Remote_Verdict::queue_full:
      message = "the wait queue is full";
      return IPP_STATUS_ERROR_BUSY;
    case Remote_Verdict::short_of_ink:
      message = "not enough ink for this document";
      return IPP_STATUS_ERROR_NOT_POSSIBLE;
    case Remote_Verdict::short_of_paper:
      message = "not enough paper for this document";
      return IPP_STATUS_ERROR_NOT_POSSIBLE;
    case Remote_Verdict::not_printable:
      message = "the document cannot be printed here";
      return IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED;
    case Remote_Verdict::busy:
      message = "the printer is busy; try again later";
      return IPP_STATUS_ERROR_BUSY;
    case Remote_Verdict::not_written: break;
  }
  message = "the printer could not take the job";
  if (!admission.reason.empty()) message += ": " + admission.reason;
  return IPP_STATUS_ERROR_INTERNAL;
}

// The registry's view of an ID, read without a lock: the refusal an admission would give it, in
// the same words, or "" when it may print.
std::string Check_Id(const std::string& id, ipp_status_t& status) {
  Remote_Admission checked{.verdict = Remote_Verdict::admitted};
  if (Is_Administrator_Id(id)) {
    checked.verdict = Remote_Verdict::administrator;
  } else {
    // Streamed through the list's own buffer, as the admission looks: the registry may be long.
    Token_Reader registry;
    const bool opened = registry.Open_Quietly(files::registry, "r").Ok();
    const std::int64_t found = opened ? registry.Count_Entries(id, [] {}) : 0;
    if (!opened || registry.Failed()) {
      status = IPP_STATUS_ERROR_INTERNAL;
      return "the registry cannot be read";
    }
    if (found == 0) checked.verdict = Remote_Verdict::not_registered;
  }
  std::string message;
  status = Status_Of(checked, message);
  return message;
}

// Writes the document to a spool file of the printer's own in the folder: a name that is new,
// created exclusively and never through a link, readable by this user alone, and removed when
// its job ends.
platform::Status Spool(std::string_view document, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = "ipp-" + std::to_string(::getpid()) + "-" + std::to_string(++spool_count) + ".txt";
    const platform::Status created = platform::Create_Spool_File(name, document);
    if (created.Error() != EEXIST) return created;
  }
  return platform::Status::From_Errno(EEXIST);
}

// Ends the incoming jobs whose document did not come in time. Under incoming.lock.
void Expire_Incoming(std::time_t now) {
  for (Incoming_Job& job : incoming.jobs) {
    if (!job.cancelled && !job.aborted && !job.joining &&
        now - job.created > multiple_operation_time_out) {
      job.aborted = true;
      job.ended = now;
    }
  }
  while (incoming.jobs.size() > max_remembered) incoming.jobs.pop_front();
}

std::size_t Waiting_Incoming() {
  return static_cast<std::size_t>(
      std::count_if(incoming.jobs.begin(), incoming.jobs.end(),
                    [](const Incoming_Job& job) { return !job.cancelled && !job.aborted; }));
}

Incoming_Job* Find_Incoming(std::int64_t number) {
  for (Incoming_Job& job : incoming.jobs) {
    if (job.number == number) return &job;
  }
  return nullptr;
}

// Off the server's thread: spools the document, admits it and answers. A refusal removes the
// spool file, so the folder is as it was.
std::string Admit(Message request, const std::string& document, Job_Request job,
                  std::int64_t created_as, std::chrono::steady_clock::time_point deadline) {
  std::string file;
  Remote_Admission admission;
  std::string message;
  ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
  if (const platform::Status spooled = Spool(document, file); !spooled.Ok()) {
    message = "the document could not be spooled: " + spooled.Reason();
  } else {
    admission = Admit_Remote_Job(job.id, file, created_as, deadline);
    status = Status_Of(admission, message);
    if (status != IPP_STATUS_OK) platform::Remove_Spool_File(file);
  }
  if (status != IPP_STATUS_OK) {
    if (created_as != 0) {
      std::lock_guard<std::mutex> hold(incoming.lock);
      if (Incoming_Job* created = Find_Incoming(created_as)) {
        created->joining = false;
        // A busy printer ends nothing: the document may be sent again.
        if (admission.verdict != Remote_Verdict::busy) {
          created->aborted = true;
          created->ended = std::time(nullptr);
        }
      }
    }
    return Error(request.get(), status, message);
  }
  Job_Table table;
  (void)Read_Job_Table(table);
  {
    std::lock_guard<std::mutex> hold(incoming.lock);
    if (!job.name.empty()) incoming.names[admission.job] = job.name;
    if (created_as != 0) incoming.joined.insert(created_as);
    while (incoming.names.size() > max_remembered) incoming.names.erase(incoming.names.begin());
    while (incoming.joined.size() > max_remembered) incoming.joined.erase(incoming.joined.begin());
  }
  Message response = Response(request.get(), IPP_STATUS_OK);
  Note_Unsupported(response.get(), job);
  const Requested wanted(nullptr, Requested::Default::all);
  if (const Job* admitted = table.Find(admission.job)) {
    Add_Job_Attributes(response.get(), *admitted, job.name, wanted);
  } else {
    // The job ended and left the table before it could be read: it is told by its number.
    ippAddInteger(response.get(), IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id",
                  static_cast<int>(admission.job));
    ippAddString(response.get(), IPP_TAG_JOB, IPP_TAG_URI, "job-uri", nullptr,
                 Job_Uri(admission.job).c_str());
    ippAddInteger(response.get(), IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JSTATE_COMPLETED);
    ippAddString(response.get(), IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-state-reasons", nullptr,
                 "job-completed-successfully");
  }
  return Bytes(response);
}

std::string Name_Of(std::int64_t number) {
  std::lock_guard<std::mutex> hold(incoming.lock);
  const auto name = incoming.names.find(number);
  return name == incoming.names.end() ? std::string() : name->second;
}

Step Print_Job(Message request, std::string body, std::size_t document_start) {
  Job_Request job;
  ipp_status_t status;
  if (std::string why = Check_Job_Request(request.get(), true, job, status); !why.empty()) {
    return {Error(request.get(), status, why), {}};
  }
  if (static_cast<std::int64_t>(body.size() - document_start) > document_limit_bytes) {
    return {Error(request.get(), IPP_STATUS_ERROR_REQUEST_ENTITY,
                  "the document is larger than the printer takes"),
            {}};
  }
  body.erase(0, document_start);
  std::string refused = Stopping(request.get());
  std::string busy = Busy(request.get());
  auto shared = std::make_shared<Message>(std::move(request));
  return {"",
          [shared, body = std::move(body), job = std::move(job)](auto deadline) {
            return Admit(std::move(*shared), body, job, 0, deadline);
          },
          std::move(refused),
          std::move(busy),
          {}};
}

std::string Validate_Job(ipp_t* request) {
  Job_Request job;
  ipp_status_t status;
  if (std::string why = Check_Job_Request(request, true, job, status); !why.empty()) {
    return Error(request, status, why);
  }
  if (std::string why = Check_Id(job.id, status); !why.empty()) return Error(request, status, why);
  Message response = Response(request, IPP_STATUS_OK);
  Note_Unsupported(response.get(), job);
  return Bytes(response);
}

// Off the server's thread: takes the job table's next number for the job, so that the number
// told now is the one the job has once its document comes, and answers with it.
std::string Create(Message request, Job_Request job,
                   std::chrono::steady_clock::time_point deadline) {
  const std::int64_t number = Reserve_Job_Number(deadline);
  if (number < 0) return Busy(request.get());
  if (number == 0) {
    return Error(request.get(), IPP_STATUS_ERROR_INTERNAL, "the job table cannot be written");
  }
  Incoming_Job created;
  {
    std::lock_guard<std::mutex> hold(incoming.lock);
    const std::time_t now = std::time(nullptr);
    Expire_Incoming(now);
    created.number = number;
    created.id = job.id;
    created.name = job.name;
    created.created = now;
    incoming.jobs.push_back(created);
  }
  Message response = Response(request.get(), IPP_STATUS_OK);
  Note_Unsupported(response.get(), job);
  Add_Job_Attributes(response.get(), created, Requested(nullptr, Requested::Default::all));
  return Bytes(response);
}

Step Create_Job(Message request) {
  ipp_t* message = request.get();
  Job_Request job;
  ipp_status_t status;
  if (std::string why = Check_Job_Request(message, false, job, status); !why.empty()) {
    return {Error(message, status, why), {}};
  }
  if (std::string why = Check_Id(job.id, status); !why.empty()) {
    return {Error(message, status, why), {}};
  }
  {
    std::lock_guard<std::mutex> hold(incoming.lock);
    Expire_Incoming(std::time(nullptr));
    if (Waiting_Incoming() >= max_incoming) {
      return {Error(message, IPP_STATUS_ERROR_BUSY, "too many jobs wait for their document"), {}};
    }
  }
  std::string refused = Stopping(message);
  std::string busy = Busy(message);
  auto shared = std::make_shared<Message>(std::move(request));
  return {"",
          [shared, job = std::move(job)](auto deadline) mutable {
            return Create(std::move(*shared), std::move(job), deadline);
          },
          std::move(refused),
          std::move(busy),
          {}};
}

Step Send_Document(Message request, std::string body, std::size_t document_start,
                   std::int64_t number) {
  ipp_t* message = request.get();
  ipp_attribute_t* last = ippFindAttribute(message, "last-document", IPP_TAG_ZERO);
  if (!last || ippGetValueTag(last) != IPP_TAG_BOOLEAN || ippGetCount(last) != 1) {
    return {Error(message, IPP_STATUS_ERROR_BAD_REQUEST, "last-document is missing"), {}};
  }
  if (!ippGetBoolean(last, 0)) {
    return {Error(message, IPP_STATUS_ERROR_MULTIPLE_JOBS_NOT_SUPPORTED,
                  "a job has one document, and this one must be its last"),
            {}};
  }
  Job_Request job;
  ipp_status_t status;
  if (std::string why = Check_Job_Request(message, true, job, status); !why.empty()) {
    return {Error(message, status, why), {}};
  }
  {
    std::lock_guard<std::mutex> hold(incoming.lock);
    Expire_Incoming(std::time(nullptr));
    Incoming_Job* created = Find_Incoming(number);
    if (!created) {
      const bool joined = incoming.joined.count(number) > 0;
      Job_Table table;
      const bool in_table = Read_Job_Table(table).Ok() && table.Find(number);
      if (joined || in_table) {
        return {Error(message, IPP_STATUS_ERROR_NOT_POSSIBLE, "the job has its document already"),
                {}};
      }
      return {Error(message, IPP_STATUS_ERROR_NOT_FOUND, "no job has that number"), {}};
    }
    if (created->cancelled || created->aborted) {
      return {Error(message, IPP_STATUS_ERROR_NOT_POSSIBLE, "the job has ended"), {}};
    }
    if (created->id != job.id) {
      return {Error(message, IPP_STATUS_ERROR_NOT_AUTHORIZED, "the job is another user's"), {}};
    }
    if (static_cast<std::int64_t>(body.size() - document_start) > document_limit_bytes) {
      return {Error(message, IPP_STATUS_ERROR_REQUEST_ENTITY,
                    "the document is larger than the printer takes"),
              {}};
    }
    if (created->joining) {
      return {Error(message, IPP_STATUS_ERROR_NOT_POSSIBLE, "the job has its document already"),
              {}};
    }
    if (job.name.empty()) job.name = created->name;
    // Its document is being admitted; a refusal ends the job.
    created->joining = true;
  }
  body.erase(0, document_start);
  std::string refused = Stopping(request.get());
  std::string busy = Busy(request.get());
  auto shared = std::make_shared<Message>(std::move(request));
  // A document that is not admitted at all (the printer is busy, or stopping) may come again.
  const auto dropped = [number] {
    std::lock_guard<std::mutex> hold(incoming.lock);
    if (Incoming_Job* created = Find_Incoming(number)) created->joining = false;
  };
  return {"",
          [shared, body = std::move(body), job = std::move(job), number](auto deadline) {
            return Admit(std::move(*shared), body, job, number, deadline);
          },
          std::move(refused), std::move(busy), dropped};
}

Step Cancel(Message request, std::int64_t number) {
  ipp_t* message = request.get();
  const std::string id = Text_Of(message, "requesting-user-name", IPP_TAG_NAME).value_or("");
  {
    std::lock_guard<std::mutex> hold(incoming.lock);
    if (Incoming_Job* created = Find_Incoming(number);
        created && incoming.joined.count(number) == 0) {
      if (created->cancelled || created->aborted) {
        return {Error(message, IPP_STATUS_ERROR_NOT_POSSIBLE, "the job has ended"), {}};
      }
      if (created->joining) {
        return {Error(message, IPP_STATUS_ERROR_BUSY, "the job's document is being admitted"), {}};
      }
      if (created->id != id) {
        return {Error(message, IPP_STATUS_ERROR_NOT_AUTHORIZED, "the job is another user's"), {}};
      }
      created->cancelled = true;
      created->ended = std::time(nullptr);
      return {Bytes(Response(message, IPP_STATUS_OK)), {}};
    }
  }
  Job_Table table;
  if (const platform::Status read = Read_Job_Table(table); !read.Ok()) {
    return {Error(message, IPP_STATUS_ERROR_INTERNAL, "the job table cannot be read"), {}};
  }
  const Job* job = table.Find(number);
  if (!job) return {Error(message, IPP_STATUS_ERROR_NOT_FOUND, "no job has that number"), {}};
  if (!Is_Unfinished(Shown_State(*job))) {
    return {Error(message, IPP_STATUS_ERROR_NOT_POSSIBLE, "the job has ended"), {}};
  }
  if (job->id != id) {
    return {Error(message, IPP_STATUS_ERROR_NOT_AUTHORIZED, "the job is another user's"), {}};
  }
  std::string refused = Stopping(request.get());
  std::string busy = Busy_Cancel(request.get());
  auto shared = std::make_shared<Message>(std::move(request));
  return {"",
          [shared, number](auto deadline) {
            ipp_t* asked = shared->get();
            switch (Cancel_Job(number, deadline)) {
              case Cancel_Outcome::cancelled:
              case Cancel_Outcome::requested: return Bytes(Response(asked, IPP_STATUS_OK));
              case Cancel_Outcome::already_finished:
                return Error(asked, IPP_STATUS_ERROR_NOT_POSSIBLE, "the job has ended");
              case Cancel_Outcome::not_written:
                return Error(asked, IPP_STATUS_ERROR_INTERNAL,
                             "the job table could not be rewritten");
              case Cancel_Outcome::busy: return Busy_Cancel(asked);
              case Cancel_Outcome::no_such_job: break;
            }
            return Error(asked, IPP_STATUS_ERROR_NOT_FOUND, "no job has that number");
          },
          std::move(refused),
          std::move(busy),
          {}};
}

std::string Get_Job_Attributes(ipp_t* request, std::int64_t number) {
  const Requested wanted(request, Requested::Default::all);
  {
    std::lock_guard<std::mutex> hold(incoming.lock);
    Expire_Incoming(std::time(nullptr));
    if (const Incoming_Job* created = Find_Incoming(number);
        created && incoming.joined.count(number) == 0) {
      Message response = Response(request, IPP_STATUS_OK);
      Add_Job_Attributes(response.get(), *created, wanted);
      return Bytes(response);
    }
  }
  Job_Table table;
  if (!Read_Job_Table(table).Ok()) {
    return Error(request, IPP_STATUS_ERROR_INTERNAL, "the job table cannot be read");
  }
  const Job* job = table.Find(number);
  if (!job) return Error(request, IPP_STATUS_ERROR_NOT_FOUND, "no job has that number");
  Message response = Response(request, IPP_STATUS_OK);
  Add_Job_Attributes(response.get(), *job, Name_Of(number), wanted);
  return Bytes(response);
}

std::string Get_Jobs(ipp_t* request) {
  const std::string which =
      Text_Of(request, "which-jobs", IPP_TAG_KEYWORD).value_or("not-completed");
  if (which != "completed" && which != "not-completed") {
    Message response = Response(request, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES,
                                "which-jobs: completed or not-completed");
    ippCopyAttribute(response.get(), ippFindAttribute(request, "which-jobs", IPP_TAG_ZERO), 0);
    ipp_attribute_t* copied = ippFindAttribute(response.get(), "which-jobs", IPP_TAG_ZERO);
    if (copied) ippSetGroupTag(response.get(), &copied, IPP_TAG_UNSUPPORTED_GROUP);
    return Bytes(response);
  }
  const bool completed = which == "completed";
  int limit = 0;
  if (ipp_attribute_t* asked = ippFindAttribute(request, "limit", IPP_TAG_INTEGER)) {
    limit = ippGetInteger(asked, 0);
    if (limit <= 0) return Error(request, IPP_STATUS_ERROR_BAD_REQUEST, "limit must be above 0");
  }
  std::string only_of;
  if (ipp_attribute_t* mine = ippFindAttribute(request, "my-jobs", IPP_TAG_BOOLEAN);
      mine && ippGetBoolean(mine, 0)) {
    only_of = Text_Of(request, "requesting-user-name", IPP_TAG_NAME).value_or("");
    if (only_of.empty()) {
      return Error(request, IPP_STATUS_ERROR_BAD_REQUEST, "my-jobs needs requesting-user-name");
    }
  }
  const Requested wanted(request, Requested::Default::job_uri_and_id);
  Job_Table table;
  if (!Read_Job_Table(table).Ok()) {
    return Error(request, IPP_STATUS_ERROR_INTERNAL, "the job table cannot be read");
  }
  std::vector<const Job*> jobs;
  for (const Job& job : table.jobs) {
    if (Is_Unfinished(Shown_State(job)) == completed) continue;
    if (!only_of.empty() && job.id != only_of) continue;
    jobs.push_back(&job);
  }
  // The jobs that ended are told newest first; those that wait or print in the order they print.
  if (completed) std::reverse(jobs.begin(), jobs.end());
  std::vector<Incoming_Job> created;
  std::map<std::int64_t, std::string> names;
  {
    std::lock_guard<std::mutex> hold(incoming.lock);
    Expire_Incoming(std::time(nullptr));
    for (const Incoming_Job& job : incoming.jobs) {
      if (incoming.joined.count(job.number) > 0) continue;
      const bool ended = job.cancelled || job.aborted;
      if (ended != completed || (!only_of.empty() && job.id != only_of)) continue;
      created.push_back(job);
    }
    names = incoming.names;
  }
  Message response = Response(request, IPP_STATUS_OK);
  int told = 0;
  const auto room = [&] { return limit == 0 || told < limit; };
  for (const Job* job : jobs) {
    if (!room()) break;
    if (told > 0) ippAddSeparator(response.get());
    const auto name = names.find(job->number);
    Add_Job_Attributes(response.get(), *job, name == names.end() ? "" : name->second, wanted);
    ++told;
  }
  for (const Incoming_Job& job : created) {
    if (!room()) break;
    if (told > 0) ippAddSeparator(response.get());
    Add_Job_Attributes(response.get(), job, wanted);
    ++told;
  }
  return Bytes(response);
}

std::string Get_Printer_Attributes(ipp_t* request) {
  if (const std::optional<std::string> format =
          Text_Of(request, "document-format", IPP_TAG_MIMETYPE);
      format && !Format_Supported(*format)) {
    return Error(request, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED,
                 "the printer prints text/plain only");
  }
  Message response = Response(request, IPP_STATUS_OK);
  Printer_Facts facts = Read_Printer_Facts();
  facts.accepting = !Desk_Stopped();
  Add_Printer_Attributes(response.get(), facts, Requested(request, Requested::Default::all));
  return Bytes(response);
}

}  // namespace

Step Take_Request(std::string body) {
  Read_Message_Result read = Read_Message(body);
  if (read.outcome != Read_Outcome::whole) return {Unreadable(read), {}};
  Message request = std::move(read.message);
  ipp_t* message = request.get();
  int minor = 0;
  const int major = ippGetVersion(message, &minor);
  if (major != 1 && major != 2) {
    Message response = Response(message, IPP_STATUS_ERROR_VERSION_NOT_SUPPORTED,
                                "the printer speaks IPP 1.0, 1.1 and 2.0");
    ippSetVersion(response.get(), 1, 1);
    return {Bytes(response), {}};
  }
  if (ippGetRequestId(message) <= 0) {
    return {Error(message, IPP_STATUS_ERROR_BAD_REQUEST, "the request id must be above 0"), {}};
  }
  ipp_status_t status;
  if (std::string why = Check_First_Attributes(message, status); !why.empty()) {
    return {Error(message, status, why), {}};
  }
  // As a number: a request may carry any 16 bits, and most are no operation libcups names.
  const int operation = ippGetOperation(message);
  switch (operation) {
    case IPP_OP_PRINT_JOB:
    case IPP_OP_VALIDATE_JOB:
    case IPP_OP_CREATE_JOB:
    case IPP_OP_SEND_DOCUMENT:
    case IPP_OP_CANCEL_JOB:
    case IPP_OP_GET_JOB_ATTRIBUTES:
    case IPP_OP_GET_JOBS:
    case IPP_OP_GET_PRINTER_ATTRIBUTES: break;
    default:
      return {Error(message, IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED,
                    "the printer does not perform this operation"),
              {}};
  }
  Target_Job job;
  if (std::string why = Check_Target(message, operation, job, status); !why.empty()) {
    return {Error(message, status, why), {}};
  }
  // A document may come with Print-Job and Send-Document only.
  const std::size_t start = read.document_start;
  const bool has_document = body.size() > start;
  if (has_document && operation != IPP_OP_PRINT_JOB && operation != IPP_OP_SEND_DOCUMENT) {
    return {Error(message, IPP_STATUS_ERROR_BAD_REQUEST, "this operation takes no document"), {}};
  }
  switch (operation) {
    case IPP_OP_PRINT_JOB: return Print_Job(std::move(request), std::move(body), start);
    case IPP_OP_VALIDATE_JOB: return {Validate_Job(message), {}};
    case IPP_OP_CREATE_JOB: return Create_Job(std::move(request));
    case IPP_OP_SEND_DOCUMENT:
      return Send_Document(std::move(request), std::move(body), start, job.number);
    case IPP_OP_CANCEL_JOB: return Cancel(std::move(request), job.number);
    case IPP_OP_GET_JOB_ATTRIBUTES: return {Get_Job_Attributes(message, job.number), {}};
    case IPP_OP_GET_JOBS: return {Get_Jobs(message), {}};
    default: return {Get_Printer_Attributes(message), {}};
  }
}

}  // namespace ipp
