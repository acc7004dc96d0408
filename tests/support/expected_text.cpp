/*
 * Builds the console output that tests compare with, by filling the {name} places of constant
 * templates. The clock is the one part a template cannot know, so it stands there as a mask:
 * Mask_Clock brings real output to the same form, and With_Clock puts a known time into an
 * expected text instead. The longer texts are put together from the shorter builders, and the
 * helpers at the end repeat, cut and count plain text.
 */
#include "support/expected_text.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace testing_support {
namespace {

// The texts whole, as the console shows them, each value as {name} and the banner's time line
// masked. Constants, not strings built at start-up, so that tables of other files may use the
// builders while they are initialised.
constexpr std::string_view waiting_banner =
    "***************************************************************\n"
    "**********************Print Condition *************************\n"
    "*******************1. Time <clock> *************\n"
    "***************************************************************\n"
    "*******************2. Remain ink is {ink},paper is {paper}***********\n"
    "***************************************************************\n"
    "*******************3.Waiting **********************************\n"
    "***************************************************************\n";
constexpr std::string_view printing_banner =
    "***************************************************************\n"
    "**********************Print Condition *************************\n"
    "*******************1. Time <clock> *************\n"
    "***************************************************************\n"
    "*******************2. Remain ink is {ink},paper is {paper}***********\n"
    "***************************************************************\n"
    "*******************3.Printing *********************************\n"
    "***************************************************************\n"
    "*******************4. User {user}, Consumables {ink_need}/{page_need}***********\n"
    "***************************************************************\n";
// Its last line opens with a space.
constexpr std::string_view done_banner =
    "***************************************************************\n"
    "**********************Print Condition *************************\n"
    "*******************1. Time <clock> *************\n"
    "***************************************************************\n"
    "*******************2. Remain ink is {ink},paper is {paper}***********\n"
    "***************************************************************\n"
    "*******************3.Done Printing ****************************\n"
    "***************************************************************\n"
    "*******************4. User {user}, Consumables {ink_need}/{page_need}***********\n"
    " ***************************************************************\n";
constexpr std::string_view refusal =
    "****************************ERROR!*****************************\n"
    "!!!!!{message}!!!!!\n";
constexpr std::string_view admin_error =
    "$$$$$$$$$$$$$$$$$$$$$ERROR!$$$$$$$$$$$$$$$$$\n"
    "{message}\n"
    "$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$\n";
constexpr std::string_view admin_report =
    "*******************Current Admin Result*****************\n"
    "Remain ink is {ink}, Remain paper is {paper}\n"
    "*******************Registered User List*****************\n"
    "{users}\n"
    "******************End of Admin Result*******************\n";
// Ends with a space and no line end, so all users stand on one line of the report: "1. User ann 2.
// User bob ".
constexpr std::string_view admin_user = "{number}. User {user} ";

// The banner's time line, up to its time, and the time as the texts above mask it.
constexpr std::string_view time_head = "*******************1. Time ";
// The templates spell out this mask and the time line's head as literals. All of them must change
// together, or With_Clock finds nothing to replace and masked output no longer equals the
// builders' text.
constexpr std::string_view masked_time = "<clock>";

// The name is only a view and must outlive the call to Filled, as the string literals used here
// do. The text is owned, so it can take the temporary that std::to_string returns.
struct Value {
  std::string_view name;
  std::string text;
};

// `text` with each {name} of `values` replaced by its value, in one pass (a value that holds
// braces stays as it is).
std::string Filled(std::string_view text, std::initializer_list<Value> values) {
  std::string out;
  // Everything before this position has been dealt with. It only moves forward over the template,
  // so inserted values are never searched for names.
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    // A missing "{" makes close npos as well, so the one test below ends the loop for a missing
    // brace of either kind, and the rest of the text is copied after it.
    const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    // For "{ink}" at position 0, close is 4, and the name is the 3 characters from position 1.
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const Value* value =
        std::find_if(values.begin(), values.end(), [&](const Value& v) { return v.name == name; });
    if (value != values.end()) {
      out += value->text;
    } else {
      // An unknown name stays in the text with its braces, so a misspelt one shows up in the
      // failed comparison: "{a}-{b}" with only a = 1 gives "1-{b}".
      out.append(text.substr(open, close + 1 - open));
    }
    at = close + 1;
  }
  return out.append(text.substr(at));
}

