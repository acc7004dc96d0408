// Hostile and broken input: words of a megabyte, binary data files, NUL bytes, refill answers
// that are almost numbers, and input that ends in the middle of a request. Every case has one
// clear outcome, and no data file loses anything it held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/expected_text.h"
#include "support/transcript.h"

using namespace testing_support;
using namespace std::string_literals;

namespace {

// Parentheses are needed here: braces would pick the constructor that takes a list of characters.
// The result is 1 << 20 = 1,048,576 letters without a blank, so it stands as a single word
// wherever a case puts it in the input.
const std::string megabyte(std::size_t{1} << 20, 'x');
// A name that fits a file name but not with "result_of_" in front of it (255 bytes at most).
const std::string long_name = std::string(250, 'n');
// The text has 12 bytes, but the expected charge of 10 matches its letters alone, without the
// space and the line feed. Against a stock of 5 5 the ink falls short while the one sheet would
// do, so the refusal comes from the ink.
const std::string text = "hello world\n";  // ink 10, one page

// Cases vary single files through With_File, which changes its own copy, so this map stays the
// same for the others. It has to stand below text, because globals of one source file are built in
// the order of their definitions. Where a case gives no files_after, its starting files must come
// through byte for byte.
const Files plain_files = {{"consumables.txt", "3000 100"},
                           {"registereduser.txt", "kim"},
                           {"waitqueue.txt", ""},
                           {"a.txt", text}};

// Compared with the whole standard error stream, closing line feed included, so any further
// message fails the case. The cases that use it also expect status 1 and output that stops at
// Banner_Head.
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

// Needs no members, as Run_Transcript makes the folder and starts the program itself. The type
// gives the suite its name and its parameter type.
class Bad_Input : public ::testing::TestWithParam<Transcript_Case> {};

// Each case is a test of its own with a fresh scratch folder, so it can run alone or in any order.
// A failed ASSERT inside Run_Transcript returns from that function only, so code added after the
// call would still run.
TEST_P(Bad_Input, Transcript) { Run_Transcript(GetParam()); }

// googletest calls Cases() from InitGoogleTest, once the globals are built, and ValuesIn copies
// the vector, so a temporary will do. Test names must differ within a suite, so a new case needs a
// name of its own.
INSTANTIATE_TEST_SUITE_P(, Bad_Input, ::testing::ValuesIn(Cases()), Case_Name());

// A registry that begins with one word of 512 MiB (NUL bytes, a sparse file that costs no disk),
// then "kim" and "lee": every request still works on the names, the word is said once, and no
// request holds the word in memory: the program runs with its address space held to 256 MiB.
struct Huge_Word_Case {
  std::string name;
  std::string input;
  std::string out;
  std::string registry_tail;  // what follows the word afterwards
  std::string result;         // result_of_a.txt afterwards, or empty for none
  // The word is said by the requests that show the registry; the registry check of a print only
  // looks for the name, which the word cannot be, and says nothing.
  bool told = true;
};

void PrintTo(const Huge_Word_Case& c, std::ostream* os) { *os << c.name; }

constexpr off_t huge_word = off_t{512} << 20;

// The sanitizers reserve terabytes of address space for their shadow memory: under them the
// limit is not set, and the rest of the test still holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const std::optional<std::uint64_t> memory_limit;
#else
const std::optional<std::uint64_t> memory_limit = std::uint64_t{256} << 20;
#endif

std::vector<Huge_Word_Case> Huge_Word_Cases() {
  const std::string wait = Waiting_Banner(3000, 100);
  return {
      {"current", "chief current\n",
       greeting + id_prompt + file_prompt + wait + Admin_Report("", 3000, 100, {"kim", "lee"}) +
           id_prompt,
       "\nkim\nlee"},
      {"print_by_a_name_after_it", "kim a.txt\n",
       greeting + id_prompt + file_prompt + wait + Welcome("kim") + Need(10, 1) +
           Printing_Banner(3000, 100, "kim", 10, 1) + id_prompt +
           Done_Banner(2990, 99, "kim", 10, 1),
       "\nkim\nlee", "hello worl\nd\n", false},
      {"add", "chief add zed\n",
       greeting + id_prompt + file_prompt + user_prompt + wait +
           Admin_Report("", 3000, 100, {"kim", "lee", "zed"}) + id_prompt,
       "\nkim\nlee\nzed"},
      {"delete_keeps_the_word", "chief delete kim\n",
       greeting + id_prompt + file_prompt + user_prompt + wait +
           Admin_Report("", 3000, 100, {"lee"}) + id_prompt,
       "\nlee"},
  };
}

class Huge_Word : public ::testing::TestWithParam<Huge_Word_Case> {};

TEST_P(Huge_Word, RestOfTheRegistryWorks) {
  const Huge_Word_Case& c = GetParam();
  Scratch_Dir scratch;
  Write_Files(plain_files);
  {
    const int fd = ::open("registereduser.txt", O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, huge_word), 0);
    const std::string tail = "\nkim\nlee";
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), huge_word), static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  const Program_Run run = Run_Program({.input = c.input,
                                       .dir = scratch.path(),
                                       .time_limit_seconds = 60,
                                       .address_space_limit = memory_limit});
  EXPECT_EQ(run.status, 0) << Visible(run.err);
  EXPECT_EQ(Visible(Mask_Clock(run.out)), Visible(c.out));
  EXPECT_EQ(run.err, c.told ? Overlong_Entries("registereduser.txt", 1) : "");

  // The word stands as it was, every byte of it, and the names after it as the request left them.
  const int fd = ::open("registereduser.txt", O_RDONLY);
  ASSERT_GE(fd, 0);
  struct stat status {};
  ASSERT_EQ(::fstat(fd, &status), 0);
  EXPECT_EQ(status.st_size, huge_word + static_cast<off_t>(c.registry_tail.size()));
  std::string piece(std::size_t{1} << 20, '\x01');
  bool all_nul = true;
  for (off_t at = 0; at < huge_word && all_nul; at += static_cast<off_t>(piece.size())) {
    all_nul = ::pread(fd, piece.data(), piece.size(), at) == static_cast<ssize_t>(piece.size()) &&
              piece.find_first_not_of('\0') == std::string::npos;
  }
  EXPECT_TRUE(all_nul) << "the word lost or changed a byte";
  std::string tail(c.registry_tail.size() + 1, '?');
  tail.resize(static_cast<std::size_t>(
      std::max<ssize_t>(0, ::pread(fd, tail.data(), tail.size(), huge_word))));
  ::close(fd);
  EXPECT_EQ(Visible(tail), Visible(c.registry_tail));
  EXPECT_EQ(Read_File("result_of_a.txt").value_or(""), c.result);
}

