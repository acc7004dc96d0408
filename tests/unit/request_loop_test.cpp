// How a request is classified (administrator or user, which command, which extra answer), how
// the state display shows the printer before a request is served, and where the routing sends
// each kind of request.
#include "console/request_loop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/console_io.h"
#include "state/state.h"
#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/scratch.h"
#include "support/unit_fixture.h"

using namespace testing_support;

namespace {

// The banners with a stock of "3000 100", at the time the fake clock shows.
const std::string waiting_banner = With_Clock(Waiting_Banner(3000, 100), Fake_Clock::shown);

std::string Printing(const std::string& user, long ink_need, long page_need) {
  return With_Clock(Printing_Banner(3000, 100, user, ink_need, page_need), Fake_Clock::shown);
}

// A refusal and the waiting banner after it.
std::string Refused(const std::string& message) {
  return testing_support::Refusal(message) + waiting_banner;
}

const std::string file_missing = Refused("File is not exist");

// The next word the input still offers, or "" at its end.
std::string Next_Word() {
  std::string word;
  platform::Read_Word(word);
  return word;
}

struct Classification_Case {
  std::string name;
  std::string id;
  std::string word;
  char verdict;
  std::string input = "next";  // waiting in the input: the extra answer if any, then "next"
  std::string prompts = "";    // what the classification writes
  std::optional<std::int32_t> amount = std::nullopt;  // cd.amount afterwards (else kept at 77)
  std::optional<std::string> user = std::nullopt;     // cd.user afterwards (else kept "old")
  std::string prefix = "chief";
  std::vector<std::string> files = {};  // made in the scratch folder first
  std::vector<std::string> folders = {};
};

Classification_Case Under_Prefix(const std::string& prefix, Classification_Case c) {
  c.prefix = prefix;
  return c;
}
Classification_Case With_File(const std::string& file, Classification_Case c) {
  c.files.push_back(file);
  return c;
}
Classification_Case With_Folder(const std::string& folder, Classification_Case c) {
  c.folders.push_back(folder);
  return c;
}

const std::string long_name = std::string(200, 'n') + ".txt";
const std::string megabyte = std::string(1 << 20, 'm');

std::vector<Classification_Case> Classification_Cases() {
  std::vector<Classification_Case> cases = {
      // Which IDs are the administrator's. "current" names no file, so a user gets 'F'.
      {"prefix itself", "chief", "current", 'T'},
      {"prefix and more", "chiefkim", "current", 'T'},
      {"prefix and digits", "chief007", "current", 'T'},
      {"first four letters", "chie", "current", 'F'},
      {"prefix in capitals", "CHIEF", "current", 'F'},
      {"one capital", "Chief", "current", 'F'},
      {"shorter than five", "ch", "current", 'F'},
      {"prefix not at the start", "xchief", "current", 'F'},
      Under_Prefix("bossy", {"other prefix itself", "bossy", "current", 'T'}),
      Under_Prefix("bossy", {"other prefix and more", "bossyman", "c", 'T'}),
      Under_Prefix("bossy", {"default prefix under another", "chief", "current", 'F'}),
      {"megabyte admin id", "chief" + megabyte, "current", 'T'},

      // A user's second word names a file, whatever it says.
      With_File("a.txt", {"user file exists", "kim", "a.txt", 'T'}),
      {"user file missing", "kim", "a.txt", 'F'},
      With_Folder("folder", {"user names a folder", "kim", "folder", 'F'}),
      {"user names a device without end", "kim", "/dev/zero", 'F'},
      {"user names a character device", "kim", "/dev/null", 'F'},
      With_File("ink", {"user file named like a command", "kim", "ink", 'T'}),
      {"command word with no such file", "kim", "ink", 'F'},
      With_File(long_name, {"user long file name taken whole", "kim", long_name, 'T'}),
      {"user megabyte file name", "kim", megabyte, 'F'},
      With_File("a.txt", {"megabyte user id", megabyte, "a.txt", 'T'}),
      // A text that opens is still refused when no job could print it into its result file in
      // this folder: a name with a '/', a result name too long, a result that would be refused.
      With_File("a.txt", {"user names the text through its folder", "kim", "./a.txt", 'F'}),
      With_File("a.txt",
                With_Folder("result_of_a.txt", {"result file a folder", "kim", "a.txt", 'F'})),
      With_File(std::string(246, 'n'), {"result name too long", "kim", std::string(246, 'n'), 'F'}),
      With_File(std::string(245, 'n'),
                {"result name of 255 bytes", "kim", std::string(245, 'n'), 'T'}),

      // Every command word, a proper beginning of it and its first letter select it.
      {"ink", "chief", "ink", 'T', "250 next", refill_prompt, 250},
      {"in", "chief", "in", 'T', "250 next", refill_prompt, 250},
      {"i", "chief", "i", 'T', "250 next", refill_prompt, 250},
      {"paper", "chief", "paper", 'T', "250 next", refill_prompt, 250},
      {"pap", "chief", "pap", 'T', "250 next", refill_prompt, 250},
      {"p", "chief", "p", 'T', "250 next", refill_prompt, 250},
      {"full", "chief", "full", 'T'},
      {"fu", "chief", "fu", 'T'},
      {"f", "chief", "f", 'T'},
      {"add", "chief", "add", 'T', "lee next", user_prompt, std::nullopt, "lee"},
      {"ad", "chief", "ad", 'T', "lee next", user_prompt, std::nullopt, "lee"},
      {"a", "chief", "a", 'T', "lee next", user_prompt, std::nullopt, "lee"},
      {"delete", "chief", "delete", 'T', "lee next", user_prompt, std::nullopt, "lee"},
      {"dele", "chief", "dele", 'T', "lee next", user_prompt, std::nullopt, "lee"},
      {"d", "chief", "d", 'T', "lee next", user_prompt, std::nullopt, "lee"},
      {"current", "chief", "current", 'T'},
      {"cur", "chief", "cur", 'T'},
      {"c", "chief", "c", 'T'},
      {"add with a megabyte user", "chief", "add", 'T', megabyte + " next", user_prompt,
       std::nullopt, megabyte},

      // A word longer than the command word, or no beginning of any, selects nothing and asks
      // nothing.
      {"inkx", "chief", "inkx", 'P'},
      {"papers", "chief", "papers", 'P'},
      {"fully", "chief", "fully", 'P'},
      {"addx", "chief", "addx", 'P'},
      {"deleted", "chief", "deleted", 'P'},
      {"currentx", "chief", "currentx", 'P'},
      {"unrelated word", "chief", "print", 'P'},
      {"letter of no command", "chief", "x", 'P'},
      {"command in capitals", "chief", "INK", 'P'},
      {"end of a command word", "chief", "nk", 'P'},
      {"megabyte admin word", "chief", "c" + megabyte, 'P'},

      // Refill answers: optionally signed whole numbers in the signed 32-bit range.
      {"refill -300", "chief", "paper", 'T', "-300 next", refill_prompt, -300},
      {"refill +7", "chief", "ink", 'T', "+7 next", refill_prompt, 7},
      {"refill -0", "chief", "ink", 'T', "-0 next", refill_prompt, 0},
      {"refill max", "chief", "ink", 'T', "2147483647 next", refill_prompt, 2147483647},
      {"refill min", "chief", "p", 'T', "-2147483648 next", refill_prompt, -2147483647 - 1},
      // A refused answer is consumed, refills nothing and leaves the amount as it was.
      {"refill 12abc", "chief", "ink", 'P', "12abc next", refill_prompt},
      {"refill far too big", "chief", "ink", 'P', "99999999999 next", refill_prompt},
      {"refill one past max", "chief", "ink", 'P', "2147483648 next", refill_prompt},
      {"refill one past min", "chief", "ink", 'P', "-2147483649 next", refill_prompt},
      {"refill abc", "chief", "paper", 'P', "abc next", refill_prompt},
      {"refill lone sign", "chief", "ink", 'P', "- next", refill_prompt},
      // No answer at all: the input ends at the prompt.
      {"refill at end of input", "chief", "ink", 'P', "", refill_prompt},
      {"user at end of input", "chief", "add", 'P', "", user_prompt},
  };
  return cases;
}

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const Classification_Case& c, std::ostream* out) { *out << c.name; }

