#include "admission/estimate.h"

#include <cerrno>
#include <memory>

#include "admission/admission.h"
#include "documents/document.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "print/layout.h"
#include "store/data_files.h"

namespace {

// Lays out what is left to read of `text`.
platform::Status Estimate_Text(platform::Reader& text, Estimate& estimate) {
  Layout layout;
  static thread_local unsigned char buffer[1 << 16];
  estimate.bytes = 0;
  while (const std::size_t n = text.Read(buffer, sizeof buffer)) {
    layout.Feed_Text(buffer, n);
    estimate.bytes += static_cast<std::int64_t>(n);
  }
  estimate.ink = layout.ink;
  estimate.pages = layout.pages > 0 ? layout.pages : 1;
  return text.Failed() ? text.Read_Failure() : platform::Status();
}

}  // namespace

platform::Status Estimate_File(const std::string& path, Estimate& estimate) {
  platform::Reader text;
  if (platform::Status opened = platform::Open_Text_To_Print(text, path); !opened.Ok()) {
    return opened;
  }
  return Estimate_Text(text, estimate);
}

platform::Status Estimate_Document(const std::string& path, Estimate& estimate,
                                   const documents::Page_Selection& pages) {
  // Opened as a text to print first, so that whatever is refused is refused as a text would be,
  // with the same reason.
  documents::Format format = documents::Format::text;
  {
    platform::Reader document;
    if (platform::Status opened = platform::Open_Text_To_Print(document, path); !opened.Ok()) {
      return opened;
    }
    const std::string first = documents::First_Bytes(document);
    if (document.Failed()) return document.Read_Failure();
    format = documents::Sense_Format(first);
  }
  if (format == documents::Format::text && pages.All()) return Estimate_File(path, estimate);
  Layout layout;
  std::int64_t bytes = 0;
  const platform::Status decoded = documents::Decode_Document(
      path, format,
      [&](std::string_view text) {
        layout.Feed_Text(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        bytes += static_cast<std::int64_t>(text.size());
        return platform::Status();
      },
      pages);
  if (!decoded.Ok()) return decoded;
  estimate.ink = layout.ink;
  estimate.pages = layout.pages > 0 ? layout.pages : 1;
  estimate.bytes = bytes;
  return platform::Status();
}

void Calculate_Consumables(Admission& admission) {
  Estimate estimate;
  auto text = std::make_shared<platform::Reader>();
  // A name that leads to another file than the one the request's checks accepted is a text
  // moved away as much as one that leads nowhere.
  const Job_Request& request = admission.request;
  platform::Status read = platform::Open_Text_To_Print(*text, request.file);
  if (read.Ok() && request.checked && text->Identity() != request.checked->Identity()) {
    read = platform::Status::Failure(ESTALE, "another file was put in its place");
  }
  if (read.Ok()) read = Estimate_Text(*text, estimate);
  if (!read.Ok()) files::Fatal_Cannot_Open(files::text_file_moved, read);
  // The job prints the file counted here, whatever the name leads to by the time it starts.
  admission.text = std::move(text);
  admission.length = estimate.bytes;
  admission.verdict.ink = estimate.ink;
  admission.verdict.pages = estimate.pages;
  if (admission.console) admission.console->Estimated(estimate.ink, estimate.pages, estimate.bytes);
}
