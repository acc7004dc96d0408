// A spooler's job that the printer cannot take yet, through a raw queue of a cupsd of the test's
// own: with the stock used up, the printer holds the job until a refill; with the wait queue
// full, it answers busy and CUPS's backend tries again later. Either way the job prints once,
// the job log holds no storm of refusals (a spooler that is refused starts its job again at
// once), and lpstat shows the job waiting meanwhile.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/case_names.h"
#include "support/conformance.h"
#include "support/expected_text.h"
#include "support/panel_client.h"
#include "support/private_cupsd.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

struct Storm_Case {
  std::string name;
  std::string stock;  // consumables.txt at first
  std::string queue;  // waitqueue.txt at first
  // What lets the job print, given the printer's folder.
  std::function<void(const std::string& dir)> remedy;
};

void PrintTo(const Storm_Case& c, std::ostream* os) { *os << c.name; }

class Spooler_Storm : public ::testing::TestWithParam<Storm_Case> {};

TEST_P(Spooler_Storm, TheJobWaitsAndPrintsOnceWithoutAStormOfRefusals) {
  const Storm_Case& c = GetParam();
  if (!Cupsd_Installed()) GTEST_SKIP() << "cupsd is missing: install cups-daemon";
  Scratch_Dir printer_dir;
  Write_Files(
      {{"consumables.txt", c.stock}, {"registereduser.txt", "kim\n"}, {"waitqueue.txt", c.queue}},
      printer_dir.path());
  Program_Session printer(Program_Call{.args = {"--panel=0", "--job-log", "log.jsonl"},
                                       .dir = printer_dir.path(),
                                       .time_limit_seconds = 280});
  const std::optional<std::uint16_t> port = Wait_For_Panel(printer);
  ASSERT_TRUE(port) << printer.Err();
  const std::string uri = "ipp://127.0.0.1:" + std::to_string(*port) + "/ipp/print";
  Scratch_Dir cups_dir;
  Private_Cupsd cupsd(cups_dir.path());
  ASSERT_TRUE(cupsd.Ready()) << cupsd.Error_Log();
  const auto tool = [&](const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), {"-h", cupsd.Host()});
    return Run_Tool(program, std::move(args), cups_dir.path());
  };
  const std::string text = "A letter that waits\nfor the printer.\n";
  Write_File(cups_dir.path() + "/letter.txt", text);
  ::chmod((cups_dir.path() + "/letter.txt").c_str(), 0644);
  const Program_Run added = tool("/usr/sbin/lpadmin", {"-p", "q", "-E", "-v", uri, "-m", "raw"});
  ASSERT_EQ(added.status, 0) << added.err << cupsd.Error_Log();
  const Program_Run sent = tool("/usr/bin/lp", {"-U", "kim", "-d", "q", "letter.txt"});
  ASSERT_EQ(sent.status, 0) << sent.err << cupsd.Error_Log();
  ASSERT_NE(sent.out.find("request id is q-1"), std::string::npos) << sent.out;

  // The backend has reached the printer and been told to wait; the job waits in lpstat.
  const auto log_events = [&](const std::string& kind) {
    int count = 0;
    std::istringstream lines(Read_File(printer_dir.path() + "/log.jsonl").value_or(""));
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
      if (event.is_object() && event["event"] == kind) ++count;
    }
    return count;
  };
  const auto refused_or_held = [&] { return log_events("refused") + log_events("held"); };
  // Held, the job log says; busy, the backend says ("The printer is in use.", in its log).
  ASSERT_TRUE(Becomes_True(
      [&] {
        return refused_or_held() > 0 ||
               cupsd.Error_Log().find("The printer is in use.") != std::string::npos;
      },
      60))
      << cupsd.Error_Log();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const Program_Run waiting = tool("/usr/bin/lpstat", {"-o", "q"});
  EXPECT_NE(waiting.out.find("q-1 "), std::string::npos) << waiting.out;
  // A spooler that was refused would have started again at once, hundreds of times by now.
  const int before_remedy = refused_or_held();
  EXPECT_LE(before_remedy, 10) << Read_File(printer_dir.path() + "/log.jsonl").value_or("");
  EXPECT_EQ(log_events("admitted"), 0);

  c.remedy(printer_dir.path());
  ASSERT_TRUE(Becomes_True(
      [&] {
        return tool("/usr/bin/lpstat", {"-W", "completed", "-o", "q"}).out.find("q-1 ") !=
               std::string::npos;
      },
      120))
      << cupsd.Error_Log();
  printer.End_Input();
  const Program_Run console = printer.Wait();
  EXPECT_EQ(console.out, greeting + id_prompt) << "the console showed an IPP request";
  // Printed once: one job admitted, one done, one result file.
  EXPECT_EQ(log_events("admitted"), 1);
  EXPECT_EQ(log_events("done"), 1);
  EXPECT_LE(refused_or_held(), before_remedy + 10)
      << Read_File(printer_dir.path() + "/log.jsonl").value_or("");
  int results = 0;
  for (const auto& [name, content] : Files_In(printer_dir.path())) {
    if (name.starts_with("result_of_")) {
      ++results;
      EXPECT_EQ(Visible(content), Visible(Printed_At_The_Console(text)));
    }
  }
  EXPECT_EQ(results, 1);
}

INSTANTIATE_TEST_SUITE_P(Waits, Spooler_Storm,
                         ::testing::Values(Storm_Case{"stock used up then refilled", "3000 0", "",
                                                      [](const std::string& dir) {
                                                        Replace_File(dir, "consumables.txt",
                                                                     "3000 100");
                                                      }},
                                           Storm_Case{"six lost entries then cleared", "3000 100",
                                                      "a\nb\nc\nd\ne\nf\n",
                                                      [](const std::string& dir) {
                                                        const Program_Run cleared =
                                                            Run_Program({.args = {"--clear-queue"},
                                                                         .dir = dir,
                                                                         .time_limit_seconds = 20});
                                                        EXPECT_EQ(cleared.status, 0) << cleared.err;
                                                      }}),
                         Case_Name());

}  // namespace
