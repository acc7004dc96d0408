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
#include "documents/document.h"
#include "documents/format.h"
#include "network/ipp_desk.h"
#include "network/ipp_jobs.h"
#include "network/ipp_message.h"
#include "network/ipp_printer.h"
#include "platform/clock.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "platform/process.h"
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

constexpr const char* unsupported_format =
    "the printer prints text/plain, application/pdf, image/pwg-raster, image/urf and image/jpeg";

}  // namespace

// A request's document, spooled as it came: removed with this unless its job was admitted.
struct Spooled_Document {
  platform::Spool_Writer file;
  bool present = false;   // the request carried document bytes
  std::int64_t size = 0;  // its bytes
  bool kept = false;      // its job was admitted with it as its text
  ~Spooled_Document() {
    if (!kept) file.Remove();
  }
};

namespace {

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
         operation == IPP_OP_GET_JOB_ATTRIBUTES || operation == IPP_OP_CLOSE_JOB;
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

// Whether a media-col asks for the one sheet in the one tray: each member it names has the
// printer's value (the margins are the printer's to choose, whatever is asked).
bool Media_Col_Supported(ipp_attribute_t* attribute) {
  if (ippGetCount(attribute) != 1) return false;
  ipp_t* col = ippGetCollection(attribute, 0);
  const auto keyword_is = [col](const char* member, std::string_view value) {
    ipp_attribute_t* found = ippFindAttribute(col, member, IPP_TAG_ZERO);
    if (!found) return true;
    const char* given = ippGetString(found, 0, nullptr);
    return ippGetCount(found) == 1 && given && given == value;
  };
  if (!keyword_is("media-size-name", "iso_a4_210x297mm") || !keyword_is("media-source", "main") ||
      !keyword_is("media-type", "stationery")) {
    return false;
  }
  if (ipp_attribute_t* size = ippFindAttribute(col, "media-size", IPP_TAG_ZERO)) {
    ipp_t* dimensions = ippGetValueTag(size) == IPP_TAG_BEGIN_COLLECTION && ippGetCount(size) == 1
                            ? ippGetCollection(size, 0)
                            : nullptr;
    if (!dimensions) return false;
    ipp_attribute_t* x = ippFindAttribute(dimensions, "x-dimension", IPP_TAG_INTEGER);
    ipp_attribute_t* y = ippFindAttribute(dimensions, "y-dimension", IPP_TAG_INTEGER);
    if (!x || !y || ippGetInteger(x, 0) != 21000 || ippGetInteger(y, 0) != 29700) return false;
  }
  return true;
}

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
  if (name == "print-color-mode") return one_keyword("monochrome");
  if (name == "print-content-optimize" || name == "print-rendering-intent") {
    return one_keyword("auto");
  }
  if (name == "media-col") return tag == IPP_TAG_BEGIN_COLLECTION && Media_Col_Supported(attribute);
  return true;  // anything else is taken and has no effect
}

