#include "store/refill.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "journal/events.h"
#include "platform/clock.h"
#include "platform/console_io.h"
#include "platform/ending.h"
#include "state/codes.h"
#include "state/state.h"
#include "store/admin_report.h"
#include "store/data_files.h"
#include "store/data_hold.h"
#include "store/stock.h"
#include "util/number.h"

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

// One refill as it reaches the file. Every step adds its part to the stock as the file holds it
// at that moment, under the folder lock, and writes it back before the pause: another process
// that charges or refills between two steps is never overwritten, and the steps add up to what
// the refill adds. A step never raises the stock past its limit (another refill may have got
// there first). A step that cannot be written ends the refill there, with a message.
class Refill {
 public:
  Refill(const char* consumable, std::int32_t Stock_Pair::*field, std::int64_t limit,
         std::int32_t start)
      : consumable_(consumable), field_(field), limit_(limit), applied_(start), after_(start) {}

  // Brings the file to `value` of this refill's own count: adds what it rose by since the last
  // step. False once a step could not be written, or the process is ending (Take_Back).
  bool Step(std::int64_t value) {
    if (failed_) return false;
    if (platform::End_Signal() != 0) {
      Take_Back();
      return false;
    }
    const std::int64_t delta = value - applied_;
    applied_ = value;
    Data_Hold hold("refilling");
    Stock_Pair pair = Read_Stock_Pair("r+", files::cannot_open_input);
    const std::int64_t now = pair.*field_;
    std::int64_t next = now + delta;
    if (delta > 0 && next > limit_) next = std::max(now, limit_);
    pair.*field_ = util::Saturate_Int32(next);
    const platform::Status written =
        pair.*field_ != now ? Write_Stock_Pair(pair) : platform::Status();
    if (!written.Ok()) {
      platform::Write_Error("netprinter: " + written.Reason() + "; the refill stops here\n");
      failed_ = true;
      return false;
    }
    after_ = pair.*field_;
    added_ += std::int64_t{after_} - now;
    return true;
  }

  // The process is ending (a signal cut a pause short): what the steps added is taken back, in
  // the grace the end gives, so that a refill cut short adds nothing. No step and no report
  // follow.
  void Take_Back() {
    if (cut_short_) return;
    failed_ = cut_short_ = true;
    if (added_ != 0) {
      const platform::End_Grace grace;
      Data_Hold hold("taking back a refill");
      Stock_Pair pair = Read_Stock_Pair("r+", files::cannot_open_input);
      pair.*field_ = util::Saturate_Int32(std::int64_t{pair.*field_} - added_);
      if (const platform::Status written = Write_Stock_Pair(pair); !written.Ok()) {
        platform::Write_Error("netprinter: " + written.Reason() + "; the refill cut short stays\n");
        return;
      }
    }
    platform::End_Progress(std::string("refill of ") + consumable_ + " cut short: nothing added");
  }

  bool Cut_Short() const { return cut_short_; }
  std::int32_t After() const { return after_; }
  std::int64_t Added() const { return added_; }

 private:
  const char* consumable_;
  std::int32_t Stock_Pair::*field_;
  std::int64_t limit_;
  std::int64_t applied_;  // this refill's own count, as far as it has reached the file
  std::int32_t after_;    // the stock as the last step left it
  std::int64_t added_ = 0;
  bool failed_ = false;
  bool cut_short_ = false;
};

// The last state of the display, the event, and the report; nothing for a refill cut short.
void Finish(const char* consumable, std::int32_t amount, const Refill& refill, bool full,
            const std::string& asked_by) {
  if (refill.Cut_Short()) return;
  platform::End_Progress(std::string("refilled ") + consumable + ": " +
                         std::to_string(refill.After()));
  Note_Event({.kind = Event_Kind::refill,
              .id = asked_by,
              .consumable = consumable,
              .asked = amount,
              .added = refill.Added(),
              .stock = refill.After(),
              .full = full});
  Make_Admin_Result(full ? admin_result::already_full : admin_result::done);
}

// The pause after a step. No lock is held across it: the folder lock was let go with the step,
// and the state lock goes too, so that the network face's requests and cancels are served while
// the refill waits; the rest of the command (its report above all) still comes as one piece
// before any worker's end.
// False when the end of the process cut the pause short.
bool Pause_After_Step() {
  const State_Pause unlocked;
  return platform::Pause_1000ms();
}

}  // namespace

void Consumables_ink(std::int32_t amount, const std::string& asked_by) {
  const std::int32_t start = Read_Stock_Pair("r+", files::consumables_dismiss).ink;
  std::int64_t ink = start;
  Refill refill("ink", &Stock_Pair::ink, ink_limit, start);
  // Reaching the limit exactly already counts as full.
  const bool full = std::int64_t{amount} + ink > ink_limit - 1;
  std::int64_t remaining = full ? ink_limit - ink : amount;
  const std::int64_t target = ink + remaining;
  while (remaining > 99) {
    remaining -= 100;
    ink += 100;
    if (!refill.Step(ink)) break;
    if (!Pause_After_Step()) break;  // the process ends: the next step takes back
    Show_Step("ink", ink, target);
  }
  ink += remaining;  // the limit exactly when full
  refill.Step(ink);
  Finish("ink", amount, refill, full, asked_by);
}

void Consumables_paper(std::int32_t amount, const std::string& asked_by) {
  const std::int32_t start = Read_Stock_Pair("r+", files::cannot_open_input).paper;
  std::int64_t paper = start;
  Refill refill("paper", &Stock_Pair::paper, paper_limit, start);
  const bool full = std::int64_t{amount} + paper > paper_limit;
  if (full) {
    // A step is taken even when no sheet is missing; the stock is then set to its limit. What
    // reaches the file is held at the limit from the first step on.
    for (std::int64_t remaining = paper_limit - paper; remaining >= 0; remaining -= 10) {
      paper += 10;
      if (!refill.Step(std::min<std::int64_t>(paper, paper_limit))) break;
      if (!Pause_After_Step()) break;  // the process ends: the next step takes back
      Show_Step("paper", paper, paper_limit);
    }
    if (paper > paper_limit - 1) paper = paper_limit;
  } else {
    const std::int64_t target = paper + amount;
    std::int64_t remaining = amount;
    while (remaining > 9) {
      remaining -= 10;
      paper += 10;
      if (!refill.Step(paper)) break;
      if (!Pause_After_Step()) break;  // the process ends: the next step takes back
      Show_Step("paper", paper, target);
    }
    paper += remaining;
  }
  refill.Step(paper);
  Finish("paper", amount, refill, full, asked_by);
}
