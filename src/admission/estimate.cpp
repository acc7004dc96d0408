/*
 * Lays a text out without printing it and turns the ink and page counts into the needs that the
 * admission chain compares with the stock.
 */
#include "admission/estimate.h"

#include "platform/console_io.h"
#include "platform/files.h"
#include "print/layout.h"
#include "state/state.h"
#include "store/data_files.h"

bool Estimate_File(const std::string& path, Estimate& estimate) {
  platform::Reader text;
  if (!platform::Open_Text_To_Print(text, path)) return false;
  Layout layout;
  static thread_local unsigned char buffer[1 << 16];
  while (const std::size_t n = text.Read(buffer, sizeof buffer)) layout.Feed_Text(buffer, n);
  estimate.ink = layout.ink;
  // Only completed pages are counted, so five short lines give 0, raised here to 1.
  estimate.pages = layout.pages > 0 ? layout.pages : 1;
  return true;
}

int Calculate_Consumables() {
  Estimate estimate;
  if (!Estimate_File(pt.current_file, estimate)) platform::Fatal(files::text_file_moved);
  current_page_info = estimate.pages;
  current_ink_info = estimate.ink;
  return 0;
}
