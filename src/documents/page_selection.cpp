/*
 * Checks page ranges once, when a selection is built from them, so that membership can be answered
 * by a binary search relying on their order.
 */
#include "documents/page_selection.h"

#include <algorithm>
#include <utility>

namespace documents {

std::optional<Page_Selection> Page_Selection::Of(std::vector<Page_Range> ranges) {
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const Page_Range& range = ranges[i];
    if (range.first < 1 || range.last < range.first) return std::nullopt;
    // Ranges may touch but not share a page: 1-3 then 4-6 passes, 1-3 then 3-5 does not.
    if (i > 0 && range.first <= ranges[i - 1].last) return std::nullopt;
  }
  Page_Selection selection;
  selection.ranges_ = std::move(ranges);
  return selection;
}

bool Page_Selection::Has(std::int64_t page) const {
  if (ranges_.empty()) return page >= 1;
  // The first range that does not end before the page.
  const auto range = std::lower_bound(
      ranges_.begin(), ranges_.end(), page,
      [](const Page_Range& candidate, std::int64_t wanted) { return candidate.last < wanted; });
  // With 2-4 and 8-9, page 6 finds 8-9, which starts after it, so the answer is false.
  return range != ranges_.end() && range->first <= page;
}

}  // namespace documents
