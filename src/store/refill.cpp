#include "store/refill.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "console/state.h"
#include "platform/clock.h"
#include "platform/console_io.h"
#include "store/admin_report.h"
#include "store/data_files.h"
#include "store/stock.h"
#include "util/number.h"
#include "views/events.h"

// The sums are taken in 64 bits, so they are exact; a result outside the 32-bit range is held at
// its bound when it is written back.

namespace {

// On a terminal, the refill's steps as it goes: the stock after each step, towards `target`.
void Show_Step(const char* consumable, std::int64_t value, std::int64_t target) {
  if (!platform::Error_Stream_Is_Terminal()) return;  // nothing to build for nobody
  platform::Show_Progress(std::string("refilling ") + consumable + ": " +
                          std::to_string(std::min(value, target)) + " of " +
                          std::to_string(target));
}

// The last state of the display, the event, and the stock written back.
void Finish(const char* consumable, std::int32_t amount, std::int32_t before, std::int32_t after,
            bool full) {
  platform::End_Progress(std::string("refilled ") + consumable + ": " + std::to_string(after));
  Note_Event({.kind = Event_Kind::refill,
              .id = cd.id,
              .consumable = consumable,
              .asked = amount,
              .added = std::int64_t{after} - before,
              .stock = after,
              .full = full});
}

}  // namespace

void Consumables_ink(std::int32_t amount) {
  Stock_Pair pair = Read_Stock_Pair("r+", files::consumables_dismiss);
  std::int64_t ink = pair.ink;
  // Reaching the limit exactly already counts as full.
  const bool full = std::int64_t{amount} + ink > ink_limit - 1;
  std::int64_t remaining = full ? ink_limit - ink : amount;
  const std::int64_t target = ink + remaining;
  while (remaining > 99) {
    remaining -= 100;
    ink += 100;
    platform::Pause_1000ms();
    Show_Step("ink", ink, target);
  }
  ink += remaining;  // the limit exactly when full
  const std::int32_t before = pair.ink;
  pair.ink = util::Saturate_Int32(ink);
  Write_Stock_Pair(pair);
  Finish("ink", amount, before, pair.ink, full);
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
      Show_Step("paper", paper, paper_limit);
    }
    if (paper > paper_limit - 1) paper = paper_limit;
  } else {
    const std::int64_t target = paper + amount;
    std::int64_t remaining = amount;
    while (remaining > 9) {
      remaining -= 10;
      paper += 10;
      platform::Pause_1000ms();
      Show_Step("paper", paper, target);
    }
    paper += remaining;
  }
  const std::int32_t before = pair.paper;
  pair.paper = util::Saturate_Int32(paper);
  Write_Stock_Pair(pair);
  Finish("paper", amount, before, pair.paper, full);
  Make_Admin_Result(full ? 'C' : 'G');
}
