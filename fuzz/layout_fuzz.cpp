// Fuzz target: arbitrary bytes as the text of a print job.
//
// The bytes are laid out three ways and each is held against a reference layout written here,
// independently of print/layout.h, straight from the rules: a space takes a column, 0x21 to 0x7E
// take a column and a unit of ink, a line feed counts a line and returns to column 0, every other
// byte (taken as a signed char, so 0x80 to 0xFF lie below the space) takes nothing; a full line
// of ten columns wraps before the next byte, whatever it is; nine counted lines make a page.
//
//   1. Layout, fed byte by byte: the same ink, page, line and column counts after every byte,
//      and the same wrap and page flags.
//   2. Estimate_File on the bytes written to a file: the same ink, the page count raised to 1.
//   3. Make_Onpage printing that file in a scratch folder: the result file holds exactly the
//      text the reference builds (wrap line feeds and page banners included), the job's own
//      entry leaves the wait queue, the stock is untouched, the running count drops back, and
//      the pacing reads the clock exactly as often as the reference page count says.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "admission/estimate.h"
#include "platform/clock.h"
#include "platform/console_io.h"
#include "print/layout.h"
#include "print/worker.h"
#include "state/state.h"
#include "support/expected_text.h"
#include "support/scratch.h"

namespace {

using testing_support::Read_File;
using testing_support::Write_File;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "layout_fuzz: %s\n", what.c_str());
  std::abort();
}

void Check(bool ok, const std::string& what) {
  if (!ok) Fail(what);
}

struct Reference {
  long long ink = 0;
  long long pages = 0;
  int column = 0;
  int lines = 0;
  std::string printed;  // what the page worker must leave in the result file
};

// Counts one line; true when it completed a page.
bool Reference_Line(Reference& r) {
  r.lines += 1;
  if (r.lines < 9) return false;
  r.lines = 0;
  r.pages += 1;
  return true;
}

// Lays one byte out; reports whether a wrap came first and whether a page was completed.
void Reference_Byte(Reference& r, char byte, bool& wrapped, bool& page_done) {
  wrapped = false;
  page_done = false;
  if (r.column == 10) {
    wrapped = true;
    r.printed += '\n';
    r.column = 0;
    page_done = Reference_Line(r);
  }
  r.printed += byte;
  signed char c = static_cast<signed char>(byte);
  if (c == '\n') {
    r.column = 0;
    if (Reference_Line(r)) page_done = true;
  } else if (c == ' ') {
    r.column += 1;
  } else if (c > ' ' && c < 0x7F) {
    r.column += 1;
    r.ink += 1;
  }
  if (page_done) r.printed += testing_support::Page_Banner(static_cast<int>(r.pages + 1));
}

std::atomic<std::uint32_t> tick_reads{0};

// Every reading is 1000 ms after the one before, so every timed pacing wait ends at once.
std::uint32_t Fast_Tick() { return tick_reads.fetch_add(1) * 1000u; }
void Discard(std::string_view) {}
platform::Calendar Fixed_Time() { return platform::Calendar{2026, 3, 5, 9, 7, 3}; }

const char* const job = "job.txt";
const char* const result = "result_of_job.txt";
const char* const stock = "1234 56";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::Set_Tick_Source(Fast_Tick);
  platform::Set_Local_Time(Fixed_Time);
  platform::Set_Output_Sink(Discard);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // 1. Layout against the reference, byte by byte.
  Reference ref;
  Layout layout;
  for (std::size_t i = 0; i < size; ++i) {
    bool wrapped, page_done;
    Reference_Byte(ref, text[i], wrapped, page_done);
    Layout::Step step = layout.Feed(data[i]);
    std::string at = " after byte " + std::to_string(i);
    Check(step.wrapped == wrapped, "wrap flag differs" + at);
    Check(step.page_completed == page_done, "page flag differs" + at);
    Check(layout.ink == ref.ink, "ink differs" + at);
    Check(layout.pages == ref.pages, "page count differs" + at);
    Check(layout.lines == ref.lines, "line count differs" + at);
    Check(layout.column == ref.column, "column differs" + at);
  }

  // 2. The estimate of the same bytes as a file. The worker writes beside its text, so each run
  // works in a folder of its own, and goes back afterwards, so that libFuzzer's own relative
  // paths (corpus, artifacts) keep their meaning.
  testing_support::Scratch_Dir here;
  Write_File(job, text);
  Estimate estimate;
  Check(Estimate_File(job, estimate), "the estimate cannot open the text");
  Check(estimate.ink == ref.ink, "estimate ink differs");
  Check(estimate.pages == (ref.pages > 0 ? ref.pages : 1), "estimate page count differs");

  // 3. The page worker prints it, with the data files its end steps need.
  Write_File("consumables.txt", stock);
  Write_File("registereduser.txt", "kim");
  Write_File("waitqueue.txt", "first.txt\njob.txt\nlast.txt");
  current_page_info = static_cast<std::int32_t>(ref.pages);  // no wait after the last full page
  current_ink_info = static_cast<std::int32_t>(ref.ink);
  current_print = 1;
  tick_reads = 0;
  auto control = std::make_shared<Worker_Control>();
  Make_Onpage(job, control);

  std::optional<std::string> printed = Read_File(result);
  if (size == 0) {
    Check(!printed, "an empty text created a result file");
  } else {
    Check(printed.has_value(), "no result file");
    Check(*printed == ref.printed, "result file differs from the reference layout");
  }
  Check(Read_File("waitqueue.txt") == std::optional<std::string>("first.txt\nlast.txt"),
        "the dequeue did not remove the job's own entry");
  Check(Read_File("consumables.txt") == std::optional<std::string>(stock),
        "the worker changed the stock");
  Check(current_print == 0, "the running count was not lowered");
  Check(control->ending_mark, "the ending mark was not set");
  // One reading for the pacing mark, and two for every timed wait: the wait after each full page
  // but the one whose count equals the reference page count.
  std::uint32_t timed_waits = ref.pages > 1 ? static_cast<std::uint32_t>(ref.pages - 1) : 0;
  Check(tick_reads == 1 + 2 * timed_waits, "the worker's page count differs from the reference");
  return 0;
}
