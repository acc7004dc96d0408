#include "print/worker.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "journal/events.h"
#include "platform/clock.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "platform/result_file.h"
#include "platform/threads.h"
#include "print/layout.h"
#include "print/settlement.h"
#include "state/codes.h"
#include "state/state.h"
#include "status/condition.h"
#include "store/data_files.h"
#include "store/data_hold.h"
#include "util/visible_text.h"

namespace {

// The page banner that follows a completed page; `next_page` is the number of the page after it.
std::string Page_Banner(std::int64_t next_page) {
  // "start" in Hangul, as the EUC-KR bytes of U+C2DC U+C791, whatever the text's encoding.
  return "\nPage " + std::to_string(next_page) + " \xBD\xC3\xC0\xDB!\n";
}

// The wait after a page: ends at once when `current_page_info` equals `pages`, else once more
// than 999 ms have passed on the tick counter since `mark`, which then moves on. Polls without
// sleeping, yielding on every poll. Returns false when the stop request ends it.
bool Pacing_Wait(const Worker_Control& control, std::int32_t pages, std::uint32_t& mark) {
  for (;;) {
    if (control.stop_request.load()) return false;
    if (current_page_info.load() == pages) return true;
    if (static_cast<std::uint32_t>(platform::Tick_Count() - mark) > 999) {
      mark = platform::Tick_Count();
      return true;
    }
    platform::Yield();
  }
}

enum class Copy_Outcome { printed, stopped, result_lost };

// Copies the text into the result file byte by byte, with the wraps, the page banners and the
// pacing, and leaves in `layout` what it counted.
Copy_Outcome Copy_Text(platform::Reader& text, platform::Result_File& result,
                       Worker_Control& control, Layout& layout) {
  std::uint32_t mark = platform::Tick_Count();
  for (;;) {
    if (control.stop_request.load()) return Copy_Outcome::stopped;
    const int byte = text.Next_Byte();
    if (byte < 0) return Copy_Outcome::printed;
    const Layout::Step step = layout.Feed(static_cast<unsigned char>(byte));
    char out[2];
    std::size_t length = 0;
    if (step.wrapped) out[length++] = '\n';
    out[length++] = static_cast<char>(byte);
    bool written = result.Append(std::string_view(out, length));
    if (written && step.page_completed) {
      written = result.Append(Page_Banner(std::int64_t{layout.pages} + 1));
    }
    if (!written) return Copy_Outcome::result_lost;
    control.bytes_done.fetch_add(1, std::memory_order_relaxed);
    if (step.page_completed) control.pages_done.store(layout.pages, std::memory_order_relaxed);
    if (step.page_completed && !Pacing_Wait(control, layout.pages, mark)) {
      return Copy_Outcome::stopped;
    }
  }
}

}  // namespace

void Make_Onpage(std::string file, std::shared_ptr<Worker_Control> control) {
  const std::string result_name = "result_of_" + file;
  Layout layout;
  Copy_Outcome outcome;
  std::string failure;
  {
    platform::Reader text;
    if (!platform::Open_Text_To_Print(text, file)) {
      // Taken so that the process never ends inside another thread's data-file sequence.
      state_lock.lock();
      platform::Fatal(files::cannot_open_input);
    }
    control->bytes_total.store(text.Size());
    // The job's bytes must land in a result file of its own: never through a link planted in
    // its place, never into the text itself or a data file.
    platform::Result_File result(result_name, text,
                                 {files::consumables, files::registry, files::wait_queue});
    outcome = Copy_Text(text, result, *control, layout);
    failure = result.Failure();
  }  // the text is closed before the end steps
  if (outcome == Copy_Outcome::stopped) return;

  if (outcome == Copy_Outcome::result_lost && !control->stop_request.load()) {
    platform::Write_Error("netprinter: cannot write " + util::Visible_Text(result_name) + ": " +
                          failure + "; the job for " + util::Visible_Text(file) +
                          " ends unprinted\n");
  }
  State_Hold hold;
  if (control->stop_request.load()) return;
  control->ending_mark = true;
  platform::Status dequeued;
  {
    Data_Hold data("settling a job");
    dequeued = Recalculate_Con_Requeue(layout.ink, layout.pages, file, settlement::dequeue);
  }
  if (!dequeued.Ok()) {
    // The job has printed; only its entry could not leave the queue.
    platform::Write_Error("netprinter: " + dequeued.Reason() + "; the entry of " + file +
                          " stays in it\n");
  }
  if (outcome == Copy_Outcome::printed) {
    Make_User_Condition(condition::done);
    // Pages as the charge counts them: the full pages, and at least one.
    Note_Event({.kind = Event_Kind::done,
                .id = control->user,
                .file = file,
                .ink = layout.ink,
                .pages = std::max(layout.pages, 1)});
  } else {
    Note_Event(
        {.kind = Event_Kind::unprinted, .id = control->user, .file = file, .reason = failure});
  }
  control->finished.store(true);
  --current_print;
}
