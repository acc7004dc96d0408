// Jobs that the network sends while the printer cannot take them yet: held for a refill (never
// refused, so that a spooler does not send them again and again), told busy while the wait
// queue is full, and Create-Job's jobs without a document bounded for each user alone.
#include <cups/ipp.h>
#include <gtest/gtest.h>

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
#include "support/ipp_client.h"
#include "support/panel_client.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

constexpr const char* page = "abcdefghi\nabcdefghi\n";

// A console with its network face and a job log, idle at its first prompt.
class Printer {
 public:
  Printer(const Files& files, const std::string& dir) : dir_(dir) {
    Write_Files(files, dir);
    session_ = std::make_unique<Program_Session>(Program_Call{
        .args = {"--panel=0", "--job-log", "log.jsonl"}, .dir = dir, .time_limit_seconds = 120});
    if (std::optional<std::uint16_t> port = Wait_For_Panel(*session_)) port_ = *port;
    client_ = std::make_unique<Http_Client>("127.0.0.1", port_);
  }
  bool Ok() const { return port_ != 0; }
  std::string Uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }
  Program_Session& Session() { return *session_; }

  Ipp_Reply Send(ipp_t* request, std::string_view document = "") {
    std::optional<Ipp_Reply> reply = Post_Ipp(*client_, request, document);
    return reply ? std::move(*reply) : Ipp_Reply{};
  }
  Ipp_Message Request(ipp_op_t operation, const std::string& user = "kim") {
    return Ipp_Request(operation, Uri(), user);
  }
  Ipp_Reply Print(const std::string& user = "kim") {
    Ipp_Message request = Request(IPP_OP_PRINT_JOB, user);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 "text/plain");
    return Send(request.get(), page);
  }
  Ipp_Reply Create(const std::string& user = "kim") {
    Ipp_Message request = Request(IPP_OP_CREATE_JOB, user);
    return Send(request.get());
  }
  Ipp_Reply Send_Document(int job, const std::string& user = "kim") {
    Ipp_Message request = Request(IPP_OP_SEND_DOCUMENT, user);
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    ippAddBoolean(request.get(), IPP_TAG_OPERATION, "last-document", 1);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 "text/plain");
    return Send(request.get(), page);
  }
  Ipp_Reply On_Job(ipp_op_t operation, int job, const std::string& user = "kim") {
    Ipp_Message request = Request(operation, user);
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    return Send(request.get());
  }
  // The values of the printer's printer-state-reasons.
  std::vector<std::string> Printer_Reasons() {
    Ipp_Message request = Request(IPP_OP_GET_PRINTER_ATTRIBUTES);
    const Ipp_Reply reply = Send(request.get());
    std::vector<std::string> reasons;
    if (!reply.response) return reasons;
    ipp_attribute_t* found =
        ippFindAttribute(reply.response.get(), "printer-state-reasons", IPP_TAG_KEYWORD);
    for (int i = 0; found && i < ippGetCount(found); ++i) {
      reasons.emplace_back(ippGetString(found, i, nullptr));
    }
    return reasons;
  }
  // Asks after job `job` until its state is `state`, for 20 s at most.
  bool Wait_For_State(int job, int state) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      if (On_Job(IPP_OP_GET_JOB_ATTRIBUTES, job).Integer("job-state") == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  Program_Run End() {
    client_.reset();
    session_->End_Input();
    return session_->Wait();
  }

 private:
  std::string dir_;
  std::unique_ptr<Program_Session> session_;
  std::unique_ptr<Http_Client> client_;
  std::uint16_t port_ = 0;
};

// The job log's events of kind `kind`.
std::vector<nlohmann::json> Events(const std::string& dir, const std::string& kind) {
  std::vector<nlohmann::json> found;
  std::istringstream lines(Read_File(dir + "/log.jsonl").value_or(""));
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_object() && event["event"] == kind) found.push_back(event);
  }
  return found;
}

int Spool_Files(const std::string& dir) {
  int spooled = 0;
  for (const auto& [name, content] : Files_In(dir)) spooled += name.starts_with("ipp-") ? 1 : 0;
  return spooled;
}