class Classification : public Unit_Test,
                       public ::testing::WithParamInterface<Classification_Case> {};

struct Classified {
  char verdict;
  std::string output;
  std::int32_t amount;
  std::string user;
  std::string rest;
};

Classified Classify(const Classification_Case& c) {
  Classified result;
  result.verdict = correct_command(c.id, c.word);
  result.amount = cd.amount;
  result.user = cd.user;
  result.rest = Next_Word();
  return result;
}

TEST_P(Classification, Verdict) {
  const Classification_Case& c = GetParam();
  admin_prefix = c.prefix;
  for (const std::string& file : c.files) Write_File(file, "text\n");
  for (const std::string& folder : c.folders) ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  cd.amount = 77;
  cd.user = "old";
  Set_Input(c.input);

  if (c.input.empty()) {
    // The end of input is remembered for the rest of the process, so this runs in a child.
    // A failing check names itself on stderr, which the death test shows.
    auto in_child = [&] {
      Classified r = Classify(c);
      std::string failures;
      if (r.verdict != c.verdict) failures += std::string("verdict ") + r.verdict + "\n";
      if (Output() != c.prompts) failures += "output " + Visible(Output()) + "\n";
      if (r.amount != 77) failures += "amount " + std::to_string(r.amount) + "\n";
      if (!r.rest.empty()) failures += "input left: " + r.rest + "\n";
      std::fputs(failures.c_str(), stderr);
      std::_Exit(failures.empty() ? 0 : 1);
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a sanitizer may run a thread of its own
    EXPECT_EXIT(in_child(), ::testing::ExitedWithCode(0), "");
    return;
  }

  Classified r = Classify(c);
  EXPECT_EQ(r.verdict, c.verdict);
  EXPECT_EQ(Take_Output(), c.prompts);
  EXPECT_EQ(r.amount, c.amount.value_or(77));
  EXPECT_EQ(r.user.size(), c.user.value_or("old").size());
  EXPECT_TRUE(r.user == c.user.value_or("old"));
  EXPECT_EQ(r.rest, "next") << "the classification reads exactly the extra answer it asks for";
}

INSTANTIATE_TEST_SUITE_P(, Classification, ::testing::ValuesIn(Classification_Cases()),
                         Case_Name());

class Requests : public Unit_Test {
 protected:
  void SetUp() override {
    Unit_Test::SetUp();
    Write_File("consumables.txt", "3000 100");
    Write_File("registereduser.txt", "lee");
    pt.current_user = "lee";
    current_ink_info = 12;
    current_page_info = 1;
  }
};

struct Display_Case {
  char verdict;
  int running;
  std::string expected;
};

TEST_F(Requests, StateDisplayShowsThePrinterOrTheFileError) {
  const Display_Case cases[] = {
      {'T', 0, waiting_banner}, {'T', 1, Printing("lee", 12, 1)}, {'T', 2, ""},
      {'F', 0, file_missing},   {'F', 1, file_missing},           {'F', 2, file_missing},
      {'P', 2, file_missing},
  };
  for (const Display_Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.verdict) + " with running " + std::to_string(c.running));
    current_print = c.running;
    Condition_out(c.verdict);
    EXPECT_EQ(Visible(Take_Output()), Visible(c.expected));
    EXPECT_EQ(current_print.load(), c.running);
    EXPECT_EQ(current_ink_info.load(), 12);
    EXPECT_EQ(current_page_info.load(), 1);
  }
}

