// A pool of printers behind one CUPS class, as a site that outgrows one printer runs them: three
// netprinters, each with its own folder, port and name, each a driverless queue of a private
// cupsd (lpadmin -m everywhere), and the three members of one class that the jobs are sent to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/panel_client.h"
#include "support/private_cupsd.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

constexpr int printer_count = 3;
constexpr int job_count = 12;
constexpr int first_ink = 3000;
constexpr int first_paper = 100;

class Pool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Cupsd_Installed()) GTEST_SKIP() << "cupsd is missing: install cups-daemon";
    for (int i = 0; i < printer_count; ++i) {
      folders_.push_back(std::make_unique<Scratch_Dir>());
      Write_Files(
          {{"consumables.txt", std::to_string(first_ink) + " " + std::to_string(first_paper)},
           {"registereduser.txt", "kim\n"},
           {"waitqueue.txt", ""}},
          folders_.back()->path());
      printers_.push_back(std::make_unique<Program_Session>(
          Program_Call{.args = {"--panel=0", "--name=np" + std::to_string(i + 1)},
                       .dir = folders_.back()->path(),
                       .time_limit_seconds = 280}));
      const std::optional<std::uint16_t> port = Wait_For_Panel(*printers_.back());
      ASSERT_TRUE(port) << printers_.back()->Err();
      ports_.push_back(*port);
    }
    cupsd_ = std::make_unique<Private_Cupsd>(cups_dir_.path());
    ASSERT_TRUE(cupsd_->Ready()) << cupsd_->Error_Log();
    for (int i = 0; i < printer_count; ++i) {
      const std::string queue = "np" + std::to_string(i + 1);
      const std::string uri = "ipp://127.0.0.1:" + std::to_string(ports_[i]) + "/ipp/print";
      const Program_Run added =
          Tool("/usr/sbin/lpadmin", {"-p", queue, "-E", "-v", uri, "-m", "everywhere"});
      ASSERT_EQ(added.status, 0) << added.err << cupsd_->Error_Log();
      const std::string ppd = cups_dir_.path() + "/ppd/" + queue + ".ppd";
      ASSERT_TRUE(Becomes_True([&] { return File_Exists(ppd); }, 30)) << cupsd_->Error_Log();
      const Program_Run joined = Tool("/usr/sbin/lpadmin", {"-p", queue, "-c", "pool"});
      ASSERT_EQ(joined.status, 0) << joined.err;
    }
    ASSERT_EQ(Tool("/usr/sbin/cupsenable", {"pool"}).status, 0);
    ASSERT_EQ(Tool("/usr/sbin/cupsaccept", {"pool"}).status, 0);
  }

  void TearDown() override {
    for (const std::unique_ptr<Program_Session>& printer : printers_) {
      printer->End_Input();
      EXPECT_EQ(printer->Wait().status, 0);
    }
  }

  Program_Run Tool(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), {"-h", cupsd_->Host()});
    return Run_Program({.args = std::move(args),
                        .dir = cups_dir_.path(),
                        .time_limit_seconds = 60,
                        .program = program});
  }

  Scratch_Dir cups_dir_;
  std::vector<std::unique_ptr<Scratch_Dir>> folders_;
  std::vector<std::unique_ptr<Program_Session>> printers_;
  std::vector<std::uint16_t> ports_;
  std::unique_ptr<Private_Cupsd> cupsd_;
};

// Twelve jobs sent to the class: each prints exactly once, on one of the three, they are spread
// over at least two, each folder's stock is charged exactly what its own jobs took, and lpstat
// lists all twelve as completed.
TEST_F(Pool, EveryJobPrintsOnceSpreadOverTheMembers) {
  std::vector<std::string> ids;
  for (int n = 1; n <= job_count; ++n) {
    const std::string name = "letter" + std::to_string(n) + ".txt";
    const std::string path = cups_dir_.path() + "/" + name;
    Write_File(path, "letter number " + std::to_string(n) + "\n");
    ::chmod(path.c_str(), 0644);
    const Program_Run sent = Tool("/usr/bin/lp", {"-U", "kim", "-d", "pool", name});
    ASSERT_EQ(sent.status, 0) << sent.err << cupsd_->Error_Log();
    ids.push_back("pool-" + std::to_string(n));
  }
  const auto all_completed = [&] {
    const Program_Run listed = Tool("/usr/bin/lpstat", {"-W", "completed", "-o", "pool"});
    for (const std::string& id : ids) {
      if (listed.out.find(id + " ") == std::string::npos) return false;
    }
    return true;
  };
  ASSERT_TRUE(Becomes_True(all_completed, 200)) << cupsd_->Error_Log();

  std::map<std::string, int> printed;  // each letter: how many times, over the whole pool
  int members_used = 0;
  for (int i = 0; i < printer_count; ++i) {
    const std::string& folder = folders_[i]->path();
    const std::optional<std::string> table = Read_File(folder + "/jobs.json");
    ASSERT_TRUE(table) << "np" << i + 1 << " has no job table";
    const nlohmann::json jobs = nlohmann::json::parse(*table).at("jobs");
    int ink = 0;
    int paper = 0;
    for (const nlohmann::json& job : jobs) {
      EXPECT_EQ(job.at("state"), "done") << job.dump();
      EXPECT_EQ(job.at("pages_done"), job.at("pages")) << job.dump();
      ink += job.at("ink").get<int>();
      paper += job.at("pages").get<int>();
      ++printed[job.value("name", std::string())];
    }
    if (!jobs.empty()) ++members_used;
    // Results: one file for each job, and the stock charged exactly what they took.
    int results = 0;
    for (const auto& [file, content] : Files_In(folder)) results += file.starts_with("result_of_");
    EXPECT_EQ(results, static_cast<int>(jobs.size())) << "np" << i + 1;
    EXPECT_EQ(Read_File(folder + "/consumables.txt"),
              std::to_string(first_ink - ink) + " " + std::to_string(first_paper - paper))
        << "np" << i + 1;
  }
  EXPECT_GE(members_used, 2) << "the class sent every job to one printer";
  std::map<std::string, int> once;
  for (int n = 1; n <= job_count; ++n) once["letter" + std::to_string(n) + ".txt"] = 1;
  EXPECT_EQ(printed, once);
}

}  // namespace
