#include "print/dispatcher.h"

#include <memory>
#include <mutex>
#include <string>

#include "journal/events.h"
#include "platform/console_io.h"
#include "platform/threads.h"
#include "print/settlement.h"
#include "print/worker.h"
#include "state/codes.h"
#include "state/state.h"
#include "status/condition.h"
#include "store/data_hold.h"

int Start_Print_Condition(char code, const Stock_Pair* charged_from) {
  if (code == dispatch::stop) {
    const std::shared_ptr<Worker_Control>& worker = thread[0];
    if (worker && !worker->ending_mark && !worker->stop_request.load()) {
      worker->stop_request.store(true);
      --current_print;
      // A stop is asked for by the ID "stop".
      Note_Event(
          {.kind = Event_Kind::stopped, .id = "stop", .file = worker->file, .user = worker->user});
    }
    Make_User_Condition(condition::stop_button);
    return 0;
  }

  const std::int32_t running = current_print.load();
  Event admitted{.kind = Event_Kind::admitted,
                 .id = pt.current_user,
                 .file = pt.current_file,
                 .ink = current_ink_info.load(),
                 .pages = current_page_info.load()};
  if (running >= 2) {  // the job waits in the queue, uncharged
    Note_Event(std::move(admitted));
    return 0;
  }

  if (charged_from) {
    Make_User_Condition_At(condition::printing, *charged_from);
  } else {
    // A dispatch with no admission before it charges the job itself.
    Make_User_Condition(condition::printing);
    platform::Status charged;
    {
      Data_Hold data("charging a job");
      charged = Recalculate_Con_Requeue(current_ink_info, current_page_info, pt.current_file,
                                        settlement::deduct);
    }
    if (!charged.Ok()) {
      platform::Write_Error("netprinter: " + charged.Reason() + "; the job for " + pt.current_file +
                            " does not start\n");
      return 0;
    }
  }
  admitted.charged = true;
  Note_Event(std::move(admitted));
  auto control = std::make_shared<Worker_Control>();
  control->file = pt.current_file;
  control->user = pt.current_user;
  control->pages_estimated = current_page_info.load();
  if (platform::Start_Detached([file = pt.current_file, control] { Make_Onpage(file, control); })) {
    std::lock_guard<std::mutex> hold(slot_view_lock);
    thread[running] = std::move(control);
    ++current_print;
  } else {
    Note_Event({.kind = Event_Kind::unprinted,
                .id = pt.current_user,
                .file = pt.current_file,
                .reason = "the print worker could not be started"});
  }
  return 0;
}
