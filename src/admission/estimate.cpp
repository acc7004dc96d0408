#include "admission/estimate.h"

#include "documents/document.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "print/layout.h"
#include "state/state.h"
#include "store/data_files.h"

platform::Status Estimate_File(const std::string& path, Estimate& estimate) {
  platform::Reader text;
  if (platform::Status opened = platform::Open_Text_To_Print(text, path); !opened.Ok()) {
    return opened;
  }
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

platform::Status Estimate_Document(const std::string& path, Estimate& estimate) {
  documents::Format format = documents::Format::text;
  if (platform::Status sensed = documents::Sense_File_Format(path, format); !sensed.Ok()) {
    return sensed;
  }
  if (format == documents::Format::text) return Estimate_File(path, estimate);
  Layout layout;
  std::int64_t bytes = 0;
  const platform::Status decoded =
      documents::Decode_Document(path, format, [&](std::string_view text) {
        layout.Feed_Text(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        bytes += static_cast<std::int64_t>(text.size());
        return platform::Status();
      });
  if (!decoded.Ok()) return decoded;
  estimate.ink = layout.ink;
  estimate.pages = layout.pages > 0 ? layout.pages : 1;
  estimate.bytes = bytes;
  return platform::Status();
}

int Calculate_Consumables() {
  Estimate estimate;
  if (!Estimate_File(pt.current_file, estimate).Ok()) platform::Fatal(files::text_file_moved);
  current_page_info = estimate.pages;
  current_ink_info = estimate.ink;
  pt.current_length = estimate.bytes;
  return 0;
}
