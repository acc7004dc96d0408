#include "support/expected_text.h"

namespace testing_support {
namespace {

const std::string rule = "***************************************************************\n";

std::string Top(long ink, long paper) {
  return rule + "**********************Print Condition *************************\n" +
         "*******************1. Time <clock> *************\n" + rule +
         "*******************2. Remain ink is " + std::to_string(ink) + ",paper is " +
         std::to_string(paper) + "***********\n" + rule;
}

std::string User_Line(const std::string& user, long ink_need, long page_need) {
  return "*******************4. User " + user + ", Consumables " + std::to_string(ink_need) + "/" +
         std::to_string(page_need) + "***********\n";
}

}  // namespace

std::string Waiting_Banner(long ink, long paper) {
  return Top(ink, paper) + "*******************3.Waiting **********************************\n" +
         rule;
}

std::string Printing_Banner(long ink, long paper, const std::string& user, long ink_need,
                            long page_need) {
  return Top(ink, paper) + "*******************3.Printing *********************************\n" +
         rule + User_Line(user, ink_need, page_need) + rule;
}

std::string Done_Banner(long ink, long paper, const std::string& user, long ink_need,
                        long page_need) {
  return Top(ink, paper) + "*******************3.Done Printing ****************************\n" +
         rule + User_Line(user, ink_need, page_need) + " " + rule;
}

std::string Refusal(const std::string& message) {
  return "****************************ERROR!*****************************\n!!!!!" + message +
         "!!!!!\n";
}

std::string Admin_Report(const std::string& error, long ink, long paper,
                         const std::vector<std::string>& users) {
  std::string out;
  if (!error.empty()) {
    out += "$$$$$$$$$$$$$$$$$$$$$ERROR!$$$$$$$$$$$$$$$$$\n" + error +
           "\n$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$\n";
  }
  out += "*******************Current Admin Result*****************\n";
  out += "Remain ink is " + std::to_string(ink) + ", Remain paper is " + std::to_string(paper) + "\n";
  out += "*******************Registered User List*****************\n";
  int number = 1;
  for (const std::string& user : users) out += std::to_string(number++) + ". User " + user + " ";
  out += "\n******************End of Admin Result*******************\n";
  return out;
}

std::string Mask_Clock(const std::string& output) {
  static const std::string head = "*******************1. Time ";
  std::string masked;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    std::size_t stop = end == std::string::npos ? output.size() : end + 1;
    std::string_view line(output.data() + at, stop - at);
    if (line.starts_with(head)) {
      masked += head + "<clock> *************" + (end == std::string::npos ? "" : "\n");
    } else {
      masked.append(line);
    }
    at = stop;
  }
  return masked;
}

}  // namespace testing_support