const std::string admin_report = Admin_Report("", 3000, 100, {"lee"});

struct Routing_Case {
  std::string name;
  std::string input;
  bool handled;
  char verdict;
  std::string output;
  std::int32_t ink_after;
  std::int32_t pages_after;
};

// One worker is printing (the printing banner shows the counters), and the counters hold the
// last job's need 12/1.
TEST_F(Requests, RoutingByIdKindAndVerdict) {
  Write_File("a.txt", "hello\n");
  const Routing_Case cases[] = {
      {"admin T: state display, then the command", "chief current\n", true, 'T',
       id_prompt + file_prompt + Printing("lee", 12, 1) + admin_report, 12, 1},
      // kim is not registered: the chain refuses after the state display.
      {"user T: counters reset, state display, then the chain", "kim a.txt\n", true, 'T',
       id_prompt + file_prompt + Printing("lee", 0, 0) + Refused("Not registered User"), 0, 0},
      {"admin P: the command error", "chief inkx\n", true, 'P',
       id_prompt + file_prompt + Refused("give correct command"), 12, 1},
      {"user F: the file error, counters kept", "kim missing.txt\n", true, 'F',
       id_prompt + file_prompt + file_missing, 12, 1},
      {"input ends after the ID", "kim\n", false, 0, id_prompt + file_prompt, 12, 1},
  };
  for (const Routing_Case& c : cases) {
    SCOPED_TRACE(c.name);
    current_print = 1;
    current_ink_info = 12;
    current_page_info = 1;
    cd.condition = 0;
    Set_Input(c.input);
    EXPECT_EQ(user_or_admin(), c.handled);
    EXPECT_EQ(Visible(Take_Output()), Visible(c.output));
    EXPECT_EQ(cd.condition, c.verdict);
    EXPECT_EQ(current_ink_info.load(), c.ink_after);
    EXPECT_EQ(current_page_info.load(), c.pages_after);
    EXPECT_EQ(current_print.load(), 1);
  }
  EXPECT_EQ(Read_File("registereduser.txt"), "lee");
  EXPECT_FALSE(File_Exists("waitqueue.txt")) << "no request got past the registry";
}

