#include "console/request_loop.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>

#include "admission/chain.h"
#include "console/state.h"
#include "platform/console_io.h"
#include "platform/text.h"
#include "print/dispatcher.h"
#include "status/condition.h"
#include "store/admin_report.h"
#include "store/refill.h"
#include "store/registry.h"

namespace {

bool input_ended = false;  // an extra prompt found the end of the input

void Prompt(const char* text) { platform::Write_Block(std::string(text) + "\n"); }

}  // namespace

bool Is_Admin_Id(const std::string& id) {
  return id.size() >= admin_prefix.size() && id.compare(0, admin_prefix.size(), admin_prefix) == 0;
}

bool Matches_Command(const std::string& word, const char* command) {
  return std::string_view(command).starts_with(word);
}

bool Parse_Whole_Number(const std::string& word, std::int32_t& value) {
  std::string_view text = word;
  std::int32_t number;
  if (!platform::Take_Int32(text, number) || !text.empty()) return false;
  value = number;
  return true;
}

char correct_command(const std::string& id, const std::string& word) {
  if (!Is_Admin_Id(id)) {
    std::FILE* file = std::fopen(word.c_str(), "r+");
    if (!file) return 'F';
    // Only a regular file has an end to count and print: a device or a pipe (/dev/zero, a FIFO)
    // would hold the printer for ever.
    struct stat status {};
    const bool regular = ::fstat(::fileno(file), &status) == 0 && S_ISREG(status.st_mode);
    std::fclose(file);
    return regular ? 'T' : 'F';
  }

  char verdict = 'P';
  for (int index = 0; index < 6; ++index) {
    if (!Matches_Command(word, admin_command[index])) continue;
    if (index == 0 || index == 1) {
      Prompt("Consumables Refill");
      std::string answer;
      if (!platform::Read_Word(answer)) {
        input_ended = true;
        return 'P';
      }
      // An answer that is no whole number refills nothing: the request is refused.
      if (!Parse_Whole_Number(answer, cd.amount)) return 'P';
    } else if (index == 3 || index == 4) {
      Prompt("Input User Idea");
      if (!platform::Read_Word(cd.user)) {
        input_ended = true;
        return 'P';
      }
    }
    verdict = 'T';
  }
  return verdict;
}

void Condition_out(char verdict) {
  if (verdict != 'T') {
    Make_User_Condition('F');
    return;
  }
  switch (current_print.load()) {
    case 0: Make_User_Condition('a'); break;
    case 1: Make_User_Condition('Z'); break;
    default: break;  // two workers printing: nothing is shown
  }
}

void Determine_Command(const std::string& word, std::int32_t amount) {
  int selected = 0;
  for (int index = 0; index < 6; ++index) {
    if (Matches_Command(word, admin_command[index])) selected = index;
  }
  switch (selected) {
    case 0: Consumables_ink(amount); break;
    case 1: Consumables_paper(amount); break;
    case 2:
      Consumables_ink(3000);
      Consumables_paper(100);
      break;
    case 3: Add_User(cd.user); break;
    case 4: Delete_User(cd.user); break;
    default: Make_Admin_Result('d'); break;
  }
}

bool user_or_admin() {
  input_ended = false;
  Prompt("\nInput Your ID(<=10)");
  if (!platform::Read_Word(cd.id)) return false;
  if (cd.id == "stop") {
    std::lock_guard<std::mutex> hold(state_lock);
    Start_Print_Condition('S');
  }
  Prompt("Input Your Txtfile(<=20)");
  if (!platform::Read_Word(cd.txtfile)) return false;
  cd.condition = correct_command(cd.id, cd.txtfile);
  if (input_ended) return false;

  bool admin = Is_Admin_Id(cd.id);
  std::lock_guard<std::mutex> hold(state_lock);
  if (admin && cd.condition == 'T') {
    Condition_out('T');
    Determine_Command(cd.txtfile, cd.amount);
  } else if (!admin && cd.condition == 'T') {
    current_ink_info = 0;
    current_page_info = 0;
    Condition_out('T');
    Divide_User_Input(cd.id, cd.txtfile);
  } else if (admin) {
    Make_User_Condition('A');
  } else {
    Condition_out('F');
  }
  return true;
}
