#include "support/expected_text.h"

#include <string_view>

namespace testing_support {
namespace {

// Constants, not strings built at start-up, so that tables of other files may use the builders
// while they are initialised.
constexpr std::string_view rule =
    "***************************************************************\n";
constexpr std::string_view time_head = "*******************1. Time ";
constexpr std::string_view masked_time = "<clock>";
// The done banner's last line opens with a space.
constexpr std::string_view done_rule =
    " ***************************************************************\n";

std::string Top(long ink, long paper) {
  std::string top(rule);
  top += "**********************Print Condition *************************\n";
  top.append(time_head).append(masked_time).append(" *************\n").append(rule);
  top += "*******************2. Remain ink is " + std::to_string(ink) + ",paper is " +
         std::to_string(paper) + "***********\n";
  return top.append(rule);
}

// A banner that shows the current job: the state line, the user line and the closing rule.
std::string Job_Banner(long ink, long paper, std::string_view state, const std::string& user,
                       long ink_need, long page_need, std::string_view closing) {
  return Top(ink, paper)
      .append(state)
      .append(rule)
      .append("*******************4. User " + user + ", Consumables " + std::to_string(ink_need) +
              "/" + std::to_string(page_need) + "***********\n")
      .append(closing);
}

}  // namespace

std::string Mask_Clock(const std::string& output) {
  std::string masked;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    std::size_t stop = end == std::string::npos ? output.size() : end + 1;
    std::string_view line(output.data() + at, stop - at);
    if (line.starts_with(time_head)) {
      masked.append(time_head).append(masked_time).append(" *************");
      if (end != std::string::npos) masked += '\n';
    } else {
      masked.append(line);
    }
    at = stop;
  }
  return masked;
}

std::string With_Clock(const std::string& expected, const std::string& shown) {
  const std::string from = std::string(time_head).append(masked_time);
  std::string out = expected;
  for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at)) {
    out.replace(at + time_head.size(), masked_time.size(), shown);
    at += time_head.size() + shown.size();
  }
  return out;
}

std::string Waiting_Banner(long ink, long paper) {
  return Top(ink, paper)
      .append("*******************3.Waiting **********************************\n")
      .append(rule);
}

std::string Printing_Banner(long ink, long paper, const std::string& user, long ink_need,
                            long page_need) {
  return Job_Banner(ink, paper, "*******************3.Printing *********************************\n",
                    user, ink_need, page_need, rule);
}

std::string Done_Banner(long ink, long paper, const std::string& user, long ink_need,
                        long page_need) {
  return Job_Banner(ink, paper, "*******************3.Done Printing ****************************\n",
                    user, ink_need, page_need, done_rule);
}

std::string Banner_Head() { return First_Lines(Waiting_Banner(0, 0), 4); }

std::string Refusal(const std::string& message) {
  return "****************************ERROR!*****************************\n!!!!!" + message +
         "!!!!!\n";
}

std::string Stop_Message(long ink, long paper) {
  return Refusal("Stop Button") + Waiting_Banner(ink, paper);
}

std::string Welcome(const std::string& id) {
  return "Welcome " + id + ", We check about if print is possible.\n";
}

std::string Need(long ink, long pages) {
  return "Your file need Ink " + std::to_string(ink) + ", and Paper " + std::to_string(pages) +
         "\n";
}

std::string Admin_Report(const std::string& error, long ink, long paper,
                         const std::vector<std::string>& users) {
  std::string out;
  if (!error.empty()) {
    out += "$$$$$$$$$$$$$$$$$$$$$ERROR!$$$$$$$$$$$$$$$$$\n" + error +
           "\n$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$\n";
  }
  out += "*******************Current Admin Result*****************\n";
  out +=
      "Remain ink is " + std::to_string(ink) + ", Remain paper is " + std::to_string(paper) + "\n";
  out += "*******************Registered User List*****************\n";
  int number = 1;
  for (const std::string& user : users) out += std::to_string(number++) + ". User " + user + " ";
  out += "\n******************End of Admin Result*******************\n";
  return out;
}

std::string Overlong_Entries(const std::string& file, int count) {
  return "netprinter: " + file + " holds " + std::to_string(count) +
         (count == 1 ? " entry longer than 4096 bytes, which is no name: it is"
                     : " entries longer than 4096 bytes, which are no names: they are") +
         " skipped, and left in the file\n";
}

std::string Page_Banner(int next_page) {
  return "\nPage " + std::to_string(next_page) + " \xBD\xC3\xC0\xDB!\n";
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string First_Lines(const std::string& text, int count) {
  std::size_t at = 0;
  for (int i = 0; i < count && at < text.size(); ++i) {
    std::size_t end = text.find('\n', at);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return text.substr(0, at);
}

std::size_t Count_Of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace testing_support
