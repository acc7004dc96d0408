// --estimate against admission: for every text of the layout fuzz corpus and for random texts
// (a fixed seed), what --estimate says a file takes is what admission shows in its "Your file
// need" line and what it takes from the stock. The texts mix every byte class: line feeds, blanks,
// printing characters, tabs and carriage returns, NUL and other control bytes, bytes above 0x7F,
// and runs of exactly ten columns, where a line wraps.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/json_checks.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

// A stock that covers any of the texts, so that every one is admitted and charged.
constexpr long plenty = 2000000000;

struct Need_Of {
  long ink = -1;
  long paper = -1;
};

// What `--estimate --json` says of each of `files`, in order.
std::vector<Need_Of> Estimates(const std::string& dir, const std::vector<std::string>& files) {
  std::vector<std::string> args = {"--estimate", "--json", "--"};
  args.insert(args.end(), files.begin(), files.end());
  const Program_Run run = Run_Program({.args = args, .dir = dir});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<Need_Of> needs;
  const std::optional<nlohmann::json> list = Parse_Json(run.out);
  EXPECT_TRUE(list && list->is_array() && list->size() == files.size()) << run.out;
  if (!list || !list->is_array()) return needs;
  for (const nlohmann::json& entry : *list) {
    needs.push_back({entry.value("ink", -1L), entry.value("paper", -1L)});
  }
  return needs;
}

// Prints `file` through the console with a full stock and an empty queue, looks at the stock
// once it is charged, and stops the job; the need shown and the stock charged must be `need`.
void Expect_Admission_Charges(const std::string& dir, const std::string& file, Need_Of need) {
  Write_File("consumables.txt", std::to_string(plenty) + " " + std::to_string(plenty));
  Write_File("waitqueue.txt", "");
  const Program_Run run =
      Run_Program({.input = "kim " + file + "\nchief current\nstop x\n", .dir = dir});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Count_Of(run.out, Need(need.ink, need.paper)), 1u)
      << file << ": --estimate says ink " << need.ink << ", paper " << need.paper
      << "; the console:\n"
      << Visible(run.out.substr(0, 2000));
  EXPECT_EQ(
      Count_Of(run.out, "Remain ink is " + std::to_string(plenty - need.ink) +
                            ", Remain paper is " + std::to_string(plenty - need.paper) + "\n"),
      1u)
      << file << ": the charge differs from the estimate";
}

void Expect_Agreement(const std::vector<std::string>& texts) {
  Scratch_Dir scratch;
  Write_File("registereduser.txt", "kim");
  std::vector<std::string> files;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    files.push_back("text" + std::to_string(i) + ".txt");
    Write_File(files.back(), texts[i]);
  }
  const std::vector<Need_Of> needs = Estimates(scratch.path(), files);
  ASSERT_EQ(needs.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_GE(needs[i].paper, 1) << files[i] << ": at least one page, as admission counts";
    Expect_Admission_Charges(scratch.path(), files[i], needs[i]);
  }
}

// ---- The corpus ---------------------------------------------------------------------------------

std::vector<std::string> Corpus_Files() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(NETPRINTER_LAYOUT_CORPUS)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Estimate_Corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(Estimate_Corpus, ChargedAsEstimated) {
  const std::optional<std::string> text =
      Read_File(std::string(NETPRINTER_LAYOUT_CORPUS) + "/" + GetParam());
  ASSERT_TRUE(text);
  Expect_Agreement({*text});
}

INSTANTIATE_TEST_SUITE_P(, Estimate_Corpus, ::testing::ValuesIn(Corpus_Files()),
                         [](const ::testing::TestParamInfo<std::string>& file) {
                           return Test_Name(file.param);
                         });

TEST(Estimate_Corpus_Present, HoldsTexts) { EXPECT_GE(Corpus_Files().size(), 5u); }

// ---- Random texts -------------------------------------------------------------------------------

std::string Random_Text(std::mt19937& random) {
  const auto below = [&random](unsigned n) {
    return std::uniform_int_distribution<unsigned>(0, n - 1)(random);
  };
  const std::size_t length = below(4000);
  std::string text;
  while (text.size() < length) {
    switch (below(8)) {
      case 0: text += '\n'; break;
      case 1: text += ' '; break;
      case 2: text += static_cast<char>('!' + below(94)); break;
      case 3: text += static_cast<char>(0x80 + below(128)); break;
      case 4: {
        const char others[] = {'\t', '\r', '\0', '\x01', '\x1F', '\x7F', '\x0B', '\x0C'};
        text += others[below(sizeof others)];
        break;
      }
      case 5: text += std::string(9 + below(3), static_cast<char>('a' + below(26))); break;
      case 6: text += Repeat("0123456789", 1 + static_cast<int>(below(3))) + '\n'; break;
      default: text += std::string(below(30), 'w') + (below(2) ? "\n" : " "); break;
    }
  }
  text.resize(length);
  return text;
}

class Estimate_Random : public ::testing::TestWithParam<int> {};

TEST_P(Estimate_Random, ChargedAsEstimated) {
  std::mt19937 random(20261222u + static_cast<unsigned>(GetParam()));
  std::vector<std::string> texts;
  for (int i = 0; i < 12; ++i) texts.push_back(Random_Text(random));
  if (GetParam() == 0) {
    // The edges of a page and of a line, beside the random ones.
    texts.insert(texts.end(), {"", "\n", "0123456789", "0123456789\n", Repeat("x\n", 9),
                               Repeat("x\n", 8) + "0123456789x", Repeat("\xEA\xB9\x80", 40)});
  }
  Expect_Agreement(texts);
}

INSTANTIATE_TEST_SUITE_P(Shard, Estimate_Random, ::testing::Range(0, 4));

}  // namespace