TEST_F(Requests, MegabyteAnswersAreTakenWhole) {
  const std::string id = std::string(1 << 20, 'k');
  const std::string file = std::string(1 << 20, 'f');
  Set_Input(id + " " + file + "\n");
  EXPECT_TRUE(user_or_admin());
  EXPECT_TRUE(cd.id == id);
  EXPECT_TRUE(cd.txtfile == file);
  EXPECT_EQ(cd.condition, 'F');
  EXPECT_EQ(Visible(Take_Output()), Visible(id_prompt + file_prompt + file_missing));
}

// A named pipe opens for reading and writing at once but never ends; the printer would wait on
// it for ever, so it is refused like a missing file.
TEST_F(Requests, NamedPipeIsNotAFileToPrint) {
  ASSERT_EQ(::mkfifo("pipe.txt", 0644), 0);
  EXPECT_EQ(correct_command("kim", "pipe.txt"), 'F');
  EXPECT_EQ(Output(), "");
}

// The job log's reason for a user's 'F' verdict tells a missing file from one that could never be
// printed here.
TEST_F(Requests, RefusedTextNamesItsReason) {
  Write_File("a.txt", "text\n");
  Write_File("b.txt", "text\n");
  ASSERT_EQ(::mkdir("result_of_b.txt", 0755), 0);
  for (const auto& [word, verdict, refusal] :
       {std::tuple{"missing.txt", 'F', "file_missing"},
        std::tuple{"./a.txt", 'F', "name_has_slash"}, std::tuple{"b.txt", 'F', "result_unwritable"},
        std::tuple{"a.txt", 'T', "file_missing"}}) {
    SCOPED_TRACE(word);
    cd.refusal = Refusal::none;
    EXPECT_EQ(correct_command("kim", word), verdict);
    if (verdict == 'F') {
      EXPECT_STREQ(Word_Of(cd.refusal), refusal);
    }
  }
  EXPECT_EQ(Output(), "");
  EXPECT_FALSE(File_Exists("result_of_a.txt"));
}

// Which state-lock hold each block of output was written in: a prompt is written without it
// (a worker may end meanwhile), what a request shows is written under it.
struct Block {
  std::string text;
  bool lock_free;
};
std::vector<Block> blocks;

void Record_Lock_State(std::string_view text) {
  // Asked from another thread: the console thread may hold the lock itself.
  bool lock_free = std::async(std::launch::async, [] {
                     if (!state_lock.try_lock()) return false;
                     state_lock.unlock();
                     return true;
                   }).get();
  blocks.push_back({std::string(text), lock_free});
}

TEST_F(Requests, PromptsOutsideTheLockReportsInsideIt) {
  blocks.clear();
  platform::Set_Output_Sink(Record_Lock_State);
  Set_Input("stop missing.txt chief add kim\n");
  EXPECT_TRUE(user_or_admin());
  EXPECT_TRUE(user_or_admin());
  platform::Set_Output_Sink(nullptr);

  std::vector<std::string> texts;
  for (const Block& block : blocks) {
    texts.push_back(block.text);
    bool is_prompt =
        block.text == id_prompt || block.text == file_prompt || block.text == user_prompt;
    EXPECT_EQ(block.lock_free, is_prompt) << Visible(block.text);
  }
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_EQ(texts[0], id_prompt);
  EXPECT_EQ(texts[1], Refused("Stop Button"));
  EXPECT_EQ(texts[2], file_prompt);
  EXPECT_EQ(texts[3], file_missing);
  EXPECT_EQ(texts[4], id_prompt);
  EXPECT_EQ(texts[5], file_prompt);
  EXPECT_EQ(texts[6], user_prompt);
  EXPECT_EQ(texts[7], waiting_banner);
  EXPECT_EQ(Read_File("registereduser.txt"), "lee\nkim");
}

}  // namespace
