// The pages of a document that a job prints: all of them, or the ranges its page-ranges names.
// A page is counted from 1 in the document's own pages: a PDF's pages, a raster stream's pages,
// the one page of a JPEG, and for a text the pages the layout rules make of it.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace documents {

struct Page_Range {
  std::int32_t first = 1;
  std::int32_t last = 1;
};

class Page_Selection {
 public:
  // Every page.
  Page_Selection() = default;

  // The pages of `ranges`, or nothing when they are not ranges a job may ask for: each from a
  // first page of at least 1 to a last page not before it, in ascending order, none overlapping
  // the one before. An empty list is every page.
  static std::optional<Page_Selection> Of(std::vector<Page_Range> ranges);

  bool All() const { return ranges_.empty(); }
  // Whether page `page` (from 1) prints.
  bool Has(std::int64_t page) const;
  // The last page that prints: nothing after it needs to be read.
  std::int64_t Last() const {
    return ranges_.empty() ? std::numeric_limits<std::int64_t>::max() : ranges_.back().last;
  }
  const std::vector<Page_Range>& Ranges() const { return ranges_; }

 private:
  std::vector<Page_Range> ranges_;
};

}  // namespace documents
