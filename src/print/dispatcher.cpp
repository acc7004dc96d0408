#include "print/dispatcher.h"

#include <memory>
#include <mutex>
#include <string>

#include "console/state.h"
#include "platform/threads.h"
#include "print/settlement.h"
#include "print/worker.h"
#include "status/condition.h"
#include "views/events.h"

int Start_Print_Condition(char code) {
  if (code == 'S') {
    const std::shared_ptr<Worker_Control>& worker = thread[0];
    if (worker && !worker->ending_mark && !worker->stop_request.load()) {
      worker->stop_request.store(true);
      --current_print;
      Note_Event(
          {.kind = Event_Kind::stopped, .id = cd.id, .file = worker->file, .user = worker->user});
    }
    Make_User_Condition('T');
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

  Make_User_Condition('S');
  Recalculate_Con_Requeue(current_ink_info, current_page_info, pt.current_file, 'T');
  admitted.charged = true;
  Note_Event(std::move(admitted));
  auto control = std::make_shared<Worker_Control>();
  control->file = pt.current_file;
  control->user = pt.current_user;
  control->pages_estimated = current_page_info.load();
  if (platform::Start_Detached([file = pt.current_file, length = pt.current_length, control] {
        Make_Onpage(file, length, control);
      })) {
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
