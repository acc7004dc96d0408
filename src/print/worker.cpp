#include "print/worker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "journal/events.h"
#include "platform/clock.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "platform/result_file.h"
#include "platform/spool_files.h"
#include "platform/threads.h"
#include "print/dispatcher.h"
#include "print/layout.h"
#include "print/settlement.h"
#include "state/codes.h"
#include "state/state.h"
#include "status/condition.h"
#include "store/data_files.h"
#include "store/data_hold.h"
#include "store/job_table.h"
#include "util/visible_text.h"

namespace {

// The page banner that follows a completed page; `next_page` is the number of the page after it.
std::string Page_Banner(std::int64_t next_page) {
  // "start" in Hangul, as the EUC-KR bytes of U+C2DC U+C791, whatever the text's encoding.
  return "\nPage " + std::to_string(next_page) + " \xBD\xC3\xC0\xDB!\n";
}

std::atomic<Pacing> pacing{Pacing::spin};

// How often a wait on the timer looks again at `current_page_info`, which the console may set to
// this job's page count meanwhile (that ends the wait at once, as it does a spinning one).
constexpr std::chrono::milliseconds page_need_look{10};

// The wait after a page: ends at once when `current_page_info` equals `pages`, else once more
// than 999 ms have passed on the tick counter since `mark`, which then moves on. A network
// client's job, whose admission leaves the console's counters alone, compares with its own
// estimate instead. It polls without sleeping, yielding on every poll; or, with Pacing::sleep,
// sleeps on the worker's wakeup until the second is over (looking at the page need every few
// milliseconds), which a stop rings. Returns false when the stop request ends it.
bool Pacing_Wait(Worker_Control& control, std::int32_t pages, std::uint32_t& mark) {
  const bool sleep = pacing.load(std::memory_order_relaxed) == Pacing::sleep;
  for (;;) {
    if (control.stop_request.load()) return false;
    if ((control.quiet ? control.pages_estimated : current_page_info.load()) == pages) return true;
    const auto waited = static_cast<std::uint32_t>(platform::Tick_Count() - mark);
    if (waited > 999) {
      mark = platform::Tick_Count();
      return true;
    }
    if (sleep) {
      control.wakeup.Doze(std::min(std::chrono::milliseconds(1000 - waited), page_need_look));
    } else {
      platform::Yield();
    }
  }
}

enum class Copy_Outcome { printed, stopped, result_lost, text_replaced };

// Why a job whose text is no longer the file its admission counted is not printed.
constexpr const char* text_replaced =
    "another file was put in its place after the job was admitted";

// What the worker keeps of the job table between pages: the table's version when it last looked
// for a cancel request, and when it last wrote the pages printed.
struct Table_Watch {
  platform::File_Version seen;
  std::int64_t written_at = 0;
};

// The bookkeeping after a page: the pages printed go into the job table (at most once a second,
// so a fast printer is not slowed by its own records), and a cancel request that another process
// put there is seen. True when the job is to be cancelled.
bool Page_Noted(const Worker_Control& control, std::int32_t pages, Table_Watch& watch) {
  if (control.number == 0) return false;  // a job the table does not know
  const std::int64_t now = platform::Steady_Milliseconds();
  const bool write = now - watch.written_at >= 1000;
  const platform::File_Version version = platform::Version_Of(files::job_table);
  if (!write && version == watch.seen) return false;
  bool cancel = false;
  if (write) {
    Data_Hold data("noting a page");
    (void)Update_Job(control.number, [&](Job& job) {
      cancel = job.cancel_requested;
      job.pages_done = pages;
      return true;
    });
    watch.written_at = now;
    watch.seen = platform::Version_Of(files::job_table);
  } else {
    Job_Table table;
    if (Read_Job_Table(table).Ok()) {
      const Job* job = table.Find(control.number);
      cancel = job && job->cancel_requested;
    }
    watch.seen = version;
  }
  return cancel;
}

// Copies the first `length` bytes of the text into the result file byte by byte, with the wraps,
// the page banners and the pacing, and leaves in `layout` what it counted.
Copy_Outcome Copy_Text(platform::Reader& text, std::int64_t length, platform::Result_File& result,
                       const std::shared_ptr<Worker_Control>& shared, Layout& layout,
                       platform::Status& failure) {
  Worker_Control& control = *shared;
  Table_Watch watch{.seen = platform::Version_Of(files::job_table),
                    .written_at = platform::Steady_Milliseconds()};
  std::uint32_t mark = platform::Tick_Count();
  for (std::int64_t left = length;; --left) {
    if (control.stop_request.load()) return Copy_Outcome::stopped;
    if (left <= 0) return Copy_Outcome::printed;
    const int byte = text.Next_Byte();
    if (byte < 0) return Copy_Outcome::printed;
    const Layout::Step step = layout.Feed(static_cast<unsigned char>(byte));
    char out[2];
    std::size_t out_size = 0;
    if (step.wrapped) out[out_size++] = '\n';
    out[out_size++] = static_cast<char>(byte);
    failure = result.Append(std::string_view(out, out_size));
    if (failure.Ok() && step.page_completed) {
      failure = result.Append(Page_Banner(std::int64_t{layout.pages} + 1));
    }
    if (!failure.Ok()) return Copy_Outcome::result_lost;
    control.bytes_done.fetch_add(1, std::memory_order_relaxed);
    if (step.page_completed) {
      control.pages_done.store(layout.pages, std::memory_order_relaxed);
      pages_printed.fetch_add(1, std::memory_order_relaxed);
      if (Page_Noted(control, layout.pages, watch)) {
        State_Hold hold;  // another process asked for it: cancelled as a stop would stop it
        // It prints nothing more meanwhile, and its lines come after the console's command.
        Wait_For_Console_Pause();
        Cancel_Worker(shared);
        return Copy_Outcome::stopped;
      }
    }
    if (step.page_completed && !Pacing_Wait(control, layout.pages, mark)) {
      return Copy_Outcome::stopped;
    }
  }
}

}  // namespace

