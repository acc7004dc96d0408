#include "print/worker.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "print/layout.h"
#include "print/settlement.h"
#include "status/condition.h"
#include "store/data_files.h"

std::string Page_Banner(std::int64_t next_page) {
  // "start" in Hangul, as the EUC-KR bytes of U+C2DC U+C791, whatever the text's encoding.
  return "\nPage " + std::to_string(next_page) + " \xBD\xC3\xC0\xDB!\n";
}

bool Pacing_Wait(const Worker_Control& control, std::int32_t pages, std::uint32_t& mark) {
  for (;;) {
    if (control.stop_request.load()) return false;
    if (current_page_info.load() == pages) return true;
    if (static_cast<std::uint32_t>(platform::Tick_Count() - mark) > 999) {
      mark = platform::Tick_Count();
      return true;
    }
    std::this_thread::yield();
  }
}

void Make_Onpage(std::string file, std::shared_ptr<Worker_Control> control) {
  const std::string result = "result_of_" + file;
  std::FILE* text = std::fopen(file.c_str(), "r+");
  if (!text) {
    // Taken so that the process never ends inside another thread's data-file sequence.
    state_lock.lock();
    platform::Fatal(files::cannot_open_input);
  }
  std::uint32_t mark = platform::Tick_Count();
  Layout layout;
  bool result_lost = false;

  for (;;) {
    if (control->stop_request.load()) {
      std::fclose(text);
      return;
    }
    int byte = std::getc(text);
    if (byte == EOF) break;
    Layout::Step step = layout.Feed(static_cast<unsigned char>(byte));
    char out[2];
    std::size_t length = 0;
    if (step.wrapped) out[length++] = '\n';
    out[length++] = static_cast<char>(byte);
    bool written = platform::Append_File(result, std::string_view(out, length));
    if (written && step.page_completed) {
      written = platform::Append_File(result, Page_Banner(std::int64_t{layout.pages} + 1));
    }
    if (!written) {
      result_lost = true;
      break;
    }
    if (step.page_completed && !Pacing_Wait(*control, layout.pages, mark)) {
      std::fclose(text);
      return;
    }
  }
  std::fclose(text);

  if (result_lost) {
    platform::Write_Error("netprinter: cannot write " + result + "; the job for " + file +
                          " ends unprinted\n");
  }
  std::lock_guard<std::mutex> hold(state_lock);
  if (control->stop_request.load()) return;
  control->ending_mark = true;
  Recalculate_Con_Requeue(layout.ink, layout.pages, file, 'E');
  if (!result_lost) Make_User_Condition('E');
  --current_print;
}
