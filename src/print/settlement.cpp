#include "print/settlement.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "console/state.h"
#include "platform/console_io.h"
#include "store/data_files.h"
#include "store/stock.h"
#include "store/token_list.h"

namespace {

std::int32_t Subtract(std::int32_t stock, std::int32_t charge) {
  std::int64_t left = std::int64_t{stock} - charge;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      left, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

int Recalculate_Con_Requeue(std::int32_t ink, std::int32_t pages, const std::string& file,
                            char mode) {
  if (mode == 'T') {
    Stock_Pair stock = Read_Stock_Pair("r+", files::cannot_open_input);
    stock.ink = Subtract(stock.ink, ink);
    stock.paper = Subtract(stock.paper, pages);
    Write_Stock_Pair(stock);
    return 0;
  }

  if (!Read_Token_List(files::wait_queue, "r", pt.queue)) platform::Fatal(files::wait_queue_moved);
  std::vector<std::string> kept = pt.queue;
  if (!kept.empty()) {
    auto entry = std::find(kept.begin(), kept.end(), file);
    kept.erase(entry != kept.end() ? entry : kept.begin());
  }
  Write_Token_List(files::wait_queue, kept);
  return 0;
}
