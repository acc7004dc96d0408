/*
 * Reads IPP range attributes into page selections and decides whether a job's overrides are
 * acceptable. Both public functions share one range reader, so page-ranges and the ranges inside
 * an override obey the same rules. The override check refuses the whole attribute at the first
 * member that fails.
 */
#include "network/ipp_page_ranges.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace ipp {

namespace {

// The ranges of a 1setOf rangeOfInteger, as a selection of pages.
std::optional<documents::Page_Selection> Ranges_Of(ipp_attribute_t* attribute) {
  if (ippGetValueTag(attribute) != IPP_TAG_RANGE || ippGetCount(attribute) < 1) {
    return std::nullopt;
  }
  std::vector<documents::Page_Range> ranges;
  for (int i = 0; i < ippGetCount(attribute); ++i) {
    int last = 0;
    // The lower bound is returned and the upper written through the pointer: 2-4 gives first 2,
    // last 4.
    const int first = ippGetRange(attribute, i, &last);
    ranges.push_back({.first = first, .last = last});
  }
  return documents::Page_Selection::Of(std::move(ranges));
}

}  // namespace

std::optional<documents::Page_Selection> Page_Ranges_Of(ipp_attribute_t* page_ranges) {
  return Ranges_Of(page_ranges);
}

bool Overrides_Supported(ipp_attribute_t* overrides,
                         bool (*template_value_supported)(ipp_attribute_t*)) {
  if (ippGetValueTag(overrides) != IPP_TAG_BEGIN_COLLECTION || ippGetCount(overrides) < 1) {
    return false;
  }
  for (int i = 0; i < ippGetCount(overrides); ++i) {
    ipp_t* override_col = ippGetCollection(overrides, i);
    if (!override_col || !ippFirstAttribute(override_col)) return false;
    // This walk uses the collection's own cursor, so the callback must not iterate the same
    // collection.
    for (ipp_attribute_t* member = ippFirstAttribute(override_col); member;
         member = ippNextAttribute(override_col)) {
      const std::string_view name = ippGetName(member) ? ippGetName(member) : "";
      // Comparing with a string_view matches the text, not the pointers.
      if (std::find(override_members.begin(), override_members.end(), name) ==
          override_members.end()) {
        return false;
      }
      if (name == "pages" || name == "document-numbers" || name == "document-number") {
        // Only validity matters here; the selection is dropped.
        if (!Ranges_Of(member)) return false;
      } else if (!template_value_supported(member)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace ipp
