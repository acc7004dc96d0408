// Names in the JSON views. An ID or a file name is any run of bytes but white space: quotes,
// backslashes, control characters, bytes that are not UTF-8, a megabyte of them. Every view that
// writes JSON (--status --json, --estimate --json, the job log) must stay valid JSON for a strict
// parser, give each name back as its bytes, with U+FFFD exactly where the bytes are not UTF-8,
// and leave the data files as they were: the replacement is for the views only.

#include <algorithm>
#include <string>
#include <vector>

#include "support/expected_text.h"
#include "support/json_checks.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/transcript.h"

using namespace testing_support;
using nlohmann::json;

namespace {

const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

struct Name_Case {
  std::string name;
  std::string bytes;    // the ID and file name
  std::string in_json;  // what a JSON view gives back
  bool is_file = true;  // short enough to be the name of a file
  // What the text of --status shows, when not the bytes themselves: control bytes as escapes.
  std::string in_text = "";
};

void PrintTo(const Name_Case& c, std::ostream* os) { *os << c.name; }

std::vector<Name_Case> Cases() {
  return {
      {"quotes", "say\"hi\"", "say\"hi\""},
      {"backslashes", "back\\slash\\\\u0041", "back\\slash\\\\u0041"},
      // Every control byte that does not separate words, and DEL.
      {"control_bytes", "a\x01\x02\x07\x08\x0E\x1B[31m\x1F\x7F",
       "a\x01\x02\x07\x08\x0E\x1B[31m\x1F\x7F", true, R"(a\x01\x02\x07\x08\x0e\x1b[31m\x1f\x7f)"},
      {"json_syntax", "{\"a\":[1,null]},", "{\"a\":[1,null]},"},
      {"valid_utf8_kept", "\xEA\xB9\x80\xF0\x9F\x98\x80\xE2\x82\xAC",
       "\xEA\xB9\x80\xF0\x9F\x98\x80\xE2\x82\xAC"},
      {"latin1_byte", "caf\xE9.txt", "caf" + replacement + ".txt"},
      {"two_stray_bytes",
       "\xFF\xFE"
       "ab",
       replacement + replacement + "ab"},
      // A lead byte whose sequence breaks off: one U+FFFD, and the byte that broke it stays.
      {"broken_sequence", "ok\xC3(x", "ok" + replacement + "(x"},
      // The stray 0x82 is a C1 control to a terminal in an 8-bit mode.
      {"sequence_cut_at_the_end", "end\xE2\x82", "end" + replacement, true, "end\xE2\\x82"},
      // As long as a name may be: 4096 bytes.
      {"longest_mixed", Repeat("q\"\\\xE9", 1 << 10), Repeat("q\"\\" + replacement, 1 << 10),
       false},
  };
}

// How many lines of `text` are `line`.
std::size_t Lines_Equal_To(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    count += text.compare(at, end - at, line) == 0;
    at = end + 1;
  }
  return count;
}

class Json_Names : public ::testing::TestWithParam<Name_Case> {};

