#include "admission/chain.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "admission/estimate.h"
#include "console/state.h"
#include "platform/console_io.h"
#include "print/dispatcher.h"
#include "status/condition.h"
#include "store/data_files.h"
#include "store/stock.h"
#include "store/token_list.h"

namespace {

// Creates an empty wait queue where none exists. A file that exists but cannot be opened is
// never truncated: the process ends instead.
void Create_Empty_Wait_Queue() {
  int fd = ::open(files::wait_queue, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 || ::close(fd) != 0) {
    platform::Fatal(std::string("netprinter: cannot open or create ") + files::wait_queue + ": " +
                    std::strerror(errno) + "\n");
  }
}

}  // namespace

int Divide_User_Input(const std::string& id, const std::string& txtfile) {
  pt.current_file = txtfile;
  User_Check(id);
  return 0;
}

int User_Check(const std::string& id) {
  std::vector<std::string> users;
  if (!Read_Token_List(files::registry, "r+", users)) platform::Fatal(files::registered_dismiss);
  int matches = 0;
  for (const std::string& user : users) {
    if (user == id) {
      platform::Write_Block("Welcome " + id + ", We check about if print is possible.\n");
      ++matches;
    }
  }
  if (matches == 0) {
    Make_User_Condition('U');
    return 0;
  }
  pt.current_user = id;
  Queue_Check();
  return 0;
}

int Queue_Check() {
  if (!Read_Token_List(files::wait_queue, "r+", pt.queue)) {
    if (errno != ENOENT) {
      platform::Fatal(std::string("netprinter: cannot open ") + files::wait_queue + ": " +
                      std::strerror(errno) + "\n");
    }
    Create_Empty_Wait_Queue();
  }
  if (pt.queue.size() > 5) {
    Make_User_Condition('W');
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
    return 0;
  }
  Update_Queue();
  Start_Print_Condition('d');
  return 0;
}

int Update_Queue() {
  if (!Read_Token_List(files::wait_queue, "r", pt.queue)) platform::Fatal(files::wait_queue_moved);
  pt.queue.push_back(pt.current_file);
  Write_Token_List(files::wait_queue, pt.queue);
  return 0;
}
