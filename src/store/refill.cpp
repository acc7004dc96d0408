#include "store/refill.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/clock.h"
#include "store/admin_report.h"
#include "store/data_files.h"
#include "store/stock.h"

namespace {

// Sums are taken in 64 bits, so they are exact; a result outside the 32-bit range is held at
// its bound.
std::int32_t Clamp(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Adds steps of `step` while `more` says so, pausing one second after each; returns what is left.
template <typename More>
std::int64_t Step_Loop(std::int64_t& stock, std::int64_t remaining, std::int64_t step, More more) {
  while (more(remaining)) {
    remaining -= step;
    stock += step;
    platform::Pause_1000ms();
  }
  return remaining;
}

}  // namespace

void Consumables_ink(std::int32_t amount) {
  Stock_Pair pair = Read_Stock_Pair("r+", files::consumables_dismiss);
  std::int64_t ink = pair.ink;
  bool full = false;
  auto more = [](std::int64_t remaining) { return remaining > 99; };
  if (std::int64_t{amount} + ink > ink_limit - 1) {
    ink += Step_Loop(ink, ink_limit - ink, 100, more);  // exactly the limit
    full = true;
  } else {
    ink += Step_Loop(ink, amount, 100, more);
  }
  pair.ink = Clamp(ink);
  Write_Stock_Pair(pair);
  Make_Admin_Result(full ? 'C' : 'G');
}

void Consumables_paper(std::int32_t amount) {
  Stock_Pair pair = Read_Stock_Pair("r+", files::cannot_open_input);
  std::int64_t paper = pair.paper;
  bool full = false;
  if (std::int64_t{amount} + paper > paper_limit) {
    // A step is taken even when no sheet is missing; the stock is then set to its limit.
    Step_Loop(paper, paper_limit - paper, 10,
              [](std::int64_t remaining) { return remaining >= 0; });
    if (paper > paper_limit - 1) paper = paper_limit;
    full = true;
  } else {
    paper += Step_Loop(paper, amount, 10, [](std::int64_t remaining) { return remaining > 9; });
  }
  pair.paper = Clamp(paper);
  Write_Stock_Pair(pair);
  Make_Admin_Result(full ? 'C' : 'G');
}
