// The console dialogue as a user sees it: prompts, the classification of what was typed, the
// refusals, "stop", the end of input and the administrator prefix, run against the program.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/expected_text.h"
#include "support/transcript.h"

using namespace testing_support;

namespace {

const Files stock_and_kim = {{"consumables.txt", "3000 100"}, {"registereduser.txt", "kim"}};

std::vector<Transcript_Case> Console_Cases() {
  // Built here, not at start-up: the expected texts come from another file's statics.
  const std::string waiting = Waiting_Banner(3000, 100);
  const std::string file_missing = Refusal("File is not exist") + Waiting_Banner(3000, 100);
  const std::string bad_command = Refusal("give correct command") + Waiting_Banner(3000, 100);
  const std::string stopped = Refusal("Stop Button") + Waiting_Banner(3000, 100);
  const std::string not_registered = Refusal("Not registered User") + Waiting_Banner(3000, 100);
  const std::string ask = id_prompt + file_prompt;
  // The first four lines of a banner, which are written before the stock is read.
  const std::string banner_head = Banner_Head();

  return {
      {.name = "greeting then end of input", .input = "", .out = greeting + id_prompt},
      {.name = "greeting then only white space",
       .files_before = stock_and_kim,
       .input = " \n\t\n",
       .out = greeting + id_prompt},

      // The two answers may stand on one line or on two; both prompts are written either way.
      {.name = "id and file on one line",
       .files_before = With_File(stock_and_kim, "a.txt", "hello\n"),
       .input = "lee a.txt\n",
       .out = greeting + ask + waiting + not_registered + id_prompt},
      {.name = "missing file on its own line",
       .files_before = stock_and_kim,
       .input = "kim\nmissing.txt\n",
       .out = greeting + ask + file_missing + id_prompt},
      {.name = "requests follow one another",
       .files_before = stock_and_kim,
       .input = "kim missing.txt chief currentx kim other.txt\n",
       .out = greeting + ask + file_missing + ask + bad_command + ask + file_missing + id_prompt},

      // An administrator word that selects nothing asks no extra answer.
      {.name = "admin word ink plus a letter",
       .files_before = stock_and_kim,
       .input = "chief inkx\n",
       .out = greeting + ask + bad_command + id_prompt},
      {.name = "admin word current plus a letter",
       .files_before = stock_and_kim,
       .input = "chiefboss currentx\n",
       .out = greeting + ask + bad_command + id_prompt},
      {.name = "bad refill answer is refused",
       .files_before = stock_and_kim,
       .input = "chief ink 12abc kim missing.txt\n",
       .out = greeting + ask + refill_prompt + bad_command + ask + file_missing + id_prompt},

      // "stop" with no worker: the stop report, then the request goes on as a user's.
      {.name = "stop then missing file",
       .files_before = stock_and_kim,
       .input = "stop missing.txt\n",
       .out = greeting + id_prompt + stopped + file_prompt + file_missing + id_prompt},
      {.name = "unregistered stop then its file",
       .files_before = With_File(stock_and_kim, "a.txt", "hello\n"),
       .input = "stop a.txt\n",
       .out = greeting + id_prompt + stopped + file_prompt + waiting + not_registered + id_prompt},
      {.name = "registered stop reaches stock check",
       .files_before = {{"consumables.txt", "0 0"},
                        {"registereduser.txt", "stop"},
                        {"a.txt", "hello\n"}},
       .input = "stop a.txt\n",
       .out = greeting + id_prompt + Refusal("Stop Button") + Waiting_Banner(0, 0) + file_prompt +
              Waiting_Banner(0, 0) + "Welcome stop, We check about if print is possible.\n" +
              "Your file need Ink 5, and Paper 1\n" + Refusal("No Consumables") +
              Waiting_Banner(0, 0) + id_prompt,
       .files_after = {{"waitqueue.txt", ""}}},

      // Only the exact prefix, case counting, makes an administrator.
      {.name = "prefix in capitals is a user",
       .files_before = With_File(stock_and_kim, "current", "text\n"),
       .input = "CHIEF current\n",
       .out = greeting + ask + waiting + not_registered + id_prompt},
      {.name = "four letters of the prefix is a user",
       .files_before = stock_and_kim,
       .input = "chie c\n",
       .out = greeting + ask + file_missing + id_prompt},

      // A missing stock file ends the program at the first banner, after its first four lines.
      {.name = "no consumables at the file error",
       .files_before = {{"registereduser.txt", "kim"}},
       .input = "kim missing.txt\n",
       .out = greeting + ask + Refusal("File is not exist") + banner_head,
       .err = "Cannot open input file....\n",
       .status = 1},
      {.name = "no consumables at the state display",
       .files_before = {{"registereduser.txt", "kim"}},
       .input = "chief current\n",
       .out = greeting + ask + banner_head,
       .err = "Cannot open input file....\n",
       .status = 1},
      {.name = "no consumables at the stop",
       .files_before = {{"registereduser.txt", "kim"}},
       .input = "stop missing.txt\n",
       .out = greeting + id_prompt + Refusal("Stop Button") + banner_head,
       .err = "Cannot open input file....\n",
       .status = 1},

      // A request cut short by the end of input is dropped: no banner, nothing changed.
      {.name = "input ends after the id",
       .files_before = stock_and_kim,
       .input = "kim",
       .out = greeting + ask},
      {.name = "input ends after stop",
       .files_before = stock_and_kim,
       .input = "stop\n",
       .out = greeting + id_prompt + stopped + file_prompt},
      {.name = "input ends at the ink refill answer",
       .files_before = stock_and_kim,
       .input = "chief ink\n",
       .out = greeting + ask + refill_prompt},
      {.name = "input ends at the paper refill answer",
       .files_before = {{"consumables.txt", "10 10"}, {"registereduser.txt", "kim"}},
       .input = "chief p",
       .out = greeting + ask + refill_prompt},
      {.name = "input ends at the add answer",
       .files_before = stock_and_kim,
       .input = "chief add\n",
       .out = greeting + ask + user_prompt},
      {.name = "input ends at a later delete answer",
       .files_before = stock_and_kim,
       .input = "kim missing.txt chief d\n",
       .out = greeting + ask + file_missing + ask + user_prompt},

      // The prefix from the environment, and the option over it.
      {.name = "prefix from the environment",
       .files_before = stock_and_kim,
       .input = "bossy c chief current\n",
       .out = greeting + ask + waiting + Admin_Report("", 3000, 100, {"kim"}) + ask + file_missing +
              id_prompt,
       .env = {{"NETPRINTER_ADMIN_PREFIX", "bossy"}}},
      {.name = "prefix option beats the environment",
       .files_before = stock_and_kim,
       .input = "lordy c bossy c\n",
       .out = greeting + ask + waiting + Admin_Report("", 3000, 100, {"kim"}) + ask + file_missing +
              id_prompt,
       .args = {"--admin-prefix", "lordy"},
       .env = {{"NETPRINTER_ADMIN_PREFIX", "bossy"}}},
      {.name = "four letter prefix in the variable",
       .files_before = stock_and_kim,
       .input = "boss c\n",
       .out = "",
       .err = "netprinter: the administrator prefix in NETPRINTER_ADMIN_PREFIX must be five "
              "lowercase letters, not 'boss'\n"
              "Try 'netprinter --help' for more information.\n",
       .status = 2,
       .env = {{"NETPRINTER_ADMIN_PREFIX", "boss"}}},
  };
}

class Console : public ::testing::TestWithParam<Transcript_Case> {};

TEST_P(Console, Transcript) { Run_Transcript(GetParam()); }

INSTANTIATE_TEST_SUITE_P(, Console, ::testing::ValuesIn(Console_Cases()), Case_Name());

}  // namespace
