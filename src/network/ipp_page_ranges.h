// The job template attributes that say which pages print and what changes for some of them:
// page-ranges, and overrides with its members. Read from a job's creation request, checked as
// the printer can honour them.
#pragma once

#include <cups/ipp.h>

#include <array>
#include <optional>

#include "documents/page_selection.h"

namespace ipp {

// The pages that `page_ranges` (page-ranges: ranges of pages from 1, in ascending order, none
// overlapping) selects, or nothing when it is not such a list.
std::optional<documents::Page_Selection> Page_Ranges_Of(ipp_attribute_t* page_ranges);

// The members an override may have (overrides-supported): the documents and pages it is for, and
// the job template attributes that may differ from page to page. "document-number" is the name
// IPP Everywhere's conformance files look for, taken as "document-numbers" is.
inline constexpr std::array<const char*, 9> override_members = {
    "document-number", "document-numbers", "media",         "media-col", "orientation-requested",
    "pages",           "print-color-mode", "print-quality", "sides"};

// Whether `overrides` asks only for what the printer can do: each value a collection of the
// members above, its document-numbers and pages valid ranges as page-ranges' are, and each other
// member a value that `template_value_supported` takes (the printer has one value of each, so an
// override may ask only for that value, and changes nothing that prints).
bool Overrides_Supported(ipp_attribute_t* overrides,
                         bool (*template_value_supported)(ipp_attribute_t*));

}  // namespace ipp
