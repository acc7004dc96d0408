#include "admission/estimate.h"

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

int Calculate_Consumables() {
  Estimate estimate;
  if (const platform::Status read = Estimate_File(pt.current_file, estimate); !read.Ok()) {
    files::Fatal_Cannot_Open(files::text_file_moved, read);
  }
  current_page_info = estimate.pages;
  current_ink_info = estimate.ink;
  pt.current_length = estimate.bytes;
  return 0;
}
