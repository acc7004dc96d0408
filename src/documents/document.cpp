#include "documents/document.h"

#include "documents/decoders.h"
#include "documents/page_grid.h"
#include "documents/source.h"
#include "print/layout.h"

namespace documents {

namespace {

platform::Status Copy_Text(Source& source, const Text_Sink& sink) {
  static thread_local char buffer[1 << 16];
  while (const std::size_t n = source.Read(buffer, sizeof buffer)) {
    if (platform::Status taken = sink(std::string_view(buffer, n)); !taken.Ok()) return taken;
  }
  return source.file.Failed() ? source.file.Read_Failure() : platform::Status();
}

// The bytes of a text that lay out to the selected pages. Each byte belongs to the page the
// layout counts it on; the byte whose wrap completes a page is the next page's first. A page is
// laid out from column 0 of its first line wherever it stands, so the selected pages print alone
// as they print in the whole text, each with its banner: a page that the wrap before an unselected
// page's first byte completed is completed by a form feed in that byte's place (it takes no
// column and no ink).
platform::Status Copy_Text_Pages(Source& source, const Text_Sink& sink,
                                 const Page_Selection& pages) {
  static thread_local char buffer[1 << 16];
  Layout layout;
  std::int64_t page = 1;  // the page the next byte lays out on
  std::string selected;
  while (const std::size_t n = source.Read(buffer, sizeof buffer)) {
    selected.clear();
    for (std::size_t i = 0; i < n && page <= pages.Last(); ++i) {
      const unsigned char byte = static_cast<unsigned char>(buffer[i]);
      const bool wrap_completes =
          layout.column == Layout::columns_per_line && layout.lines == Layout::lines_per_page - 1;
      if (wrap_completes) {
        if (pages.Has(page) && !pages.Has(page + 1)) selected += page_end;
        ++page;
      }
      const Layout::Step step = layout.Feed(byte);
      if (pages.Has(page)) selected += static_cast<char>(byte);
      if (step.page_completed && !wrap_completes) ++page;
    }
    if (!selected.empty()) {
      if (platform::Status taken = sink(selected); !taken.Ok()) return taken;
    }
    if (page > pages.Last()) return platform::Status();
  }
  return source.file.Failed() ? source.file.Read_Failure() : platform::Status();
}

}  // namespace

std::string First_Bytes(platform::Reader& file) {
  char first[sensed_bytes];
  std::size_t filled = 0;
  while (filled < sizeof first) {
    const std::size_t n = file.Read(first + filled, sizeof first - filled);
    if (n == 0) break;
    filled += n;
  }
  return std::string(first, filled);
}

platform::Status Undecodable(Format format, std::string_view why) {
  std::string reason = "not a readable ";
  switch (format) {
    case Format::pdf: reason += "PDF document"; break;
    case Format::pwg_raster: reason += "PWG raster document"; break;
    case Format::urf: reason += "Apple raster document"; break;
    case Format::jpeg: reason += "JPEG image"; break;
    case Format::text:
    case Format::octet_stream: reason += "document"; break;
  }
  reason += ": ";
  reason += why;
  return platform::Status::Failure(EBADMSG, reason);
}

platform::Status Decode_Document(const std::string& path, Format format, const Text_Sink& sink,
                                 const Page_Selection& pages) {
  Source source;
  source.path = path;
  if (platform::Status opened = source.file.Open(path, "r"); !opened.Ok()) return opened;
  if (format == Format::octet_stream) {
    source.sensed = First_Bytes(source.file);
    if (source.file.Failed()) return source.file.Read_Failure();
    format = Sense_Format(source.sensed);
  }
  switch (format) {
    case Format::pdf: return Decode_Pdf(source, sink, pages);
    case Format::pwg_raster:
    case Format::urf: return Decode_Raster(source, format, sink, pages);
    case Format::jpeg: return Decode_Jpeg(source, sink, pages);
    case Format::text:
    case Format::octet_stream: break;
  }
  return pages.All() ? Copy_Text(source, sink) : Copy_Text_Pages(source, sink, pages);
}

}  // namespace documents
