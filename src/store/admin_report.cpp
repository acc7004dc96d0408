#include "store/admin_report.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/console_io.h"
#include "state/codes.h"
#include "store/data_files.h"
#include "store/stock.h"
#include "store/token_list.h"

namespace {

const char* Error_Message(char code) {
  switch (code) {
    case admin_result::already_registered: return "Already Registered User(Does not add)\n";
    case admin_result::not_registered: return "Unregistered User(Does not delete)\n";
    case admin_result::already_full: return "Consumables already Full(Limit)\n";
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

  Token_Reader registry;
  Open_Registry(registry);
  out += "*******************Registered User List*****************\n";
  // The list is the bulk of a report on a large registry: each entry goes into the block in
  // place, with no string of its own, and the block goes out in large pieces as it grows.
  out.Stream();
  std::string& list = out.Text();
  std::int64_t number = 1;
  for (std::string_view user; registry.Next(user);) {
    // "N. User NAME ": made in one small piece and added to the block at once; a long name is
    // added on its own.
    char entry[96];
    char* end = std::to_chars(entry, entry + 24, number++).ptr;
    std::memcpy(end, ". User ", 7);
    end += 7;
    if (user.size() < sizeof entry - 24 - 7) {
      std::memcpy(end, user.data(), user.size());
      end += user.size();
      *end++ = ' ';
      list.append(entry, end);
    } else {
      list.append(entry, end);
      list += user;
      list += ' ';
    }
    out.Send_If_Large();
  }
  out += "\n******************End of Admin Result*******************\n";
}
