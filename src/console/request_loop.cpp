#include "console/request_loop.h"

#include <algorithm>
#include <memory>

#include "admission/chain.h"
#include "journal/events.h"
#include "platform/console_io.h"
#include "platform/ending.h"
#include "platform/files.h"
#include "print/dispatcher.h"
#include "print/worker.h"
#include "state/codes.h"
#include "state/state.h"
#include "status/condition.h"
#include "store/admin_report.h"
#include "store/refill.h"
#include "store/registry.h"
#include "util/number.h"

namespace {

// Once the process is asked to end (or ends as soon as its jobs have printed), the console takes
// nothing more: no prompt is written, no word read and no request served, not even one typed
// ahead; the thread parks while the process ends.
void Stop_If_Ending() {
  if (platform::End_Signal() != 0 || platform::Closing()) Give_Up_And_Park();
}

// Writes a prompt; false when standard output can no longer be written, and nobody can see it:
// then its answer is not read.
bool Prompt(const char* text) {
  Stop_If_Ending();
  platform::Write_Block(std::string(text) + "\n");
  return !platform::Output_Failed();
}

// Reads the answer to a prompt; a word that comes after an end request is never used.
bool Answer(std::string& word) {
  const bool read = platform::Read_Word(word);
  Stop_If_Ending();
  return read;
}

// The index in `admin_command` of the command that `word` selects: the command word that `word`
// is, or a beginning of, down to its first letter; -1 when it selects none.
int Select_Command(const std::string& word) {
  // All six are tested, in table order; the six words begin with six different letters, so at
  // most one of them matches a word that is not empty.
  int selected = -1;
  for (int index = 0; index < 6; ++index) {
    if (std::string_view(admin_command[index]).starts_with(word)) selected = index;
  }
  return selected;
}

// A user's text that opens may still be one that no job could print: refused as a file that
// does not open, before anything is charged. A person at a terminal is told why.
char Refuse_Text(const std::string& file, Refusal refusal, const std::string& why) {
  cd.refusal = refusal;
  platform::Hint("netprinter: cannot print " + file + ": " + why);
  return verdict::file_missing;
}

// The verdict on a user's second word: accepted when it names a text that a job can print into
// its result file in this folder.
char Classify_Text(const std::string& file) {
  cd.refusal = Refusal::file_missing;
  cd.text.reset();
  // The result file is the name with "result_of_" in front, so a name with a folder part would
  // have it written through folders (and links) that anybody may have made, outside this one.
  if (file.find('/') != std::string::npos) {
    return Refuse_Text(file, Refusal::name_has_slash, "a text's name may not hold a '/'");
  }
  auto text = std::make_shared<platform::Reader>();
  if (const platform::Status opened = platform::Open_Text_To_Print(*text, file); !opened.Ok()) {
    // A link that someone else made is a text that does not open; a person is told whose it is.
    if (platform::Is_Untrusted_Link(opened)) platform::Hint("netprinter: " + opened.Reason());
    return verdict::file_missing;
  }
  const std::string why = Result_Refusal(file, *text);
  if (!why.empty()) {
    return Refuse_Text(file, Refusal::result_unwritable,
                       Result_Name(file) + " cannot be written: " + why);
  }
  cd.text = std::move(text);
  return verdict::accepted;
}

}  // namespace

char correct_command(const std::string& id, const std::string& word) {
  if (!Is_Administrator_Id(id)) return Classify_Text(word);

  switch (Select_Command(word)) {
    case -1: return verdict::refused;
    case 0:
    case 1: {
      std::string answer;
      if (!Prompt("Consumables Refill") || !Answer(answer)) return verdict::refused;
      // An answer that is no whole number refills nothing: the request is refused.
      return util::Parse_Int32(answer, cd.amount) ? verdict::accepted : verdict::refused;
    }
    case 3:
    case 4:
      return Prompt("Input User Idea") && Answer(cd.user) ? verdict::accepted : verdict::refused;
    default: return verdict::accepted;
  }
}

void Condition_out(char shown) {
  if (shown != verdict::accepted) {
    Make_User_Condition(condition::file_missing);
    return;
  }
  switch (current_print.load()) {
    case 0: Make_User_Condition(condition::waiting); break;
    case 1: Make_User_Condition(condition::one_printing); break;
    default: break;  // two workers printing: nothing is shown
  }
}

void Determine_Command(const std::string& word, std::int32_t amount) {
  switch (std::max(Select_Command(word), 0)) {
    case 0: Consumables_ink(amount, cd.id); break;
    case 1: Consumables_paper(amount, cd.id); break;
    case 2:
      Consumables_ink(3000, cd.id);
      Consumables_paper(100, cd.id);
      break;
    case 3: Add_User(cd.user, cd.id); break;
    case 4: Delete_User(cd.user, cd.id); break;
    default: Make_Admin_Result(admin_result::current); break;
  }
}

bool user_or_admin() {
  if (!Prompt("\nInput Your ID(<=10)") || !Answer(cd.id)) return false;
  if (cd.id == "stop") {
    State_Hold hold;
    Stop_If_Ending();
    Start_Print_Condition(dispatch::stop);
  }
  if (!Prompt("Input Your Txtfile(<=20)") || !Answer(cd.txtfile)) return false;
  cd.condition = correct_command(cd.id, cd.txtfile);
  // An extra prompt found the end of the input, or could not be written.
  if (platform::Input_Ended() || platform::Output_Failed()) return false;

  bool admin = Is_Administrator_Id(cd.id);
  State_Hold hold;
  Stop_If_Ending();  // the signal came while the request was read
  if (admin && cd.condition == verdict::accepted) {
    Condition_out(verdict::accepted);
    Determine_Command(cd.txtfile, cd.amount);
    Start_Waiting_Jobs();  // a refill may have brought the stock a waiting job needs
  } else if (!admin && cd.condition == verdict::accepted) {
    current_ink_info = 0;
    current_page_info = 0;
    Condition_out(verdict::accepted);
    pt.current_checked = std::move(cd.text);
    Divide_User_Input(cd.id, cd.txtfile);
    pt.current_checked.reset();
  } else if (admin) {
    Make_User_Condition(condition::bad_command);
    Note_Event({.kind = Event_Kind::refused,
                .id = cd.id,
                .file = cd.txtfile,
                .refusal = Refusal::no_such_command});
  } else {
    Condition_out(verdict::file_missing);
    Note_Event(
        {.kind = Event_Kind::refused, .id = cd.id, .file = cd.txtfile, .refusal = cd.refusal});
  }
  return true;
}
