#include "store/admin_report.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console_io.h"
#include "state/codes.h"
#include "store/data_files.h"
#include "store/stock.h"
#include "store/token_list.h"
#include "util/visible_text.h"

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
  std::int64_t overlong = 0;  // entries too long to be names, said once the report is out
  {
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
    // The list is the bulk of a report on a large registry: it goes out in pieces of 64 KiB as it
    // grows. Room for a piece and an entry more is made at once, so that the text is not copied
    // to ever larger blocks as it grows (only the part written is ever touched).
    out.Stream();
    out.Text().reserve(out.Text().size() + (std::size_t{1} << 16) + longest_name * 4 + 64);
    // Anyone who shares the folder may have registered a name: on a terminal its control bytes
    // are shown, never obeyed.
    const bool terminal = platform::Output_Stream_Is_Terminal();
    std::int64_t number = 1;
    for (std::string_view user; registry.Next(user);) {
      char digits[24];
      const char* end = std::to_chars(digits, digits + sizeof digits, number++).ptr;
      out += std::string_view(digits, static_cast<std::size_t>(end - digits));
      out += ". User ";
      if (terminal) {
        out += util::Visible_Text(user);
      } else {
        out += user;
      }
      out += ' ';
      out.Send_If_Large();
    }
    out += "\n******************End of Admin Result*******************\n";
    overlong = registry.Overlong_Entries();
  }
  Tell_Overlong(files::registry, overlong);
}
