// Hostile and broken input: words of a megabyte, binary data files, NUL bytes, refill answers
// that are almost numbers, and input that ends in the middle of a request. Every case has one
// clear outcome, and no data file loses anything it held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expected_text.h"
#include "support/transcript.h"

using namespace testing_support;
using namespace std::string_literals;

namespace {

const std::string megabyte(std::size_t{1} << 20, 'x');
// A name that fits a file name but not with "result_of_" in front of it (255 bytes at most).
const std::string long_name = std::string(250, 'n');
const std::string text = "hello world\n";  // ink 10, one page

const Files plain_files = {{"consumables.txt", "3000 100"},
                           {"registereduser.txt", "kim"},
                           {"waitqueue.txt", ""},
                           {"a.txt", text}};

const std::string not_numbers =
    "netprinter: consumables.txt does not begin with two whole numbers (ink units, then paper "
    "sheets)\n";

std::vector<Transcript_Case> Cases() {
  const std::string wait = Waiting_Banner(3000, 100);
  return {
      // Words of a megabyte are taken whole, wherever they are typed.
      {.name = "megabyte ID unregistered",
       .files_before = plain_files,
       .input = megabyte + " a.txt\n",
       .out = greeting + id_prompt + file_prompt + wait + Refusal("Not registered User") + wait +
              id_prompt},
      // A registry entry longer than a name can be is no name: the same word typed is not
      // registered.
      {.name = "megabyte registry entry is no name",
       .files_before = With_File(With_File(plain_files, "registereduser.txt", "kim\n" + megabyte),
                                 "consumables.txt", "5 5"),
       .input = megabyte + " a.txt\n",
       .out = greeting + id_prompt + file_prompt + Waiting_Banner(5, 5) +
              Refusal("Not registered User") + Waiting_Banner(5, 5) + id_prompt},
      {.name = "megabyte administrator ID",
       .files_before = plain_files,
       .input = "chief" + megabyte + " current\n",
       .out = greeting + id_prompt + file_prompt + wait + Admin_Report("", 3000, 100, {"kim"}) +
              id_prompt},
      {.name = "megabyte file name",
       .files_before = plain_files,
       .input = "kim " + megabyte + "\n",
       .out = greeting + id_prompt + file_prompt + Refusal("File is not exist") + wait + id_prompt},
      // Refused before anything is charged: its result file could never be written.
      {.name = "name too long for its result file",
       .files_before = With_File(plain_files, long_name, "hello\n"),
       .input = "kim " + long_name + "\n",
       .out = greeting + id_prompt + file_prompt + Refusal("File is not exist") + wait + id_prompt},
      {.name = "megabyte add name is refused",
       .files_before = plain_files,
       .input = "chief add " + megabyte + "\n",
       .out = greeting + id_prompt + file_prompt + user_prompt + wait +
              Admin_Report("", 3000, 100, {"kim"}) + id_prompt,
       .err = "netprinter: a name of 1048576 bytes is longer than 4096 and is not registered\n",
       .files_after = {{"registereduser.txt", "kim"}}},
      // The entry is no name, so the report leaves it out and says so, but the delete's rewrite
      // keeps it as it stood.
      {.name = "megabyte entry survives a delete",
       .files_before = With_File(plain_files, "registereduser.txt", "kim\n" + megabyte + "\nlee"),
       .input = "chief delete kim\n",
       .out = greeting + id_prompt + file_prompt + user_prompt + wait +
              Admin_Report("", 3000, 100, {"lee"}) + id_prompt,
       .err = Overlong_Entries("registereduser.txt", 1),
       .files_after = {{"registereduser.txt", megabyte + "\nlee"}}},

      // Binary data files.
      {.name = "binary stock file ends and stays",
       .files_before = With_File(plain_files, "consumables.txt", "\x00\x01\xFF\xFE 12 34\n"s),
       .input = "chief current\n",
       .out = greeting + id_prompt + file_prompt + Banner_Head(),
       .err = not_numbers,
       .status = 1},
      {.name = "binary stock ends print uncharged",
       .files_before = With_File(plain_files, "consumables.txt",
                                 "\x7F"
                                 "ELF\x02\x01"),
       .input = "kim a.txt\n",
       .out = greeting + id_prompt + file_prompt + Banner_Head(),
       .err = not_numbers,
       .status = 1},
      {.name = "registry with NUL bytes keeps them",
       .files_before = With_File(With_File(plain_files, "registereduser.txt", "\nkim\0lee\nann"s),
                                 "consumables.txt", "5 5"),
       .input = "kim a.txt\nkim\0lee a.txt\nchief delete ann\n"s,
       .out = greeting + id_prompt + file_prompt + Waiting_Banner(5, 5) +
              Refusal("Not registered User") + Waiting_Banner(5, 5) +  // "kim" alone is no entry
              id_prompt + file_prompt + Waiting_Banner(5, 5) + "Welcome " + "kim\0lee"s +
              ", We check about if print is possible.\n" + "Your file need Ink 10, and Paper 1\n" +
              Refusal("No Consumables") + Waiting_Banner(5, 5) +  //
              id_prompt + file_prompt + user_prompt + Waiting_Banner(5, 5) +
              Admin_Report("", 5, 5, {"kim\0lee"s}) + id_prompt,
       .files_after = {{"registereduser.txt", "kim\0lee"s}}},

      // Refill answers: only whole numbers in the signed 32-bit range are taken. A refused
      // answer is still consumed, so the next word starts the next request.
      {.name = "refill answer with trailing letters",
       .files_before = With_File(plain_files, "consumables.txt", "2000 50"),
       .input = "chief ink 12abc chief current\n",
       .out = greeting + id_prompt + file_prompt + refill_prompt + Refusal("give correct command") +
              Waiting_Banner(2000, 50) + id_prompt + file_prompt + Waiting_Banner(2000, 50) +
              Admin_Report("", 2000, 50, {"kim"}) + id_prompt},
      {.name = "refill answer beyond 32 bits",
       .files_before = With_File(plain_files, "consumables.txt", "2000 50"),
       .input = "chief paper 99999999999 chief current\n",
       .out = greeting + id_prompt + file_prompt + refill_prompt + Refusal("give correct command") +
              Waiting_Banner(2000, 50) + id_prompt + file_prompt + Waiting_Banner(2000, 50) +
              Admin_Report("", 2000, 50, {"kim"}) + id_prompt},
      {.name = "refill of minus zero adds nothing",
       .files_before = With_File(plain_files, "consumables.txt", "2000 50"),
       .input = "chief ink -0\n",
       .out = greeting + id_prompt + file_prompt + refill_prompt + Waiting_Banner(2000, 50) +
              Admin_Report("", 2000, 50, {"kim"}) + id_prompt},
      {.name = "refill answer with a plus sign",
       .files_before = With_File(plain_files, "consumables.txt", "2000 50"),
       .input = "chief paper +7\n",
       .out = greeting + id_prompt + file_prompt + refill_prompt + Waiting_Banner(2000, 50) +
              Admin_Report("", 2000, 57, {"kim"}) + id_prompt,
       .files_after = {{"consumables.txt", "2000 57"}}},
      {.name = "refills stop at the 32 bit minimum",
       .files_before = With_File(plain_files, "consumables.txt", "2000 50"),
       .input = "chief p -2147483648 chief p -100\n",
       .out = greeting + id_prompt + file_prompt + refill_prompt + Waiting_Banner(2000, 50) +
              Admin_Report("", 2000, -2147483598, {"kim"}) + id_prompt + file_prompt +
              refill_prompt + Waiting_Banner(2000, -2147483598) +
              Admin_Report("", 2000, -2147483648, {"kim"}) + id_prompt,
       .files_after = {{"consumables.txt", "2000 -2147483648"}}},

      // The administrator prefix alone is an administrator ID.
      {.name = "ID that is only the prefix",
       .files_before = plain_files,
       .input = "chief c\n",
       .out = greeting + id_prompt + file_prompt + wait + Admin_Report("", 3000, 100, {"kim"}) +
              id_prompt},

      // Input that ends in the middle of a request: that request is dropped, what came before
      // it stands, and the program ends with status 0.
      {.name = "end of input after an ID",
       .files_before = plain_files,
       .input = "kim",
       .out = greeting + id_prompt + file_prompt},
      {.name = "end of input after stop",
       .files_before = plain_files,
       .input = "stop\n",
       .out = greeting + id_prompt + Refusal("Stop Button") + wait + file_prompt},
      {.name = "end of input after the admin ID",
       .files_before = plain_files,
       .input = "chief\n",
       .out = greeting + id_prompt + file_prompt},
      {.name = "end of input at the ink amount",
       .files_before = With_File(plain_files, "consumables.txt", "2000 50"),
       .input = "chief ink 5\nchief ink\n",
       .out = greeting + id_prompt + file_prompt + refill_prompt + Waiting_Banner(2000, 50) +
              Admin_Report("", 2005, 50, {"kim"}) + id_prompt + file_prompt + refill_prompt,
       .files_after = {{"consumables.txt", "2005 50"}}},
      {.name = "end of input at the paper amount",
       .files_before = With_File(plain_files, "consumables.txt", "2000 50"),
       .input = "chief p",
       .out = greeting + id_prompt + file_prompt + refill_prompt},
      {.name = "end of input at the add name",
       .files_before = plain_files,
       .input = "chief add bob chief add",
       .out = greeting + id_prompt + file_prompt + user_prompt + wait +
              Admin_Report("", 3000, 100, {"kim", "bob"}) + id_prompt + file_prompt + user_prompt,
       .files_after = {{"registereduser.txt", "kim\nbob"}}},
      {.name = "end of input at the delete name",
       .files_before = plain_files,
       .input = "chief d\n\n",
       .out = greeting + id_prompt + file_prompt + user_prompt},
  };
}

class Bad_Input : public ::testing::TestWithParam<Transcript_Case> {};

TEST_P(Bad_Input, Transcript) { Run_Transcript(GetParam()); }

INSTANTIATE_TEST_SUITE_P(, Bad_Input, ::testing::ValuesIn(Cases()), Case_Name());

}  // namespace
