#include "admission/chain.h"

#include <string>
#include <vector>

#include "platform/console_io.h"
#include "state/codes.h"
#include "state/state.h"
#include "status/condition.h"

namespace {

// The console as an admission goes: each line shown as it comes, the shared records kept.
class Chain_Console : public Admission_Console {
 public:
  void Show(const Console_Line& line) override {
    switch (line.kind) {
      case Console_Line::Kind::welcome:
        platform::Write_Block("Welcome " + line.id + ", We check about if print is possible.\n");
        break;
      case Console_Line::Kind::need:
        platform::Write_Block("Your file need Ink " + std::to_string(line.ink) + ", and Paper " +
                              std::to_string(line.pages) + "\n");
        break;
      case Console_Line::Kind::refusal: Make_User_Condition(line.condition); break;
      case Console_Line::Kind::printing:
        Make_Printing_Banner(line.stock, line.id, line.ink, line.pages);
        break;
    }
  }
  void Registered(const std::string& id) override { pt.current_user = id; }
  void Queue_Read(const std::vector<std::string>& names) override { pt.queue = names; }
  void Estimated(std::int32_t ink, std::int32_t pages, std::int64_t bytes) override {
    current_page_info = pages;
    current_ink_info = ink;
    pt.current_length = bytes;
  }
};

}  // namespace

int Divide_User_Input(const std::string& id, const std::string& txtfile) {
  pt.current_file = txtfile;
  Chain_Console console;
  (void)Admit_Job({.id = id, .file = txtfile, .checked = pt.current_checked}, &console);
  return no_result;
}