void Set_Pacing(Pacing how) { pacing.store(how, std::memory_order_relaxed); }

std::string Result_Name(const std::string& file) {
  if (std::optional<std::string> named = platform::Spool_Result(file)) return *named;
  return "result_of_" + file;
}

std::string Result_Name_Of_Job(std::int64_t number, std::string_view name) {
  std::string result = "result_of_" + std::to_string(number);
  if (name.empty()) return result;
  result += '-';
  for (const char c : name.substr(0, longest_job_name_in_result)) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    result += kept ? c : '_';
  }
  return result;
}

std::string Result_Refusal(const std::string& file, const platform::Reader& text) {
  platform::Result_File result(Result_Name(file), text, files::All());
  const platform::Status why = result.Probe();
  return why.Ok() ? "" : why.Reason();
}

void Make_Onpage(std::string file, std::int64_t length, std::shared_ptr<Worker_Control> control,
                 std::shared_ptr<const platform::Reader> admitted) {
  const std::string result_name = Result_Name(file);
  Layout layout;
  Copy_Outcome outcome;
  platform::Status written;
  {
    platform::Reader text;
    const platform::Status opened = platform::Open_Text_To_Print(text, file);
    // A link that someone else put in the text's place is another file too, not a text gone.
    const bool replaced_by_link = admitted && platform::Is_Untrusted_Link(opened);
    if (!opened.Ok() && !replaced_by_link) {
      // A job stopped before it began needs no text: its end came first, and took a network
      // client's spool file with it.
      if (control->stop_request.load()) return;
      // Taken so that the process never ends inside another thread's data-file sequence.
      state_lock.lock();
      files::Fatal_Cannot_Open(files::cannot_open_input, opened);
    }
    control->bytes_total.store(length);
    if (replaced_by_link || (admitted && text.Identity() != admitted->Identity())) {
      // Whoever may write in the folder may rename another file over the name, or a link to one
      // that only this user may read: the job prints what was counted and charged, or nothing.
      outcome = Copy_Outcome::text_replaced;
      written = platform::Status::Failure(ESTALE, text_replaced);
    } else {
      // The job's bytes must land in a result file of its own: never through a link planted in
      // its place, never into the text itself or a data file.
      platform::Result_File result(result_name, text, files::All());
      outcome = Copy_Text(text, length, result, control, layout, written);
    }
  }  // the text is closed before the end steps
  if (outcome == Copy_Outcome::stopped) return;

  const std::string failure = written.Reason();
  if (!control->stop_request.load()) {
    if (outcome == Copy_Outcome::result_lost) {
      platform::Write_Error("netprinter: cannot write " + util::Visible_Text(result_name) + ": " +
                            failure + "; the job for " + util::Visible_Text(file) +
                            " ends unprinted\n");
    } else if (outcome == Copy_Outcome::text_replaced) {
      platform::Write_Error("netprinter: cannot print " + util::Visible_Text(file) + ": " +
                            failure + "; the job ends unprinted\n");
    }
  }
  State_Hold hold;
  if (control->stop_request.load()) return;
  control->ending_mark = true;
  // A console command that pauses with the state lock let go (a refill) ends before this job
  // does, as when it held the lock throughout: its report comes before the done banner.
  Wait_For_Console_Pause();
  const bool printed = outcome == Copy_Outcome::printed;
  End_Job(control->number, file, printed ? Job_State::done : Job_State::unprinted,
          printed ? std::max(layout.pages, 1) : layout.pages);
  if (printed) {
    // A text shorter than a page still took a sheet.
    if (layout.pages == 0) pages_printed.fetch_add(1, std::memory_order_relaxed);
    {
      const platform::Quiet_Console quiet(control->quiet);
      Make_User_Condition(condition::done);
    }
    // Pages as the charge counts them: the full pages, and at least one.
    Note_Event({.kind = Event_Kind::done,
                .id = control->user,
                .file = file,
                .ink = layout.ink,
                .pages = std::max(layout.pages, 1),
                .job = control->number,
                .via_ipp = control->quiet});
  } else {
    Note_Event({.kind = Event_Kind::unprinted,
                .id = control->user,
                .file = file,
                .reason = failure,
                .job = control->number,
                .via_ipp = control->quiet});
  }
  control->finished.store(true);
  --current_print;
  Start_Waiting_Jobs();  // the slot this worker held is free
}