// Takes the values that the printing and done banners share. The order of the list does not
// matter, since Filled looks each one up by name.
std::string Job_Banner(std::string_view banner, long ink, long paper, const std::string& user,
                       long ink_need, long page_need) {
  return Filled(banner, {{"ink", std::to_string(ink)},
                         {"paper", std::to_string(paper)},
                         {"user", user},
                         {"ink_need", std::to_string(ink_need)},
                         {"page_need", std::to_string(page_need)}});
}

}  // namespace

// Goes line by line and replaces a line that starts with the time line's head, whatever follows
// the head. A test of how the time itself is written therefore has to look at the unmasked output.
std::string Mask_Clock(const std::string& output) {
  std::string masked;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    // One past the line end, or the end of the output for a last line without one. Such a line
    // stays without a line end, so output that was cut short does not compare equal to a complete
    // banner.
    std::size_t stop = end == std::string::npos ? output.size() : end + 1;
    std::string_view line(output.data() + at, stop - at);
    if (line.starts_with(time_head)) {
      // The stars after the mask must be those of the banner templates, character for character.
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
  // Searching for the head together with the mask leaves a "<clock>" elsewhere in the text alone.
  const std::string from = std::string(time_head).append(masked_time);
  std::string out = expected;
  for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at)) {
    out.replace(at + time_head.size(), masked_time.size(), shown);
    // Continues after the inserted time, so that text is not searched again and the loop ends
    // whatever `shown` holds.
    at += time_head.size() + shown.size();
  }
  return out;
}

std::string Waiting_Banner(long ink, long paper) {
  return Filled(waiting_banner, {{"ink", std::to_string(ink)}, {"paper", std::to_string(paper)}});
}

std::string Printing_Banner(long ink, long paper, const std::string& user, long ink_need,
                            long page_need) {
  return Job_Banner(printing_banner, ink, paper, user, ink_need, page_need);
}

std::string Done_Banner(long ink, long paper, const std::string& user, long ink_need,
                        long page_need) {
  return Job_Banner(done_banner, ink, paper, user, ink_need, page_need);
}

// The zeros never show: the stock stands on the banner's fifth line, and only four are kept.
std::string Banner_Head() { return First_Lines(Waiting_Banner(0, 0), 4); }

std::string Refusal(const std::string& message) { return Filled(refusal, {{"message", message}}); }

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

// Users are numbered from 1 in the order given. With none, the line between the headings is still
// there, but empty. The error block comes before the report and is left out altogether when
// `error` is empty.
std::string Admin_Report(const std::string& error, long ink, long paper,
                         const std::vector<std::string>& users) {
  std::string listed;
  int number = 1;
  for (const std::string& user : users) {
    listed += Filled(admin_user, {{"number", std::to_string(number++)}, {"user", user}});
  }
  return (error.empty() ? "" : Filled(admin_error, {{"message", error}})) +
         Filled(
             admin_report,
             {{"ink", std::to_string(ink)}, {"paper", std::to_string(paper)}, {"users", listed}});
}

// Only a count of 1 takes the singular; the words before and after the choice are common to both
// forms.
std::string Overlong_Entries(const std::string& file, int count) {
  return "netprinter: " + file + " holds " + std::to_string(count) +
         (count == 1 ? " entry longer than 4096 bytes, which is no name: it is"
                     : " entries longer than 4096 bytes, which are no names: they are") +
         " skipped, and left in the file\n";
}

std::string Page_Banner(int next_page) {
  // The bytes are escaped because they are not valid UTF-8. A hex escape runs on over every hex
  // digit after it, so a digit or a letter from a to f must not directly follow one; "!" ends the
  // last.
  return "\nPage " + std::to_string(next_page) + " \xBD\xC3\xC0\xDB!\n";
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A last line without a line end counts as a line, and a text with fewer lines comes back whole.
// For "a\nb\nc" and 2, the position goes from 0 to 2 to 4, which gives "a\nb\n".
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
  // Moves on by one character rather than by the length of `what`, so "aa" occurs twice in "aaa".
  // An empty `what` matches at every position and at the end, which gives 3 for "ab".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace testing_support