// Checks what a job creation asks for; "" when it may go on, or why not (with the status).
std::string Check_Job_Request(ipp_t* request, bool with_document, Job_Request& job,
                              ipp_status_t& status) {
  status = IPP_STATUS_ERROR_BAD_REQUEST;
  job.id = Text_Of(request, "requesting-user-name", IPP_TAG_NAME).value_or("");
  job.name = Text_Of(request, "job-name", IPP_TAG_NAME).value_or("");
  if (job.name.empty()) job.name = Text_Of(request, "document-name", IPP_TAG_NAME).value_or("");
  if (job.id.empty()) {
    status = IPP_STATUS_ERROR_NOT_AUTHORIZED;
    return "requesting-user-name names who prints, and is missing";
  }
  if (with_document) {
    if (const std::optional<std::string> format =
            Text_Of(request, "document-format", IPP_TAG_MIMETYPE);
        format && !Format_Supported(*format)) {
      status = IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED;
      return unsupported_format;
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
ipp_status_t Status_Of(Refusal refusal, std::string& message) {
  const Refusal_Row& row = Row_Of(refusal);
  message = row.ipp_words;
  return static_cast<ipp_status_t>(row.ipp);
}
static_assert(ipp_status::ok == IPP_STATUS_OK &&
              ipp_status::not_authorized == IPP_STATUS_ERROR_NOT_AUTHORIZED &&
              ipp_status::not_possible == IPP_STATUS_ERROR_NOT_POSSIBLE &&
              ipp_status::document_format_not_supported ==
                  IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED &&
              ipp_status::internal_error == IPP_STATUS_ERROR_INTERNAL &&
              ipp_status::busy == IPP_STATUS_ERROR_BUSY);

// The registry's view of an ID, read without a lock: the refusal an admission would give it, in
// the same words, or "" when it may print.
std::string Check_Id(const std::string& id, ipp_status_t& status) {
  Refusal checked = Refusal::none;
  if (Is_Administrator_Id(id)) {
    checked = Refusal::administrator;
  } else {
    // Streamed through the list's own buffer, as the admission looks: the registry may be long.
    Token_Reader registry;
    const bool opened = registry.Open_Quietly(files::registry, "r").Ok();
    const std::int64_t found = opened ? registry.Count_Entries(id, [] {}) : 0;
    if (!opened || registry.Failed()) {
      status = IPP_STATUS_ERROR_INTERNAL;
      return "the registry cannot be read";
    }
    if (found == 0) checked = Refusal::unregistered;
  }
  std::string message;
  status = Status_Of(checked, message);
  return message;
}

// A new name for a spool file of the printer's own in the folder: "ipp-PID-N.txt". The file is
// created exclusively and never through a link, readable by this user alone, and removed when
// its job ends.
std::string Spool_Name() {
  return "ipp-" + std::to_string(platform::Process_Id()) + "-" + std::to_string(++spool_count) +
         ".txt";
}

// Creates `writer`'s file under a new spool name.
platform::Status Create_Spool(platform::Spool_Writer& writer) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const platform::Status created = writer.Create(Spool_Name());
    if (created.Error() != EEXIST) return created;
  }
  return platform::Status::From_Errno(EEXIST);
}

// The format a request's document is decoded as: the one it names, or, as the printer's default,
// the one its first bytes show.
documents::Format Declared_Format(ipp_t* request) {
  const std::optional<std::string> named = Text_Of(request, "document-format", IPP_TAG_MIMETYPE);
  return named ? documents::Format_Named(*named).value_or(documents::Format::octet_stream)
               : documents::Format::octet_stream;
}

// The format of the spooled file `name` as its first bytes show it.
platform::Status Sense_Spooled(const std::string& name, documents::Format& format) {
  platform::Reader document;
  if (platform::Status opened = platform::Open_Text_To_Print(document, name); !opened.Ok()) {
    return opened;
  }
  const std::string first = documents::First_Bytes(document);
  if (document.Failed()) return document.Read_Failure();
  format = documents::Sense_Format(first);
  return {};
}

// The text a job prints, from its spooled document: the spool file itself for a text, or a
// second spool file that holds the decoded text (the document's own is removed then). Fails with
// Is_Undecodable for a document that does not decode as its format, the spool files removed.
platform::Status Text_Of_Document(Spooled_Document& document, documents::Format format,
                                  platform::Spool_Writer& decoded, std::string& text) {
  if (!document.present) {
    // No bytes at all: an empty text, as a text file with nothing in it prints.
    if (platform::Status created = Create_Spool(document.file); !created.Ok()) return created;
    if (platform::Status finished = document.file.Finish(); !finished.Ok()) return finished;
  }
  if (format == documents::Format::octet_stream) {
    if (platform::Status sensed = Sense_Spooled(document.file.Name(), format); !sensed.Ok()) {
      return sensed;
    }
  }
  if (format == documents::Format::text) {
    text = document.file.Name();
    return {};
  }
  if (platform::Status created = Create_Spool(decoded); !created.Ok()) return created;
  const platform::Status done = documents::Decode_Document(
      document.file.Name(), format, [&](std::string_view piece) { return decoded.Append(piece); });
  document.file.Remove();
  if (!done.Ok()) {
    decoded.Remove();
    return done;
  }
  if (platform::Status finished = decoded.Finish(); !finished.Ok()) return finished;
  text = decoded.Name();
  return {};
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

// Off the server's thread: turns the spooled document into the text its job prints, admits that
// text and answers. A refusal removes the spool files, so the folder is as it was.
std::string Admit(Message request, const std::shared_ptr<Spooled_Document>& document,
                  Job_Request job, std::int64_t created_as,
                  std::chrono::steady_clock::time_point deadline) {
  Verdict admission;
  std::string message;
  ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
  platform::Spool_Writer decoded;
  std::string file;
  const platform::Status made =
      Text_Of_Document(*document, Declared_Format(request.get()), decoded, file);
  if (!made.Ok()) {
    if (documents::Is_Undecodable(made)) {
      status = IPP_STATUS_ERROR_DOCUMENT_FORMAT_ERROR;
      message = "the document does not decode: " + made.Reason();
    } else {
      message = "the document could not be spooled: " + made.Reason();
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
    admission = Admit_Remote_Job(job.id, file, created_as, deadline, job.name);
    status = Status_Of(admission.refusal, message);
  }
  if (status != IPP_STATUS_OK) {
    decoded.Remove();
    document->file.Remove();
    if (created_as != 0) {
      std::lock_guard<std::mutex> hold(incoming.lock);
      if (Incoming_Job* created = Find_Incoming(created_as)) {
        created->joining = false;
        // A busy printer ends nothing: the document may be sent again.
        if (admission.refusal != Refusal::busy) {
          created->aborted = true;
          created->ended = platform::Wall_Seconds();
        }
      }
    }
    return Error(request.get(), status, message);
  }
  // The job has its text now; the print engine removes it when the job ends.
  document->kept = true;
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

std::string Too_Large(ipp_t* request) {
  return Error(request, IPP_STATUS_ERROR_REQUEST_ENTITY,
               "the document is larger than the printer takes");
}

Step Print_Job(Message request, std::shared_ptr<Spooled_Document> document) {
  Job_Request job;
  ipp_status_t status;
  if (std::string why = Check_Job_Request(request.get(), true, job, status); !why.empty()) {
    return {Error(request.get(), status, why), {}};
  }
  if (document->size > document_limit_bytes) return {Too_Large(request.get()), {}};
  std::string refused = Stopping(request.get());
  std::string busy = Busy(request.get());
  auto shared = std::make_shared<Message>(std::move(request));
  return {"",
          [shared, document = std::move(document), job = std::move(job)](auto deadline) {
            return Admit(std::move(*shared), document, job, 0, deadline);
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
    const std::time_t now = platform::Wall_Seconds();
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
    Expire_Incoming(platform::Wall_Seconds());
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

Step Send_Document(Message request, std::shared_ptr<Spooled_Document> document,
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
    Expire_Incoming(platform::Wall_Seconds());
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
    if (document->size > document_limit_bytes) return {Too_Large(message), {}};
    if (created->joining) {
      return {Error(message, IPP_STATUS_ERROR_NOT_POSSIBLE, "the job has its document already"),
              {}};
    }
    if (job.name.empty()) job.name = created->name;
    // Its document is being admitted; a refusal ends the job.
    created->joining = true;
  }
  std::string refused = Stopping(request.get());
  std::string busy = Busy(request.get());
  auto shared = std::make_shared<Message>(std::move(request));
  // A document that is not admitted at all (the printer is busy, or stopping) may come again.
  const auto dropped = [number] {
    std::lock_guard<std::mutex> hold(incoming.lock);
    if (Incoming_Job* created = Find_Incoming(number)) created->joining = false;
  };
  return {"",
          [shared, document = std::move(document), job = std::move(job), number](auto deadline) {
            return Admit(std::move(*shared), document, job, number, deadline);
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
      created->ended = platform::Wall_Seconds();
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
    Expire_Incoming(platform::Wall_Seconds());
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
  // job-ids names the jobs to tell, whatever their state.
  std::set<std::int64_t> ids;
  ipp_attribute_t* asked_ids = ippFindAttribute(request, "job-ids", IPP_TAG_ZERO);
  if (asked_ids) {
    if (ippGetValueTag(asked_ids) != IPP_TAG_INTEGER) {
      return Error(request, IPP_STATUS_ERROR_BAD_REQUEST, "job-ids must be integers");
    }
    for (int i = 0; i < ippGetCount(asked_ids); ++i) {
      const int id = ippGetInteger(asked_ids, i);
      if (id <= 0) return Error(request, IPP_STATUS_ERROR_BAD_REQUEST, "job-ids must be above 0");
      ids.insert(id);
    }
  }
  const auto chosen = [&](std::int64_t number, bool unfinished) {
    return asked_ids ? ids.count(number) > 0 : unfinished != completed;
  };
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
    if (!chosen(job.number, Is_Unfinished(Shown_State(job)))) continue;
    if (!only_of.empty() && job.id != only_of) continue;
    jobs.push_back(&job);
  }
  // The jobs that ended are told newest first; those that wait or print in the order they print.
  if (completed && !asked_ids) std::reverse(jobs.begin(), jobs.end());
  std::vector<Incoming_Job> created;
  std::map<std::int64_t, std::string> names;
  {
    std::lock_guard<std::mutex> hold(incoming.lock);
    Expire_Incoming(platform::Wall_Seconds());
    for (const Incoming_Job& job : incoming.jobs) {
      if (incoming.joined.count(job.number) > 0) continue;
      const bool ended = job.cancelled || job.aborted;
      if (!chosen(job.number, !ended) || (!only_of.empty() && job.id != only_of)) continue;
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

// Cancels every job of the requesting user that waits or prints (or those of job-ids among
// them): the jobs that wait for their document at once, the table's off the server's thread.
Step Cancel_My_Jobs(Message request) {
  ipp_t* message = request.get();
  const std::string id = Text_Of(message, "requesting-user-name", IPP_TAG_NAME).value_or("");
  if (id.empty()) {
    return {Error(message, IPP_STATUS_ERROR_NOT_AUTHORIZED,
                  "requesting-user-name names whose jobs to cancel, and is missing"),
            {}};
  }
  std::optional<std::set<std::int64_t>> only;
  if (ipp_attribute_t* asked = ippFindAttribute(message, "job-ids", IPP_TAG_ZERO)) {
    if (ippGetValueTag(asked) != IPP_TAG_INTEGER) {
      return {Error(message, IPP_STATUS_ERROR_BAD_REQUEST, "job-ids must be integers"), {}};
    }
    only.emplace();
    for (int i = 0; i < ippGetCount(asked); ++i) only->insert(ippGetInteger(asked, i));
  }
  Job_Table table;
  if (!Read_Job_Table(table).Ok()) {
    return {Error(message, IPP_STATUS_ERROR_INTERNAL, "the job table cannot be read"), {}};
  }
  // A job named by job-ids that is another user's, or has ended, is not cancelled at all.
  std::vector<std::int64_t> numbers;
  std::set<std::int64_t> found;
  for (const Job& job : table.jobs) {
    if (only && only->count(job.number) == 0) continue;
    found.insert(job.number);
    if (!Is_Unfinished(Shown_State(job))) {
      if (only) return {Error(message, IPP_STATUS_ERROR_NOT_POSSIBLE, "a job has ended"), {}};
      continue;
    }
    if (job.id != id) {
      if (only) {
        return {Error(message, IPP_STATUS_ERROR_NOT_AUTHORIZED, "a job is another user's"), {}};
      }
      continue;
    }
    numbers.push_back(job.number);
  }
  {
    std::lock_guard<std::mutex> hold(incoming.lock);
    Expire_Incoming(platform::Wall_Seconds());
    std::vector<Incoming_Job*> mine;
    for (Incoming_Job& job : incoming.jobs) {
      if (job.joining || (only && only->count(job.number) == 0)) continue;
      found.insert(job.number);
      if (job.cancelled || job.aborted) {
        if (only) return {Error(message, IPP_STATUS_ERROR_NOT_POSSIBLE, "a job has ended"), {}};
        continue;
      }
      if (job.id != id) {
        if (only) {
          return {Error(message, IPP_STATUS_ERROR_NOT_AUTHORIZED, "a job is another user's"), {}};
        }
        continue;
      }
      mine.push_back(&job);
    }
    if (only && found.size() < only->size()) {
      return {Error(message, IPP_STATUS_ERROR_NOT_FOUND, "no job has that number"), {}};
    }
    const std::time_t now = platform::Wall_Seconds();
    for (Incoming_Job* job : mine) {
      job->cancelled = true;
      job->ended = now;
    }
  }
  if (numbers.empty()) return {Bytes(Response(message, IPP_STATUS_OK)), {}};
  std::string refused = Stopping(message);
  std::string busy = Busy_Cancel(message);
  auto shared = std::make_shared<Message>(std::move(request));
  return {"",
          [shared, numbers = std::move(numbers)](auto deadline) {
            ipp_t* asked = shared->get();
            // The newest first, so that no job of the user's moves up into a slot that the
            // cancel of an older one frees.
            for (auto number = numbers.rbegin(); number != numbers.rend(); ++number) {
              switch (Cancel_Job(*number, deadline)) {
                case Cancel_Outcome::cancelled:
                case Cancel_Outcome::requested:
                case Cancel_Outcome::already_finished:
                case Cancel_Outcome::no_such_job: break;
                case Cancel_Outcome::not_written:
                  return Error(asked, IPP_STATUS_ERROR_INTERNAL,
                               "the job table could not be rewritten");
                case Cancel_Outcome::busy: return Busy_Cancel(asked);
              }
            }
            return Bytes(Response(asked, IPP_STATUS_OK));
          },
          std::move(refused),
          std::move(busy),
          {}};
}

// A job has one document, which is its last: closing a job that has it changes nothing, and a
// job closed before its document came has nothing to print and ends.
std::string Close_Job(ipp_t* request, std::int64_t named) {
  const std::string id = Text_Of(request, "requesting-user-name", IPP_TAG_NAME).value_or("");
  {
    std::lock_guard<std::mutex> hold(incoming.lock);
    Expire_Incoming(platform::Wall_Seconds());
    if (Incoming_Job* created = Find_Incoming(named); created && !created->joining) {
      if (created->cancelled || created->aborted) {
        return Error(request, IPP_STATUS_ERROR_NOT_POSSIBLE, "the job has ended");
      }
      if (created->id != id) {
        return Error(request, IPP_STATUS_ERROR_NOT_AUTHORIZED, "the job is another user's");
      }
      created->aborted = true;
      created->ended = platform::Wall_Seconds();
      return Bytes(Response(request, IPP_STATUS_OK));
    }
  }
  const std::int64_t number = named;
  Job_Table table;
  if (!Read_Job_Table(table).Ok()) {
    return Error(request, IPP_STATUS_ERROR_INTERNAL, "the job table cannot be read");
  }
  const Job* job = table.Find(number);
  if (!job) return Error(request, IPP_STATUS_ERROR_NOT_FOUND, "no job has that number");
  if (job->id != id) {
    return Error(request, IPP_STATUS_ERROR_NOT_AUTHORIZED, "the job is another user's");
  }
  return Bytes(Response(request, IPP_STATUS_OK));
}

// Shows the printer to whoever stands by it: a line on the console's terminal and a banner on
// the status page (display), the terminal's bell (sound). Neither reaches a pipe.
std::string Identify_Printer(ipp_t* request) {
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
    ippCopyAttribute(response.get(), actions, 0);
    ipp_attribute_t* copied = ippFindAttribute(response.get(), "identify-actions", IPP_TAG_ZERO);
    if (copied) ippSetGroupTag(response.get(), &copied, IPP_TAG_UNSUPPORTED_GROUP);
    return Bytes(response);
  }
  std::string said = Text_Of(request, "message", IPP_TAG_TEXT).value_or("");
  if (said.empty()) said = "here I am";
  if (display) {
    const std::string who = Text_Of(request, "requesting-user-name", IPP_TAG_NAME).value_or("");
    Show_Identify(said, platform::Wall_Seconds());
    platform::Hint("netprinter: identify" +
                   (who.empty() ? std::string() : " (asked by " + who + ")") + ": " + said);
  }
  if (sound && platform::Error_Stream_Is_Terminal()) platform::Write_Error("\a");
  Message response = Response(request, IPP_STATUS_OK);
  if (unsupported) {
    ippCopyAttribute(response.get(), unsupported, 0);
    ipp_attribute_t* copied = ippFindAttribute(response.get(), "identify-actions", IPP_TAG_ZERO);
    if (copied) ippSetGroupTag(response.get(), &copied, IPP_TAG_UNSUPPORTED_GROUP);
    ippSetStatusCode(response.get(), IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED);
  }
  return Bytes(response);
}

std::string Get_Printer_Attributes(ipp_t* request) {
  if (const std::optional<std::string> format =
          Text_Of(request, "document-format", IPP_TAG_MIMETYPE);
      format && !Format_Supported(*format)) {
    return Error(request, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED, unsupported_format);
  }
  Message response = Response(request, IPP_STATUS_OK);
  Printer_Facts facts = Read_Printer_Facts();
  facts.accepting = !Desk_Stopped();
  Add_Printer_Attributes(response.get(), facts, Requested(request, Requested::Default::all));
  return Bytes(response);
}

}  // namespace

// Answers a request whose attributes `read` holds and whose document, if it had one, has been
// spooled whole.
Step Answer(Read_Message_Result read, const std::shared_ptr<Spooled_Document>& document) {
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
    case IPP_OP_GET_PRINTER_ATTRIBUTES:
    case IPP_OP_CANCEL_MY_JOBS:
    case IPP_OP_CLOSE_JOB:
    case IPP_OP_IDENTIFY_PRINTER: break;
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
  if (document->present && operation != IPP_OP_PRINT_JOB && operation != IPP_OP_SEND_DOCUMENT) {
    return {Error(message, IPP_STATUS_ERROR_BAD_REQUEST, "this operation takes no document"), {}};
  }
  switch (operation) {
    case IPP_OP_PRINT_JOB: return Print_Job(std::move(request), document);
    case IPP_OP_VALIDATE_JOB: return {Validate_Job(message), {}};
    case IPP_OP_CREATE_JOB: return Create_Job(std::move(request));
    case IPP_OP_SEND_DOCUMENT: return Send_Document(std::move(request), document, job.number);
    case IPP_OP_CANCEL_JOB: return Cancel(std::move(request), job.number);
    case IPP_OP_GET_JOB_ATTRIBUTES: return {Get_Job_Attributes(message, job.number), {}};
    case IPP_OP_GET_JOBS: return {Get_Jobs(message), {}};
    case IPP_OP_CANCEL_MY_JOBS: return Cancel_My_Jobs(std::move(request));
    case IPP_OP_CLOSE_JOB: return {Close_Job(message, job.number), {}};
    case IPP_OP_IDENTIFY_PRINTER: return {Identify_Printer(message), {}};
    default: return {Get_Printer_Attributes(message), {}};
  }
}

Incoming_Request::Incoming_Request() : document_(std::make_shared<Spooled_Document>()) {}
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
  const int operation = ippGetOperation(read.message.get());
  streams_ = operation == IPP_OP_PRINT_JOB || operation == IPP_OP_SEND_DOCUMENT;
  const std::string rest = attributes_.substr(read.document_start);
  attributes_.resize(read.document_start);
  return Take_Document(rest);
}

std::optional<std::string> Incoming_Request::Take_Document(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  Spooled_Document& document = *document_;
  document.present = true;
  document.size += static_cast<std::int64_t>(bytes.size());
  const auto request = [&] { return Read_Message(attributes_).message; };
  if (document.size > document_limit_bytes) {
    document.file.Remove();
    return Too_Large(request().get());
  }
  // The document of an operation that takes none is not kept: its request is refused whole.
  if (!streams_) return std::nullopt;
  if (document.file.Name().empty()) {
    if (const platform::Status created = Create_Spool(document.file); !created.Ok()) {
      return Error(request().get(), IPP_STATUS_ERROR_INTERNAL,
                   "the document could not be spooled: " + created.Reason());
    }
  }
  if (const platform::Status written = document.file.Append(bytes); !written.Ok()) {
    document.file.Remove();
    return Error(request().get(), IPP_STATUS_ERROR_INTERNAL,
                 "the document could not be spooled: " + written.Reason());
  }
  return std::nullopt;
}

Step Incoming_Request::Finish() {
  if (!read_) {
    if (std::optional<std::string> answer = Read_Attributes()) return {std::move(*answer), {}};
  }
  if (!document_->file.Name().empty()) {
    if (const platform::Status finished = document_->file.Finish(); !finished.Ok()) {
      Message request = Read_Message(attributes_).message;
      return {Error(request.get(), IPP_STATUS_ERROR_INTERNAL,
                    "the document could not be spooled: " + finished.Reason()),
              {}};
    }
  }
  return Answer(Read_Message(attributes_), document_);
}

Step Take_Request(std::string body) {
  Incoming_Request request;
  if (std::optional<std::string> answer = request.Take(body)) return {std::move(*answer), {}};
  return request.Finish();
}

}  // namespace ipp
