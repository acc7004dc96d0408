#include "store/refill.h"

#include <cstdint>

#include "platform/clock.h"
#include "store/admin_report.h"
#include "store/data_files.h"
#include "store/stock.h"
#include "util/number.h"

// The sums are taken in 64 bits, so they are exact; a result outside the 32-bit range is held at
// its bound when it is written back.

void Consumables_ink(std::int32_t amount) {
  Stock_Pair pair = Read_Stock_Pair("r+", files::consumables_dismiss);
  std::int64_t ink = pair.ink;
  // Reaching the limit exactly already counts as full.
  const bool full = std::int64_t{amount} + ink > ink_limit - 1;
  std::int64_t remaining = full ? ink_limit - ink : amount;
  while (remaining > 99) {
    remaining -= 100;
    ink += 100;
    platform::Pause_1000ms();
  }
  ink += remaining;  // the limit exactly when full
  pair.ink = util::Saturate_Int32(ink);
  Write_Stock_Pair(pair);
  Make_Admin_Result(full ? 'C' : 'G');
}

void Consumables_paper(std::int32_t amount) {
  Stock_Pair pair = Read_Stock_Pair("r+", files::cannot_open_input);
  std::int64_t paper = pair.paper;
  const bool full = std::int64_t{amount} + paper > paper_limit;
  if (full) {
    // A step is taken even when no sheet is missing; the stock is then set to its limit.
    for (std::int64_t remaining = paper_limit - paper; remaining >= 0; remaining -= 10) {
      paper += 10;
      platform::Pause_1000ms();
    }
    if (paper > paper_limit - 1) paper = paper_limit;
  } else {
    std::int64_t remaining = amount;
    while (remaining > 9) {
      remaining -= 10;
      paper += 10;
      platform::Pause_1000ms();
    }
    paper += remaining;
  }
  pair.paper = util::Saturate_Int32(paper);
  Write_Stock_Pair(pair);
  Make_Admin_Result(full ? 'C' : 'G');
}