// One folder where the name is a registered user, a queued job and a text, through every view.
TEST_P(Json_Names, SameBytesBack) {
  const Name_Case& c = GetParam();
  Scratch_Dir scratch;
  const std::string registry = "kim\n" + c.bytes;
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", registry);
  Write_File("waitqueue.txt", c.bytes);
  if (c.is_file) Write_File(c.bytes, "abc\n");

  // --status, as text (the bytes as they are, but for control bytes) and as JSON.
  const Program_Run text = Run_Program({.args = {"--status"}, .dir = scratch.path()});
  EXPECT_EQ(text.status, 0);
  const std::string in_text = c.in_text.empty() ? c.bytes : c.in_text;
  // Counted as whole lines: a search for a megabyte anywhere in the text would cost a compare
  // at every blank of the job list's padded columns.
  EXPECT_EQ(Lines_Equal_To(text.out, "  2. " + in_text), 1u);
  EXPECT_EQ(Lines_Equal_To(text.out, "  1. " + in_text), 1u);

  const Program_Run status = Run_Program({.args = {"--status", "--json"}, .dir = scratch.path()});
  EXPECT_EQ(status.status, 0);
  const std::optional<json> object = Parse_Json(status.out);
  ASSERT_TRUE(object) << "not JSON: " << Visible(status.out.substr(0, 300));
  EXPECT_EQ((*object)["users"], json::array({"kim", c.in_json}));
  EXPECT_EQ((*object)["queue"], json::array({c.in_json}));

  // --estimate --json: the name of a text, or of one that cannot be a file. No argument holds
  // a megabyte (the system takes 128 KiB at most), so such a name is given only at the console.
  if (c.bytes.size() < 128 * 1024) {
    const Program_Run estimate =
        Run_Program({.args = {"--estimate", "--json", c.bytes}, .dir = scratch.path()});
    const std::optional<json> list = Parse_Json(estimate.out);
    ASSERT_TRUE(list) << "not JSON: " << Visible(estimate.out.substr(0, 300));
    if (c.is_file) {
      EXPECT_EQ(*list, json::array({{{"file", c.in_json}, {"ink", 3}, {"paper", 1}}}));
      EXPECT_EQ(estimate.status, 0);
    } else {
      EXPECT_EQ(*list, json::array({{{"file", c.in_json}, {"error", "File name too long"}}}));
      EXPECT_EQ(estimate.err, "netprinter: cannot estimate " + c.bytes + ": File name too long\n");
      EXPECT_EQ(estimate.status, 1);
    }
  }

  // The job log: the name as the ID that asks, as the file it asks for, and as the user added.
  const Program_Run console =
      Run_Program({.args = {"--job-log", "jobs.jsonl"},
                   .input = c.bytes + " " + c.bytes + "\nchief add " + c.bytes + "\n",
                   .dir = scratch.path()});
  EXPECT_EQ(console.status, 0);
  const Log_Lines log = Parse_Log(Read_File("jobs.jsonl").value_or(""));
  EXPECT_EQ(log.bad.size(), 0u);
  std::vector<std::string> kinds;
  for (const json& line : log.objects) {
    const std::string kind = line["event"];
    kinds.push_back(kind);
    if (kind == "add") {
      EXPECT_EQ(line["user"], c.in_json);
      EXPECT_EQ(line["found"], true);
    } else {
      EXPECT_EQ(line["id"], c.in_json) << kind;
      EXPECT_EQ(line["file"], c.in_json) << kind;
    }
  }
  // The job's end may be logged before or after the add that follows its request.
  std::sort(kinds.begin(), kinds.end());
  const std::vector<std::string> expected_kinds =
      c.is_file ? std::vector<std::string>{"add", "admitted", "done"}
                : std::vector<std::string>{"add", "refused"};
  EXPECT_EQ(kinds, expected_kinds);

  // The data files still hold the bytes; the printed job has left the queue its own entry.
  EXPECT_EQ(Read_File("registereduser.txt"), registry);
  EXPECT_EQ(Read_File("waitqueue.txt"), c.bytes);
  if (c.is_file) {
    EXPECT_EQ(Read_File("result_of_" + c.bytes), "abc\n");
  }
}

INSTANTIATE_TEST_SUITE_P(, Json_Names, ::testing::ValuesIn(Cases()), Case_Name());

// A word of a megabyte is longer than any name: the views skip it, say so once for each file,
// stay valid JSON, and leave the files as they were.
TEST(Json_Names_Overlong, MegabyteWordIsSkipped) {
  const std::string megabyte = Repeat("q\"\\\xE9", 1 << 18);
  Scratch_Dir scratch;
  const std::string registry = "kim\n" + megabyte + "\nlee";
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", registry);
  Write_File("waitqueue.txt", megabyte);
  const std::string told =
      Overlong_Entries("registereduser.txt", 1) + Overlong_Entries("waitqueue.txt", 1);

  const Program_Run status = Run_Program({.args = {"--status", "--json"}, .dir = scratch.path()});
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.err, told);
  const std::optional<json> object = Parse_Json(status.out);
  ASSERT_TRUE(object) << "not JSON: " << Visible(status.out.substr(0, 300));
  EXPECT_EQ((*object)["users"], json::array({"kim", "lee"}));
  EXPECT_EQ((*object)["queue"], json::array());

  const Program_Run text = Run_Program({.args = {"--status"}, .dir = scratch.path()});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.err, told);
  EXPECT_NE(text.out.find("registered users: 2\n  1. kim\n  2. lee\n"), std::string::npos)
      << Visible(text.out);
  EXPECT_NE(text.out.find("wait queue, oldest first: 0 names\n"), std::string::npos)
      << Visible(text.out);
  EXPECT_EQ(Read_File("registereduser.txt"), registry);
  EXPECT_EQ(Read_File("waitqueue.txt"), megabyte);
}

}  // namespace
