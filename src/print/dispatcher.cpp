#include "print/dispatcher.h"

#include <memory>
#include <string>

#include "console/state.h"
#include "platform/threads.h"
#include "print/settlement.h"
#include "print/worker.h"
#include "status/condition.h"

int Start_Print_Condition(char code) {
  if (code == 'S') {
    const std::shared_ptr<Worker_Control>& worker = thread[0];
    if (worker && !worker->ending_mark && !worker->stop_request.load()) {
      worker->stop_request.store(true);
      --current_print;
    }
    Make_User_Condition('T');
    return 0;
  }

  std::int32_t running = current_print.load();
  if (running >= 2) return 0;

  Make_User_Condition('S');
  Recalculate_Con_Requeue(current_ink_info, current_page_info, pt.current_file, 'T');
  auto control = std::make_shared<Worker_Control>();
  if (platform::Start_Detached([file = pt.current_file, control] { Make_Onpage(file, control); })) {
    thread[running] = std::move(control);
    ++current_print;
  }
  return 0;
}
