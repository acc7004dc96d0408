/*
 * Turns the attributes of an IPP request into a Job_Request, or into the Failure to answer with,
 * and turns an admission's verdict into an IPP status. Check_Job_Request fills the job and gathers
 * the attributes that the printer cannot honour; Note_Unsupported later copies those into the
 * response. The gathered pointers still belong to the request, which must therefore outlive both
 * calls. Check_Id looks a user up in the registry ahead of an admission, and words its refusals
 * through Status_Of as well.
 */
#include "network/ipp_job_request.h"

#include <cstdint>
#include <string_view>

#include "network/ipp_job_template.h"
#include "network/ipp_page_ranges.h"
#include "network/ipp_printer.h"
#include "platform/files.h"
#include "state/state.h"
#include "store/token_list.h"
#include "util/visible_text.h"

namespace ipp {
namespace {

// The longest name a job may have, in bytes: what IPP's name syntax holds.
constexpr std::size_t max_name_bytes = 255;

// Whether the request's `attribute` (job-name, document-name), when it names one, is a name
// this printer keeps: UTF-8, of max_name_bytes at most.
std::optional<Failure> Check_Name(ipp_t* request, const char* attribute) {
  // IPP_TAG_ZERO finds the attribute whatever its syntax. One that is absent, outside the
  // operation group or not a name passes, so nullopt means only that no fault was found here.
  ipp_attribute_t* found = ippFindAttribute(request, attribute, IPP_TAG_ZERO);
  if (!found || ippGetGroupTag(found) != IPP_TAG_OPERATION) return std::nullopt;
  const ipp_tag_t tag = ippGetValueTag(found);
  if (tag != IPP_TAG_NAME && tag != IPP_TAG_NAMELANG) return std::nullopt;
  const char* value = ippGetString(found, 0, nullptr);
  const std::string_view name = value ? value : "";
  // Bytes are counted, not characters: 128 letters of two bytes each make 256 and are refused,
  // while 255 bytes pass.
  if (name.size() > max_name_bytes) {
    return Failure{IPP_STATUS_ERROR_BAD_REQUEST,
                   std::string(attribute) + " is longer than 255 bytes"};
  }
  if (!util::Is_Utf8(name)) {
    return Failure{IPP_STATUS_ERROR_BAD_REQUEST, std::string(attribute) + " is not UTF-8"};
  }
  return std::nullopt;
}

int Attributes_In(ipp_t* message) {
  int count = 0;
  // This walk moves the message's own cursor, so it must not be called from inside another walk of
  // the same message.
  for (ipp_attribute_t* attribute = ippFirstAttribute(message); attribute;
       attribute = ippNextAttribute(message)) {
    ++count;
  }
  return count;
}

}  // namespace

const Failure busy_job{IPP_STATUS_ERROR_BUSY, "the printer is busy; try again later"};
const Failure unsupported_format{
    IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED,
    "the printer prints text/plain, application/pdf, image/pwg-raster, image/urf and image/jpeg"};

std::optional<Failure> Check_Job_Request(ipp_t* request, bool with_document, Job_Request& job) {
  for (const char* name : {"job-name", "document-name"}) {
    if (std::optional<Failure> failure = Check_Name(request, name)) return failure;
  }
  job.id = Requesting_User(request);
  job.name = Text_Of(request, "job-name", IPP_TAG_NAME).value_or("");
  // An empty job-name counts as none, so the document's name is used then too; with neither, the
  // job's name stays empty.
  if (job.name.empty()) job.name = Text_Of(request, "document-name", IPP_TAG_NAME).value_or("");
  if (job.id.empty()) {
    return Failure{IPP_STATUS_ERROR_NOT_AUTHORIZED,
                   "requesting-user-name names who prints, and is missing"};
  }
  // Without a document in the request, its format and compression are not looked at here.
  if (with_document) {
    if (const std::optional<std::string> format =
            Text_Of(request, "document-format", IPP_TAG_MIMETYPE);
        format && !Format_Supported(*format)) {
      return unsupported_format;
    }
    if (const std::optional<std::string> compression =
            Text_Of(request, "compression", IPP_TAG_KEYWORD);
        compression && *compression != "none" && *compression != "gzip" &&
        *compression != "deflate") {
      return Failure{IPP_STATUS_ERROR_COMPRESSION_NOT_SUPPORTED,
                     "the printer takes documents compressed with gzip or deflate, or none"};
    }
  }
  for (ipp_attribute_t* attribute = ippFirstAttribute(request); attribute;
       attribute = ippNextAttribute(request)) {
    // An attribute that separates groups has no name, and a string_view must not be made from a
    // null pointer.
    const std::string_view name = ippGetName(attribute) ? ippGetName(attribute) : "";
    const ipp_tag_t group = ippGetGroupTag(attribute);
    // A job's template attributes are checked in the operation group too, where some clients put
    // them (job-hold-until among them); a job attribute that the printer does not know is
    // ignored, and told so.
    if (group == IPP_TAG_OPERATION && Is_Template_Attribute(name) && name != "page-ranges") {
      if (!Template_Value_Supported(attribute)) job.unsupported.push_back(attribute);
      // Done with this attribute: the job group's test below would only skip it.
      continue;
    }
    if (group != IPP_TAG_JOB) continue;
    if (!Is_Creation_Attribute(name) || !Template_Value_Supported(attribute)) {
      job.unsupported.push_back(attribute);
    } else if (std::string_view(ippGetName(attribute) ? ippGetName(attribute) : "") ==
               "page-ranges") {
      // The dereference needs Template_Value_Supported, passed just above, to have turned away any
      // page-ranges that Page_Ranges_Of cannot read.
      job.pages = *Page_Ranges_Of(attribute);
    }
  }
  ipp_attribute_t* fidelity = ippFindAttribute(request, "ipp-attribute-fidelity", IPP_TAG_BOOLEAN);
  // Unsupported attributes refuse the job only when the client insists on fidelity. Otherwise
  // nullopt is returned with job.unsupported filled, and the job goes on without them.
  if (!job.unsupported.empty() && fidelity && ippGetBoolean(fidelity, 0)) {
    return Failure{IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES,
                   "the printer cannot do all that the job asks"};
  }
  return std::nullopt;
}

void Note_Unsupported(ipp_t* response, const Job_Request& job) {
  if (job.unsupported.empty()) return;
  // Taken before copying, since copies are added at the end: with 5 attributes before and 2
  // copied, indexes 5 and 6 are the ones moved to the unsupported group.
  const int before = Attributes_In(response);
  for (ipp_attribute_t* attribute : job.unsupported) {
    // The 0 asks for a full copy, so the response does not lean on the request's values.
    ippCopyAttribute(response, attribute, 0);
  }
  // The copies kept the groups they had in the request; they belong in the unsupported group.
  int index = 0;
  for (ipp_attribute_t* attribute = ippFirstAttribute(response); attribute;
       attribute = ippNextAttribute(response), ++index) {
    if (index >= before) ippSetGroupTag(response, &attribute, IPP_TAG_UNSUPPORTED_GROUP);
  }
  // Only a plain success is changed; an error status already set stays as it is.
  if (ippGetStatusCode(response) == IPP_STATUS_OK) {
    ippSetStatusCode(response, IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED);
  }
}

Failure Status_Of(const Verdict& verdict) {
  // An admitted verdict gives a default Failure and looks up no row.
  if (verdict.Admitted()) return {};
  const Refusal_Row& row = Row_Of(verdict.refusal);
  Failure failure{static_cast<ipp_status_t>(row.ipp), row.ipp_words};
  // Which data file could not be written, and why, when the admission says.
  if (verdict.refusal == Refusal::cannot_write && !verdict.reason.empty()) {
    failure.message = "the printer could not take the job: " + verdict.reason;
  }
  return failure;
}
// Status_Of casts a row's plain number to ipp_status_t, which would let a wrong one through
// unnoticed; here the build stops if one of these constants differs from CUPS's.
static_assert(ipp_status::ok == IPP_STATUS_OK &&
              ipp_status::not_authorized == IPP_STATUS_ERROR_NOT_AUTHORIZED &&
              ipp_status::not_possible == IPP_STATUS_ERROR_NOT_POSSIBLE &&
              ipp_status::document_format_not_supported ==
                  IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED &&
              ipp_status::internal_error == IPP_STATUS_ERROR_INTERNAL &&
              ipp_status::busy == IPP_STATUS_ERROR_BUSY);

std::optional<Failure> Check_Id(const std::string& id) {
  // Counts as admitted until a refusal is set below.
  Verdict checked;
  if (Is_Administrator_Id(id)) {
    checked.refusal = Refusal::administrator;
  } else {
    // Streamed through the list's own buffer, as the admission looks: the registry may be long.
    Token_Reader registry;
    const bool opened = registry.Open_Quietly(files::registry, "r").Ok();
    const std::int64_t found = opened ? registry.Count_Entries(id, [] {}) : 0;
    // Failed is asked after the count, because a read that broke off could leave 0 found. That
    // must be told as an internal error, not as an unregistered user.
    if (!opened || registry.Failed()) {
      return Failure{IPP_STATUS_ERROR_INTERNAL, "the registry cannot be read"};
    }
    if (found == 0) checked.refusal = Refusal::unregistered;
  }
  if (checked.Admitted()) return std::nullopt;
  return Status_Of(checked);
}

// A format that is missing and one that Format_Named does not know both become octet_stream;
// nothing is refused here.
documents::Format Declared_Format(ipp_t* request) {
  const std::optional<std::string> named = Text_Of(request, "document-format", IPP_TAG_MIMETYPE);
  return named ? documents::Format_Named(*named).value_or(documents::Format::octet_stream)
               : documents::Format::octet_stream;
}

}  // namespace ipp
