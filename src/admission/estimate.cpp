#include "admission/estimate.h"

#include <cstdio>

#include "admission/chain.h"
#include "console/state.h"
#include "platform/console_io.h"
#include "print/layout.h"
#include "store/data_files.h"

bool Estimate_File(const std::string& path, Estimate& estimate) {
  std::FILE* file = std::fopen(path.c_str(), "r+");
  if (!file) return false;
  Layout layout;
  static thread_local unsigned char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) layout.Feed_Text(buffer, n);
  std::fclose(file);
  estimate.ink = layout.ink;
  estimate.pages = layout.pages > 0 ? layout.pages : 1;
  return true;
}

int Calculate_Consumables() {
  Estimate estimate;
  if (!Estimate_File(pt.current_file, estimate)) platform::Fatal(files::text_file_moved);
  current_page_info = estimate.pages;
  current_ink_info = estimate.ink;
  Compare_Consumables(estimate.ink, estimate.pages);
  return 0;
}
