#include "store/admin_report.h"

#include <string>
#include <vector>

#include "platform/console_io.h"
#include "store/data_files.h"
#include "store/stock.h"
#include "store/token_list.h"

namespace {

const char* Error_Message(char code) {
  switch (code) {
    case 'S': return "Already Registered User(Does not add)\n";
    case 'D': return "Unregistered User(Does not delete)\n";
    case 'C': return "Consumables already Full(Limit)\n";
    default: return nullptr;
  }
}

}  // namespace

void Make_Admin_Result(char code) {
  platform::Console_Block out;
  if (const char* message = Error_Message(code)) {
    out += "$$$$$$$$$$$$$$$$$$$$$ERROR!$$$$$$$$$$$$$$$$$\n";
    out += message;
    out += "$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$\n";
  }

  Stock_Pair stock = Read_Stock_Pair("r", files::cannot_open_input);
  out += "*******************Current Admin Result*****************\n";
  out += "Remain ink is " + std::to_string(stock.ink) + ", Remain paper is " +
         std::to_string(stock.paper) + "\n";

  const std::vector<std::string> users = Read_Registry();
  out += "*******************Registered User List*****************\n";
  long long number = 1;
  for (const std::string& user : users) {
    out += std::to_string(number++) + ". User " + user + " ";
  }
  out += "\n******************End of Admin Result*******************\n";
}
