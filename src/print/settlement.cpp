/*
 * Each call reads a data file, changes the values in memory and writes the result back, so the
 * caller's lock must span the whole call.
 */
#include "print/settlement.h"

#include <algorithm>
#include <vector>

#include "platform/console_io.h"
#include "platform/files.h"
#include "state/codes.h"
#include "state/state.h"
#include "store/data_files.h"
#include "store/stock.h"
#include "store/token_list.h"
#include "util/number.h"

platform::Status Deduct_From_Stock(Stock_Pair stock, std::int32_t ink, std::int32_t pages) {
  // Subtracting in 64 bits keeps the int32 range from overflowing before the clamp; a stock of 3
  // charged 5 becomes -2.
  stock.ink = util::Saturate_Int32(std::int64_t{stock.ink} - ink);
  stock.paper = util::Saturate_Int32(std::int64_t{stock.paper} - pages);
  platform::Rewrite rewrite(files::consumables);
  rewrite.Write(Format_Stock_Pair(stock));
  const platform::Status written = rewrite.Commit();
  // The folder (or the file) cannot be written: the process ends, but only once the jobs that
  // print have ended.
  if (rewrite.Could_Not_Open()) {
    files::End_Once_Jobs_Printed(files::cannot_open_input, files::consumables, written);
  }
  return written;
}

platform::Status Recalculate_Con_Requeue(std::int32_t ink, std::int32_t pages,
                                         const std::string& file, char mode) {
  if (mode == settlement::deduct) {
    return Deduct_From_Stock(Read_Stock_Pair("r+", files::cannot_open_input), ink, pages);
  }

  Read_Wait_Queue(pt.queue);
  std::vector<std::string> kept = pt.queue;
  // An empty queue must skip this, since the fallback would erase begin() of an empty vector; with
  // a, b, a queued, ending a leaves b, a.
  if (!kept.empty()) {
    auto entry = std::find(kept.begin(), kept.end(), file);
    kept.erase(entry != kept.end() ? entry : kept.begin());
  }
  return Write_Token_List(files::wait_queue, kept);
}
