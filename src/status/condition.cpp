/*
 * Builds the error block and the status banner in one Console_Block, so that they come out
 * together. The entry points differ in what they supply: a request code that is turned into a
 * message and a banner kind, a banner kind directly, or a waiting job's own figures. All of them
 * end in Build_Print_Condition. Stock that the caller does not pass is read from its file, and a
 * user line without a named job comes from pt and the counters.
 */
#include "status/condition.h"

#include <string>

#include "platform/clock.h"
#include "platform/console_io.h"
#include "state/codes.h"
#include "state/state.h"
#include "store/data_files.h"
#include "store/stock.h"

namespace {

const char* const rule_line = "***************************************************************\n";

// The message of a refusal or a stop, or nullptr for a code that has none.
const char* Condition_Message(char code) {
  switch (code) {
    case condition::not_registered: return "!!!!!Not registered User!!!!!\n";
    case condition::queue_full: return "!!!!!Wait queue is full!!!!!\n";
    case condition::no_consumables: return "!!!!!No Consumables!!!!!\n";
    case condition::file_missing: return "!!!!!File is not exist!!!!!\n";
    case condition::stop_button: return "!!!!!Stop Button!!!!!\n";
    case condition::bad_command: return "!!!!!give correct command!!!!!\n";
    default: return nullptr;
  }
}

// The user line: the shared fields, unless a job of its own is named.
struct Job_Shown {
  // A reference, not a copy: the string must outlive the building of the banner.
  const std::string& user;
  std::int32_t ink;
  std::int32_t pages;
};

std::string User_Line(const Job_Shown* job) {
  const std::string& user = job ? job->user : pt.current_user;
  const std::int32_t ink = job ? job->ink : current_ink_info.load();
  const std::int32_t pages = job ? job->pages : current_page_info.load();
  return "*******************4. User " + user + ", Consumables " + std::to_string(ink) + "/" +
         std::to_string(pages) + "***********\n";
}

// Adds the status banner to the block `out`.
void Build_Print_Condition(char code, platform::Console_Block& out, const Stock_Pair* shown,
                           const Job_Shown* job = nullptr) {
  // The numbers are not padded, so three seconds past 9:05 shows as 9:5:3.
  platform::Calendar now = platform::Local_Time();
  out += rule_line;
  out += "**********************Print Condition *************************\n";
  out += "*******************1. Time " + std::to_string(now.year) + "-" +
         std::to_string(now.month) + "-" + std::to_string(now.day) + "day " +
         std::to_string(now.hour) + ":" + std::to_string(now.minute) + ":" +
         std::to_string(now.second) + " *************\n";
  out += rule_line;

  // A stock from the caller is shown as given, even if the file has changed since. The read stands
  // below the time lines because a failed read ends the process, and only lines already in the
  // block can still be shown.
  const Stock_Pair stock = shown ? *shown : Read_Stock_Pair("r+", files::cannot_open_input);
  out += "*******************2. Remain ink is " + std::to_string(stock.ink) + ",paper is " +
         std::to_string(stock.paper) + "***********\n";
  out += rule_line;

  switch (code) {
    case banner::printing:
      out += "*******************3.Printing *********************************\n";
      out += rule_line;
      out += User_Line(job);
      out += rule_line;
      break;
    case banner::done:
      out += "*******************3.Done Printing ****************************\n";
      out += rule_line;
      out += User_Line(job);
      out += ' ';  // the done banner's last line opens with a space
      out += rule_line;
      break;
    // Waiting shows no user line, so a job passed with such a code is ignored.
    default:
      out += "*******************3.Waiting **********************************\n";
      out += rule_line;
      break;
  }
}

}  // namespace

void Make_Print_Condition(char code) {
  platform::Console_Block out;
  Build_Print_Condition(code, out, nullptr);
}

namespace {

void Build_User_Condition(char code, const Stock_Pair* stock) {
  platform::Console_Block out;
  if (const char* message = Condition_Message(code)) {
    out += "****************************ERROR!*****************************\n";
    out += message;
  }
  // The banner follows the code alone, not the number of running workers: a refusal such as
  // queue_full gives its message above a Waiting banner even while both workers print.
  const char shown = (code == condition::one_printing || code == condition::printing)
                         ? banner::printing
                     : code == condition::done ? banner::done
                                               : banner::waiting;
  Build_Print_Condition(shown, out, stock);
}

}  // namespace

void Make_User_Condition(char code) { Build_User_Condition(code, nullptr); }

void Make_User_Condition_At(char code, const Stock_Pair& stock) {
  Build_User_Condition(code, &stock);
}

void Make_Printing_Banner(const Stock_Pair& stock, const std::string& user, std::int32_t ink,
                          std::int32_t pages) {
  platform::Console_Block out;
  // The job's own values are passed because pt and the counters may by now describe a later
  // request.
  const Job_Shown job{user, ink, pages};
  Build_Print_Condition(banner::printing, out, &stock, &job);
}
