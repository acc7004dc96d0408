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

}  // namespace testing_support