INSTANTIATE_TEST_SUITE_P(, Huge_Word, ::testing::ValuesIn(Huge_Word_Cases()), Case_Name());

// A wait queue with a word of a megabyte among lost entries: a print counts the names around it,
// says it once and is admitted; its entry comes and goes around the word, and --clear-queue takes
// the lost entries away but leaves the word, which no job can be, where it stood.
TEST(Huge_Word_In_The_Queue, KeptByEveryRewrite) {
  Scratch_Dir scratch;
  Write_Files(With_File(plain_files, "waitqueue.txt", "x.txt\n" + megabyte + "\ny.txt"));
  const std::string told = Overlong_Entries("waitqueue.txt", 1);

  const Program_Run print = Run_Program({.input = "kim a.txt\n", .dir = scratch.path()});
  EXPECT_EQ(print.status, 0);
  EXPECT_EQ(Visible(Mask_Clock(print.out)),
            Visible(greeting + id_prompt + file_prompt + Waiting_Banner(3000, 100) +
                    Welcome("kim") + Need(10, 1) + Printing_Banner(3000, 100, "kim", 10, 1) +
                    id_prompt + Done_Banner(2990, 99, "kim", 10, 1)));
  EXPECT_EQ(print.err, told);
  EXPECT_EQ(Read_File("result_of_a.txt"), "hello worl\nd\n");
  EXPECT_TRUE(Read_File("waitqueue.txt") == "x.txt\n" + megabyte + "\ny.txt");

  const Program_Run clear = Run_Program({.args = {"--clear-queue"}, .dir = scratch.path()});
  EXPECT_EQ(clear.status, 0);
  EXPECT_EQ(clear.out, "removed 2 names from waitqueue.txt\n");
  EXPECT_EQ(clear.err, told);
  EXPECT_TRUE(Read_File("waitqueue.txt") == megabyte);
}

}  // namespace
