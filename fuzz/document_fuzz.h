// What the document fuzz targets share: the input written to a spool file in a scratch folder,
// decoded as the target's format, and checked. What must hold for every input:
//   - the decoding ends, without a crash or a sanitizer report, either decoded or refused as a
//     document that does not decode (never any other failure: the file is there and readable);
//   - a refusal gives a reason;
//   - raster, JPEG and a rendered PDF decode to whole grid pages (ninety characters of the ramp,
//     then the form feed), each exactly one page by the layout rules; a PDF's text ends each page
//     with a form feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "documents/document.h"
#include "documents/page_grid.h"
#include "print/layout.h"
#include "support/scratch.h"

namespace document_fuzz {

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "document fuzz: %s\n", what.c_str());
  std::abort();
}

// True when `text` is whole grid pages, as many as the layout rules count.
inline bool Whole_Grid_Pages(const std::string& text) {
  constexpr std::size_t page = documents::grid_columns * documents::grid_lines + 1;
  if (text.empty() || text.size() % page != 0) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i % page == page - 1 ? c != documents::page_end
                             : documents::darkness_ramp.find(c) == std::string::npos) {
      return false;
    }
  }
  Layout layout;
  layout.Feed_Text(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return layout.pages == static_cast<std::int32_t>(text.size() / page) && layout.lines == 0 &&
         layout.column == 0;
}

inline void Check_Document(documents::Format format, const std::uint8_t* data, std::size_t size) {
  static testing_support::Scratch_Dir* folder = new testing_support::Scratch_Dir();
  (void)folder;
  testing_support::Write_File("document",
                              std::string_view(reinterpret_cast<const char*>(data), size));
  std::string text;
  const platform::Status status =
      documents::Decode_Document("document", format, [&](std::string_view piece) {
        text += piece;
        return platform::Status();
      });
  if (!status.Ok()) {
    if (!documents::Is_Undecodable(status))
      Fail("a failure other than a refusal: " + status.Reason());
    if (status.Reason().empty()) Fail("a refusal without a reason");
    return;
  }
  if (format == documents::Format::pdf) {
    if (text.empty() || text.back() != documents::page_end) Fail("a PDF's text not ending a page");
    return;
  }
  if (!Whole_Grid_Pages(text)) Fail("a decoded image that is not whole grid pages");
}

}  // namespace document_fuzz
