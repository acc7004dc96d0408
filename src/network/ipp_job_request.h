// What a job asks for at its creation (Print-Job, Validate-Job, Create-Job, Send-Document),
// checked before anything is admitted: who asks, the job's name, the document's format and
// compression, and the job template's values.
#pragma once

#include <cups/ipp.h>

#include <optional>
#include <string>
#include <vector>

#include "admission/remote.h"
#include "documents/format.h"
#include "documents/page_selection.h"
#include "network/ipp_message.h"

namespace ipp {

// What a job asks for at its creation, checked: the format, the compression and the template
// values, which the printer has one of each of.
struct Job_Request {
  std::string id;                   // requesting-user-name
  std::string name;                 // job-name
  documents::Page_Selection pages;  // page-ranges
  std::vector<ipp_attribute_t*> unsupported;
};

// The refusals of a format the printer does not print, and of a printer too busy to admit now.
extern const Failure unsupported_format;
extern const Failure busy_job;

// Checks what a job creation asks for (its document's format and compression too, when
// `with_document`): whether it may go on.
std::optional<Failure> Check_Job_Request(ipp_t* request, bool with_document, Job_Request& job);

// Adds the unsupported attributes to the response and marks it as done with some ignored.
void Note_Unsupported(ipp_t* response, const Job_Request& job);

// The IPP status and message of an admission's verdict (IPP_STATUS_OK when it admitted).
Failure Status_Of(const Verdict& verdict);

// The registry's view of an ID, read without a lock: the refusal an admission would give it, in
// the same words, or nothing when it may print.
std::optional<Failure> Check_Id(const std::string& id);

// The format a request's document is decoded as: the one it names, or, as the printer's default,
// the one its first bytes show.
documents::Format Declared_Format(ipp_t* request);

}  // namespace ipp
