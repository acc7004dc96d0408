// The administrator's commands through the console: each shows the waiting banner (the state
// display), then its report or reports, and leaves the data files as the command wrote them.
// The refills here take at most one real step each, so the whole table waits about two seconds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expected_text.h"
#include "support/transcript.h"

using namespace testing_support;

namespace {

const std::string full = "Consumables already Full(Limit)";
const std::string already = "Already Registered User(Does not add)";
const std::string unregistered = "Unregistered User(Does not delete)";
const std::string not_a_stock_pair =
    "netprinter: consumables.txt does not begin with two whole numbers (ink units, then paper "
    "sheets)\n";

// The greeting and the prompts of one administrator request, as far as the state display.
std::string Admin_Prompts(const std::string& extra_prompt = "") {
  return greeting + id_prompt + file_prompt + extra_prompt;
}

// The stock lines of a report that ends when the registry cannot be opened.
std::string Report_Stock_Lines(long ink, long paper) {
  return "*******************Current Admin Result*****************\nRemain ink is " +
         std::to_string(ink) + ", Remain paper is " + std::to_string(paper) + "\n";
}

// Built on first use, when the expected texts of the support library are ready.
const std::vector<Transcript_Case>& Cases() {
  static const std::vector<Transcript_Case> cases = {
      {.name = "ink_150_one_step",
       .files_before = {{"consumables.txt", "2000 50"}, {"registereduser.txt", "kim"}},
       .input = "chief ink 150\n",
       .out = Admin_Prompts(refill_prompt) + Waiting_Banner(2000, 50) +
              Admin_Report("", 2150, 50, {"kim"}) + id_prompt,
       .files_after = {{"consumables.txt", "2150 50"}}},
      {.name = "ink_negative_amount",
       .files_before = {{"consumables.txt", "2000 50"}, {"registereduser.txt", "kim"}},
       .input = "chiefadmin i -2500\n",
       .out = Admin_Prompts(refill_prompt) + Waiting_Banner(2000, 50) +
              Admin_Report("", -500, 50, {"kim"}) + id_prompt,
       .files_after = {{"consumables.txt", "-500 50"}}},
      {.name = "ink_reaching_the_limit",
       .files_before = {{"consumables.txt", "2950 50"}, {"registereduser.txt", "kim"}},
       .input = "chief ink 50\n",
       .out = Admin_Prompts(refill_prompt) + Waiting_Banner(2950, 50) +
              Admin_Report(full, 3000, 50, {"kim"}) + id_prompt,
       .files_after = {{"consumables.txt", "3000 50"}}},
      {.name = "paper_via_p",
       .files_before = {{"consumables.txt", "3000 50"}, {"registereduser.txt", "kim"}},
       .input = "chief p 5\n",
       .out = Admin_Prompts(refill_prompt) + Waiting_Banner(3000, 50) +
              Admin_Report("", 3000, 55, {"kim"}) + id_prompt,
       .files_after = {{"consumables.txt", "3000 55"}}},
      {.name = "full_when_already_full",
       .files_before = {{"consumables.txt", "3000 100"}, {"registereduser.txt", "kim"}},
       .input = "chief full\n",
       .out = Admin_Prompts() + Waiting_Banner(3000, 100) + Admin_Report(full, 3000, 100, {"kim"}) +
              Admin_Report(full, 3000, 100, {"kim"}) + id_prompt},
      {.name = "add_new_user",
       .files_before = {{"consumables.txt", "3000 100"}, {"registereduser.txt", "kim"}},
       .input = "chief add bob\n",
       .out = Admin_Prompts(user_prompt) + Waiting_Banner(3000, 100) +
              Admin_Report("", 3000, 100, {"kim", "bob"}) + id_prompt,
       .files_after = {{"registereduser.txt", "kim\nbob"}}},
      {.name = "add_registered_user_via_a",
       .files_before = {{"consumables.txt", "3000 100"}, {"registereduser.txt", "\nkim\nlee"}},
       .input = "chief a kim\n",
       .out = Admin_Prompts(user_prompt) + Waiting_Banner(3000, 100) +
              Admin_Report(already, 3000, 100, {"kim", "lee"}) + id_prompt},
      {.name = "delete_user",
       .files_before = {{"consumables.txt", "3000 100"}, {"registereduser.txt", "\nkim\nlee\nkim"}},
       .input = "chief delete kim\n",
       .out = Admin_Prompts(user_prompt) + Waiting_Banner(3000, 100) +
              Admin_Report("", 3000, 100, {"lee"}) + id_prompt,
       .files_after = {{"registereduser.txt", "lee"}}},
      {.name = "delete_unregistered_user_via_d",
       .files_before = {{"consumables.txt", "3000 100"}, {"registereduser.txt", "\nkim"}},
       .input = "chief d bob\n",
       .out = Admin_Prompts(user_prompt) + Waiting_Banner(3000, 100) +
              Admin_Report(unregistered, 3000, 100, {"kim"}) + id_prompt},
      {.name = "current_via_c_and_cur",
       .files_before = {{"consumables.txt", "1234 56"}, {"registereduser.txt", "\nkim\nlee"}},
       .input = "chief c\nchief cur\n",
       .out = Admin_Prompts() + Waiting_Banner(1234, 56) +
              Admin_Report("", 1234, 56, {"kim", "lee"}) + id_prompt + file_prompt +
              Waiting_Banner(1234, 56) + Admin_Report("", 1234, 56, {"kim", "lee"}) + id_prompt},
      {.name = "inkx_refused_without_a_prompt",
       .files_before = {{"consumables.txt", "2000 50"}, {"registereduser.txt", "kim"}},
       .input = "chief inkx\n",
       .out = Admin_Prompts() + Refusal("give correct command") + Waiting_Banner(2000, 50) +
              id_prompt},
      // A refill answer that is no whole number is consumed and refused; the next request goes on.
      {.name = "ink_answer_12abc_refused",
       .files_before = {{"consumables.txt", "2000 50"}, {"registereduser.txt", "kim"}},
       .input = "chief ink 12abc\nchief c\n",
       .out = Admin_Prompts(refill_prompt) + Refusal("give correct command") +
              Waiting_Banner(2000, 50) + id_prompt + file_prompt + Waiting_Banner(2000, 50) +
              Admin_Report("", 2000, 50, {"kim"}) + id_prompt},
      {.name = "paper_answer_out_of_range_refused",
       .files_before = {{"consumables.txt", "2000 50"}, {"registereduser.txt", "kim"}},
       .input = "chief paper 99999999999\nchief c\n",
       .out = Admin_Prompts(refill_prompt) + Refusal("give correct command") +
              Waiting_Banner(2000, 50) + id_prompt + file_prompt + Waiting_Banner(2000, 50) +
              Admin_Report("", 2000, 50, {"kim"}) + id_prompt},
      // The state display reads the stock before the command runs, so a bad stock file ends the
      // program there, after the first four banner lines, and is left as it was.
      {.name = "consumables_without_two_numbers_at_ink",
       .files_before = {{"consumables.txt", "ink=3000 paper=100\n"}, {"registereduser.txt", "kim"}},
       .input = "chief ink 100\n",
       .out = Admin_Prompts(refill_prompt) + Banner_Head(),
       .err = not_a_stock_pair,
       .status = 1},
      {.name = "stock_paper_out_of_range_at_current",
       .files_before = {{"consumables.txt", "3000 99999999999"}, {"registereduser.txt", "kim"}},
       .input = "chief current\n",
       .out = Admin_Prompts() + Banner_Head(),
       .err = not_a_stock_pair,
       .status = 1},
      {.name = "registry_missing_at_current",
       .files_before = {{"consumables.txt", "3000 100"}},
       .input = "chief current\n",
       .out = Admin_Prompts() + Waiting_Banner(3000, 100) + Report_Stock_Lines(3000, 100),
       .err = "Registered File Dismiss.....\n",
       .status = 1},
      {.name = "registry_missing_at_add",
       .files_before = {{"consumables.txt", "3000 100"}},
       .input = "chief add kim\n",
       .out = Admin_Prompts(user_prompt) + Waiting_Banner(3000, 100),
       .err = "Registered File Dismiss.....\n",
       .status = 1},
      // The state display is the first reader of the stock file in an administrator request, so
      // a missing file ends the program there with the banner's message, before the refill runs.
      {.name = "consumables_missing_at_ink",
       .files_before = {{"registereduser.txt", "kim"}},
       .input = "chief ink 100\n",
       .out = Admin_Prompts(refill_prompt) + Banner_Head(),
       .err = "Cannot open input file....\n",
       .status = 1},
      {.name = "consumables_missing_at_paper",
       .files_before = {{"registereduser.txt", "kim"}},
       .input = "chief paper 10\n",
       .out = Admin_Prompts(refill_prompt) + Banner_Head(),
       .err = "Cannot open input file....\n",
       .status = 1},
  };
  return cases;
}

class Admin : public ::testing::TestWithParam<Transcript_Case> {};

TEST_P(Admin, Transcript) { Run_Transcript(GetParam()); }

INSTANTIATE_TEST_SUITE_P(, Admin, ::testing::ValuesIn(Cases()), Case_Name());

}  // namespace
