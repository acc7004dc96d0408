#include "admission/chain.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "admission/estimate.h"
#include "console/state.h"
#include "platform/console_io.h"
#include "platform/files.h"
#include "print/dispatcher.h"
#include "status/condition.h"
#include "store/data_files.h"
#include "store/stock.h"
#include "store/token_list.h"
#include "views/events.h"

int Divide_User_Input(const std::string& id, const std::string& txtfile) {
  pt.current_file = txtfile;
  User_Check(id);
  return 0;
}

int User_Check(const std::string& id) {
  // A scan of the registry as a stream, welcoming every match as it is found.
  Token_Reader registry;
  Open_Registry(registry);
  const std::int64_t matches = registry.Count_Entries(id, [&id] {
    platform::Write_Block("Welcome " + id + ", We check about if print is possible.\n");
  });
  if (matches == 0) {
    Make_User_Condition('U');
    Note_Event(
        {.kind = Event_Kind::refused, .id = id, .file = pt.current_file, .reason = "unregistered"});
    return 0;
  }
  pt.current_user = id;
  Queue_Check();
  return 0;
}

int Queue_Check() {
  // A full queue already refuses the job, so the reading stops when the queue is seen full.
  constexpr std::size_t full = queue_admits_up_to + 1;
  pt.queue.clear();
  Token_Reader queue;
  if (!queue.Open(files::wait_queue, "r+")) {
    // A missing queue is created empty; one that is there but cannot be read is never truncated.
    if (errno != ENOENT || !platform::Create_New_File(files::wait_queue, "")) {
      const std::string reason =
          platform::Kind_Of(files::wait_queue) == platform::File_Kind::dangling_link
              ? "it is a symbolic link to nothing"
              : std::strerror(errno);
      platform::Fatal(std::string("netprinter: cannot open or create ") + files::wait_queue + ": " +
                      reason + "\n");
    }
  } else {
    for (std::string_view name; pt.queue.size() < full && queue.Next(name);) {
      pt.queue.emplace_back(name);
    }
    if (queue.Failed()) {
      platform::Fatal(std::string("netprinter: cannot read ") + files::wait_queue + ": " +
                      std::strerror(errno) + "\n");
    }
  }
  if (pt.queue.size() > queue_admits_up_to) {
    Make_User_Condition('W');
    Note_Event({.kind = Event_Kind::refused,
                .id = pt.current_user,
                .file = pt.current_file,
                .reason = "queue_full"});
    return 0;
  }
  Calculate_Consumables();
  return 0;
}

int Compare_Consumables(std::int32_t ink, std::int32_t pages) {
  platform::Write_Block("Your file need Ink " + std::to_string(ink) + ", and Paper " +
                        std::to_string(pages) + "\n");
  Stock_Pair stock = Read_Stock_Pair("r+", files::cannot_open_input);
  if (stock.ink < ink || stock.paper < pages) {
    Make_User_Condition('C');
    Note_Event({.kind = Event_Kind::refused,
                .id = pt.current_user,
                .file = pt.current_file,
                .reason = "no_consumables",
                .ink = ink,
                .pages = pages});
    return 0;
  }
  Update_Queue();
  Start_Print_Condition('d');
  return 0;
}

int Update_Queue() {
  Read_Wait_Queue(pt.queue);
  pt.queue.push_back(pt.current_file);
  Write_Token_List(files::wait_queue, pt.queue);
  return 0;
}