bool Has(const std::vector<std::string>& values, const std::string& value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// ---------------------------------------------------------------------------------------------
// A job the stock does not cover is accepted and held, uncharged and out of the wait queue, with
// the printer asking for what it lacks; a refill by another process starts it, charged then.

struct Held_Case {
  std::string name;
  std::string stock;        // consumables.txt before
  std::string reason;       // the printer's printer-state-reasons while the job waits
  std::string consumable;   // what the job log says it waits for
  bool create_job = false;  // Create-Job and Send-Document, not Print-Job
};

void PrintTo(const Held_Case& c, std::ostream* os) { *os << c.name; }

class Held_Job : public ::testing::TestWithParam<Held_Case> {};

// The job's number, once its document is sent by the case's operations.
int Send_Job(Printer& printer, const Held_Case& c, int& status) {
  if (!c.create_job) {
    const Ipp_Reply printed = printer.Print();
    status = printed.Status();
    return printed.Integer("job-id").value_or(0);
  }
  const Ipp_Reply created = printer.Create();
  const int job = created.Integer("job-id").value_or(0);
  const Ipp_Reply sent = printer.Send_Document(job);
  status = sent.Status();
  EXPECT_EQ(sent.Integer("job-state"), IPP_JSTATE_PENDING);
  return job;
}

TEST_P(Held_Job, WaitsUnchargedAndStartsOnceARefillCoversIt) {
  const Held_Case& c = GetParam();
  Scratch_Dir dir;
  Printer printer(
      {{"consumables.txt", c.stock}, {"registereduser.txt", "kim\n"}, {"waitqueue.txt", ""}},
      dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  int status = 0;
  const int job = Send_Job(printer, c, status);
  ASSERT_EQ(status, IPP_STATUS_OK);
  ASSERT_GT(job, 0);
  const Ipp_Reply held = printer.On_Job(IPP_OP_GET_JOB_ATTRIBUTES, job);
  EXPECT_EQ(held.Integer("job-state"), IPP_JSTATE_PENDING);
  EXPECT_EQ(held.String("job-state-reasons"), "resources-are-not-ready");
  EXPECT_TRUE(Has(printer.Printer_Reasons(), c.reason));
  // Uncharged, and with no place in the queue.
  EXPECT_EQ(Read_File(dir.path() + "/consumables.txt"), c.stock);
  EXPECT_EQ(Read_File(dir.path() + "/waitqueue.txt"), "");
  const Program_Run status_view =
      Run_Program({.args = {"--status"}, .dir = dir.path(), .time_limit_seconds = 10});
  EXPECT_NE(status_view.out.find("held for " + c.consumable), std::string::npos) << status_view.out;
  // Still short after a change that is no refill: nothing more is noted.
  Replace_File(dir.path(), "consumables.txt", c.stock);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(printer.On_Job(IPP_OP_GET_JOB_ATTRIBUTES, job).Integer("job-state"),
            IPP_JSTATE_PENDING);

  Replace_File(dir.path(), "consumables.txt", "3000 100");
  ASSERT_TRUE(printer.Wait_For_State(job, IPP_JSTATE_COMPLETED));
  EXPECT_FALSE(Has(printer.Printer_Reasons(), "media-needed"));
  const Program_Run run = printer.End();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Spool_Files(dir.path()), 0);
  const std::vector<nlohmann::json> holds = Events(dir.path(), "held");
  ASSERT_EQ(holds.size(), 1u) << Read_File(dir.path() + "/log.jsonl").value_or("");
  EXPECT_EQ(holds[0]["waiting_for"], c.consumable);
  EXPECT_EQ(holds[0]["job"], job);
  EXPECT_EQ(Events(dir.path(), "refused").size(), 0u);
  const std::vector<nlohmann::json> admitted = Events(dir.path(), "admitted");
  ASSERT_EQ(admitted.size(), 1u);
  EXPECT_EQ(admitted[0]["charged"], true);
  EXPECT_EQ(admitted[0]["job"], job);
  // Charged once, as it started.
  EXPECT_EQ(Read_File(dir.path() + "/consumables.txt"),
            std::to_string(3000 - admitted[0]["ink"].get<int>()) + " " +
                std::to_string(100 - admitted[0]["pages"].get<int>()));
  EXPECT_EQ(Events(dir.path(), "done").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Stock, Held_Job,
    ::testing::Values(
        Held_Case{"print job short of paper", "3000 0", "media-needed", "paper"},
        Held_Case{"print job short of ink", "0 100", "marker-supply-empty", "ink"},
        Held_Case{"created job short of paper", "3000 0", "media-needed", "paper", true},
        Held_Case{"created job short of ink", "1 100", "marker-supply-empty", "ink", true}),
    Case_Name());

// ---------------------------------------------------------------------------------------------
// How a held job ends when no refill starts it: cancelled, met by another refusal at its retry,
// or left by a printer that stops. Each leaves no document and no job that seems to wait.

struct Ending_Case {
  std::string name;
  // What ends it, given the printer, its folder and the job's number.
  std::function<void(Printer&, const std::string& dir, int job)> end;
  int state;                     // the job's IPP state afterwards
  std::string table_state;       // its state in the job table once the program has ended
  std::string stock = "3000 0";  // the stock at the end: the job's ending charged nothing
};

void PrintTo(const Ending_Case& c, std::ostream* os) { *os << c.name; }

class Held_Job_End : public ::testing::TestWithParam<Ending_Case> {};

TEST_P(Held_Job_End, LeavesNoDocumentAndNoWaitingJob) {
  const Ending_Case& c = GetParam();
  Scratch_Dir dir;
  Printer printer(
      {{"consumables.txt", "3000 0"}, {"registereduser.txt", "kim\n"}, {"waitqueue.txt", ""}},
      dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  const Ipp_Reply printed = printer.Print();
  ASSERT_EQ(printed.Status(), IPP_STATUS_OK);
  const int job = printed.Integer("job-id").value_or(0);
  ASSERT_EQ(Spool_Files(dir.path()), 1);
  c.end(printer, dir.path(), job);
  if (c.state != 0) {
    ASSERT_TRUE(printer.Wait_For_State(job, c.state));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Spool_Files(dir.path()) > 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(Spool_Files(dir.path()), 0);
  }
  const Program_Run run = printer.End();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Spool_Files(dir.path()), 0);
  const nlohmann::json table =
      nlohmann::json::parse(Read_File(dir.path() + "/jobs.json").value_or(""), nullptr, false);
  ASSERT_TRUE(table.is_object());
  ASSERT_EQ(table["jobs"].size(), 1u);
  EXPECT_EQ(table["jobs"][0]["state"], c.table_state);
  EXPECT_EQ(table["jobs"][0]["charged"], false);
  EXPECT_EQ(Read_File(dir.path() + "/consumables.txt"), c.stock) << "a held job was charged";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, Held_Job_End,
    ::testing::Values(
        Ending_Case{"cancel job",
                    [](Printer& printer, const std::string&, int job) {
                      EXPECT_EQ(printer.On_Job(IPP_OP_CANCEL_JOB, job).Status(), IPP_STATUS_OK);
                    },
                    IPP_JSTATE_CANCELED, "cancelled"},
        Ending_Case{"cancel from another process",
                    [](Printer&, const std::string& dir, int job) {
                      EXPECT_EQ(Run_Program({.args = {"--cancel", std::to_string(job)},
                                             .dir = dir,
                                             .time_limit_seconds = 10})
                                    .status,
                                0);
                    },
                    IPP_JSTATE_CANCELED, "cancelled"},
        Ending_Case{"user deleted before the refill",
                    [](Printer&, const std::string& dir, int) {
                      Replace_File(dir, "registereduser.txt", "lee\n");
                      Replace_File(dir, "consumables.txt", "3000 100");
                    },
                    IPP_JSTATE_ABORTED, "unprinted", "3000 100"},
        Ending_Case{"end of input", [](Printer&, const std::string&, int) {}, 0, "cancelled"}),
    Case_Name());

// ---------------------------------------------------------------------------------------------
// Create-Job: a full queue is busy (a spooler tries again later), an unregistered ID is not
// authorized, and the jobs that wait for their document are bounded for each user.

struct Create_Case {
  std::string name;
  std::string queue;
  std::string user;
  int status;
};

void PrintTo(const Create_Case& c, std::ostream* os) { *os << c.name; }

class Create_Job : public ::testing::TestWithParam<Create_Case> {};

TEST_P(Create_Job, AnswersAsThePrinterCanTakeIt) {
  const Create_Case& c = GetParam();
  Scratch_Dir dir;
  Printer printer({{"consumables.txt", "3000 100"},
                   {"registereduser.txt", "kim\n"},
                   {"waitqueue.txt", c.queue}},
                  dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  const Ipp_Reply created = printer.Create(c.user);
  EXPECT_EQ(created.Status(), c.status) << created.String("status-message").value_or("");
  EXPECT_EQ(printer.Print(c.user).Status(), c.status == IPP_STATUS_OK ? IPP_STATUS_OK : c.status);
  EXPECT_EQ(printer.End().status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Queue, Create_Job,
    ::testing::Values(Create_Case{"room", "", "kim", IPP_STATUS_OK},
                      Create_Case{"full queue", "a\nb\nc\nd\ne\nf\n", "kim", IPP_STATUS_ERROR_BUSY},
                      Create_Case{"unregistered", "", "nobody", IPP_STATUS_ERROR_NOT_AUTHORIZED},
                      Create_Case{"unregistered full queue", "a\nb\nc\nd\ne\nf\n", "nobody",
                                  IPP_STATUS_ERROR_NOT_AUTHORIZED}),
    Case_Name());

TEST(Create_Job_Bound, OneUsersJobsWithoutDocumentsKeepNoOtherUserOut) {
  Scratch_Dir dir;
  Printer printer({{"consumables.txt", "3000 100"},
                   {"registereduser.txt", "kim\nlee\n"},
                   {"waitqueue.txt", ""}},
                  dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  int created = 0;
  while (created < 40 && printer.Create("kim").Status() == IPP_STATUS_OK) ++created;
  EXPECT_EQ(created, 16) << "one user's jobs without their document are bounded";
  EXPECT_EQ(printer.Create("kim").Status(), IPP_STATUS_ERROR_BUSY);
  EXPECT_EQ(printer.Create("lee").Status(), IPP_STATUS_OK) << "another user is kept out";
  EXPECT_EQ(printer.End().status, 0);
}

// A created job whose document meets a full queue is answered busy and ends nothing: the same
// document sent again once the queue has room prints.
TEST(Create_Job_Busy, DocumentMayComeAgainOnceTheQueueHasRoom) {
  Scratch_Dir dir;
  Printer printer(
      {{"consumables.txt", "3000 100"}, {"registereduser.txt", "kim\n"}, {"waitqueue.txt", ""}},
      dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  const int job = printer.Create().Integer("job-id").value_or(0);
  ASSERT_GT(job, 0);
  Replace_File(dir.path(), "waitqueue.txt", "a\nb\nc\nd\ne\nf\n");
  EXPECT_EQ(printer.Send_Document(job).Status(), IPP_STATUS_ERROR_BUSY);
  EXPECT_EQ(printer.On_Job(IPP_OP_GET_JOB_ATTRIBUTES, job).Integer("job-state"),
            IPP_JSTATE_PENDING);
  Replace_File(dir.path(), "waitqueue.txt", "");
  EXPECT_EQ(printer.Send_Document(job).Status(), IPP_STATUS_OK);
  EXPECT_TRUE(printer.Wait_For_State(job, IPP_JSTATE_COMPLETED));
  EXPECT_EQ(printer.End().status, 0);
  EXPECT_EQ(Events(dir.path(), "done").size(), 1u);
}

// A held job that a refill covers while the wait queue is full waits for a place, and tries
// again when the queue changes, not on a timer: the job log holds one refusal, not one for each
// look of the printer.
TEST(Held_Job_Full_Queue, WaitsForAPlaceWithoutAStormOfRefusals) {
  Scratch_Dir dir;
  Printer printer(
      {{"consumables.txt", "3000 0"}, {"registereduser.txt", "kim\n"}, {"waitqueue.txt", ""}},
      dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  const Ipp_Reply printed = printer.Print();
  ASSERT_EQ(printed.Status(), IPP_STATUS_OK);
  const int job = printed.Integer("job-id").value_or(0);
  ASSERT_GT(job, 0);
  Replace_File(dir.path(), "waitqueue.txt", "a\nb\nc\nd\ne\nf\n");
  Replace_File(dir.path(), "consumables.txt", "3000 100");
  // Several looks of the printer pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(printer.On_Job(IPP_OP_GET_JOB_ATTRIBUTES, job).Integer("job-state"),
            IPP_JSTATE_PENDING);
  EXPECT_LE(Events(dir.path(), "refused").size(), 1u)
      << Read_File(dir.path() + "/log.jsonl").value_or("");
  Replace_File(dir.path(), "waitqueue.txt", "");
  EXPECT_TRUE(printer.Wait_For_State(job, IPP_JSTATE_COMPLETED));
  EXPECT_EQ(printer.End().status, 0);
  EXPECT_LE(Events(dir.path(), "refused").size(), 1u);
  EXPECT_EQ(Events(dir.path(), "done").size(), 1u);
}

}  // namespace
