// Every job that prints holds a worker slot of its own, whatever order jobs start and end in:
// four jobs sent back to back, so that two wait and start as the first two end, at the console
// and over IPP, and a cancel of slot 0's job while slot 1 prints with a job waiting. What the
// slots hold is read from /status.json, and a stop or a cancel must reach each printing job
// through its slot.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/expected_text.h"
#include "support/ipp_client.h"
#include "support/panel_client.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

// A text of `pages` full pages (nine lines each).
std::string Pages_Of_Text(int pages) { return Repeat("abcdefghi\n", 9 * pages); }

// The state `status` shows for job `number`, among the jobs that wait or print or those that
// have ended, or "" when it shows none.
std::string State_Of(const nlohmann::json& status, int number) {
  for (const char* list : {"jobs", "finished"}) {
    for (const nlohmann::json& job : status[list]) {
      if (job["number"] == number) return job["state"];
    }
  }
  return "";
}

// The jobs that `status` shows printing, by number, each with the slot it prints in (-1 when
// it is shown in none).
std::map<int, int> Printing_Jobs(const nlohmann::json& status) {
  std::map<int, int> printing;
  for (const nlohmann::json& job : status["jobs"]) {
    if (job["state"] != "printing") continue;
    printing[job["number"].get<int>()] = job.contains("slot") ? job["slot"].get<int>() : -1;
  }
  return printing;
}

// A console with its status page and printer, idle at its first prompt, in a scratch folder.
class Slots : public ::testing::Test {
 protected:
  void SetUp() override {
    Write_Files({{"consumables.txt", "3000 100"},
                 {"registereduser.txt", "kim"},
                 {"waitqueue.txt", ""},
                 {"a.txt", Pages_Of_Text(2)},
                 {"b.txt", Pages_Of_Text(2)},
                 {"big.txt", Pages_Of_Text(9)},
                 {"d.txt", Pages_Of_Text(2)}});
    session_ = std::make_unique<Program_Session>(
        Program_Call{.args = {"--panel=0"}, .dir = dir_.path(), .time_limit_seconds = 60});
    const std::optional<std::uint16_t> port = Wait_For_Panel(*session_);
    ASSERT_TRUE(port) << session_->Err();
    port_ = *port;
    client_ = std::make_unique<Http_Client>("127.0.0.1", port_);
  }

  std::string Uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }

  nlohmann::json Status() {
    const std::optional<Http_Answer> page = client_->Get("/status.json");
    if (!page || page->status != 200) return nullptr;
    return nlohmann::json::parse(page->body);
  }

  // Reads /status.json until `done` holds for it; the status it held for, or null after 30 s.
  nlohmann::json Status_When(const std::function<bool(const nlohmann::json&)>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      nlohmann::json status = Status();
      if (status.is_object() && done(status)) return status;
      session_->Read_For(std::chrono::milliseconds(10));
    }
    return nullptr;
  }

  // Jobs `a` and `b` start as two others end. Reads /status.json until both print, each in a
  // slot. Should one of them end first, or 30 s pass, the last status that showed both printing,
  // or null: the job table shows a job that starts as printing a moment before its slot does.
  nlohmann::json Side_By_Side(int a, int b) {
    nlohmann::json both_printing;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      const nlohmann::json status = Status();
      if (status.is_object()) {
        const std::map<int, int> printing = Printing_Jobs(status);
        if (printing.count(a) == 1 && printing.count(b) == 1) {
          if (printing.at(a) >= 0 && printing.at(b) >= 0) return status;
          both_printing = status;
        } else if (both_printing.is_object()) {
          break;  // one of them has ended
        }
      }
      session_->Read_For(std::chrono::milliseconds(10));
    }
    return both_printing;
  }

  // Print-Job of `text` by kim; the job's number, or 0 when it was not taken.
  int Print(const std::string& text) {
    Ipp_Message request = Ipp_Request(IPP_OP_PRINT_JOB, Uri(), "kim");
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 "text/plain");
    const std::optional<Ipp_Reply> reply = Post_Ipp(*client_, request.get(), text);
    if (!reply || reply->Status() != IPP_STATUS_OK) return 0;
    return reply->Integer("job-id").value_or(0);
  }

  // Cancel-Job of job `number` by kim; the status of the answer, or -1 for none.
  int Cancel(int number) {
    Ipp_Message request = Ipp_Request(IPP_OP_CANCEL_JOB, Uri(), "kim");
    ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", number);
    const std::optional<Ipp_Reply> reply = Post_Ipp(*client_, request.get());
    return reply ? reply->Status() : -1;
  }

  // Cancels job `number`, which prints in slot `slot`: the answer comes once the cancel has
  // reached it there, so the status that follows shows that slot stopped with its file. A job
  // that ended before the cancel came is left at that.
  void Expect_Cancel_Reaches(int number, int slot, const std::string& file) {
    SCOPED_TRACE("job " + std::to_string(number) + " in slot " + std::to_string(slot));
    const int answer = Cancel(number);
    const nlohmann::json after = Status();
    ASSERT_TRUE(after.is_object());
    if (answer == IPP_STATUS_ERROR_NOT_POSSIBLE && State_Of(after, number) == "done") return;
    EXPECT_EQ(answer, IPP_STATUS_OK);
    EXPECT_EQ(State_Of(after, number), "cancelled") << after.dump();
    EXPECT_EQ(after["workers"][slot]["stopped"], true) << after.dump();
    EXPECT_EQ(after["workers"][slot]["file"], file) << after.dump();
  }

  Program_Run End() {
    client_.reset();
    session_->End_Input();
    return session_->Wait();
  }

  Scratch_Dir dir_;
  std::unique_ptr<Program_Session> session_;
  std::uint16_t port_ = 0;
  std::unique_ptr<Http_Client> client_;
};

// Every printing job in a slot of its own, which shows that job's file as busy and not stopped,
// and the printer printing.
void Expect_Each_Printing_Job_In_Its_Own_Slot(const nlohmann::json& status,
                                              const std::map<int, std::string>& files) {
  SCOPED_TRACE(status.dump());
  const std::map<int, int> printing = Printing_Jobs(status);
  std::set<int> slots;
  for (const auto& [number, slot] : printing) {
    ASSERT_GE(slot, 0) << "job " << number << " prints in no slot";
    EXPECT_TRUE(slots.insert(slot).second) << "two jobs in slot " << slot;
    const nlohmann::json& worker = status["workers"][slot];
    EXPECT_EQ(worker["busy"], true);
    EXPECT_EQ(worker["stopped"], false);
    EXPECT_EQ(worker["file"], files.at(number));
  }
  EXPECT_EQ(status["printer"]["state"], printing.empty() ? "ready" : "printing");
}

// The job that `status` shows in slot `slot`, or 0.
int Job_In_Slot(const nlohmann::json& status, int slot) {
  for (const auto& [number, in] : Printing_Jobs(status)) {
    if (in == slot) return number;
  }
  return 0;
}

// Four jobs at the console: the two of two pages print, end within moments of each other, and
// the nine-page job and the last one start as they free their slots. Each of those two prints
// in a slot of its own: a stop reaches the one in slot 0, and a cancel the one in slot 1.
TEST_F(Slots, FourConsoleJobsEachPrintInASlotOfTheirOwn) {
  session_->Type("kim a.txt\nkim b.txt\nkim big.txt\nkim d.txt\n");
  const std::map<int, std::string> files = {
      {1, "a.txt"}, {2, "b.txt"}, {3, "big.txt"}, {4, "d.txt"}};
  const nlohmann::json both = Side_By_Side(3, 4);
  ASSERT_TRUE(both.is_object()) << "the waiting jobs never printed side by side";
  Expect_Each_Printing_Job_In_Its_Own_Slot(both, files);
  const int first = Job_In_Slot(both, 0);
  const int second = Job_In_Slot(both, 1);
  ASSERT_EQ(std::set<int>({first, second}), std::set<int>({3, 4})) << both.dump();

  // The stop reaches the job in slot 0; the other prints on in slot 1.
  const std::size_t stops = Count_Of(Mask_Clock(session_->Out()), Refusal("Stop Button"));
  session_->Type("stop\n");
  const nlohmann::json stopped = Status_When(
      [&](const nlohmann::json& status) { return State_Of(status, first) == "stopped"; });
  ASSERT_TRUE(stopped.is_object()) << "the stop did not reach job " << first;
  EXPECT_EQ(stopped["workers"][0]["stopped"], true) << stopped.dump();
  EXPECT_EQ(stopped["workers"][0]["file"], files.at(first)) << stopped.dump();
  if (State_Of(stopped, second) == "printing") {
    EXPECT_EQ(Printing_Jobs(stopped), (std::map<int, int>{{second, 1}})) << stopped.dump();
  }
  Expect_Cancel_Reaches(second, 1, files.at(second));
  const nlohmann::json idle = Status();
  EXPECT_EQ(idle["printer"]["state"], "ready") << idle.dump();

  const Program_Run run = End();
  EXPECT_EQ(run.status, 0);
  const std::string out = Mask_Clock(run.out);
  EXPECT_EQ(Count_Of(out, "Welcome kim, We check about if print is possible.\n"), 4u);
  EXPECT_GE(Count_Of(out, Refusal("Stop Button")), stops + 1);
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
  // Every job was charged as it started: ink 162 for two pages, 729 for nine.
  EXPECT_EQ(Read_File("consumables.txt"), "1785 85");
}

// The same four jobs over IPP, and a cancel of each of the two that print side by side: each
// cancel reaches its job in its slot, so that the answer finds the slot stopped.
TEST_F(Slots, FourIppJobsEachPrintInASlotOfTheirOwn) {
  const std::vector<int> numbers = {Print(Pages_Of_Text(2)), Print(Pages_Of_Text(2)),
                                    Print(Pages_Of_Text(9)), Print(Pages_Of_Text(2))};
  ASSERT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));
  const nlohmann::json both = Side_By_Side(3, 4);
  ASSERT_TRUE(both.is_object()) << "the waiting jobs never printed side by side";
  std::map<int, std::string> files;
  for (const nlohmann::json& job : both["jobs"]) files[job["number"].get<int>()] = job["file"];
  Expect_Each_Printing_Job_In_Its_Own_Slot(both, files);
  const int first = Job_In_Slot(both, 0);
  const int second = Job_In_Slot(both, 1);
  ASSERT_EQ(std::set<int>({first, second}), std::set<int>({3, 4})) << both.dump();

  Expect_Cancel_Reaches(first, 0, files.at(first));
  Expect_Cancel_Reaches(second, 1, files.at(second));
  const nlohmann::json idle = Status();
  EXPECT_EQ(idle["printer"]["state"], "ready") << idle.dump();

  const Program_Run run = End();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
}

// A cancel of slot 0's job while slot 1 prints lets the waiting job start in slot 0; the job in
// slot 1 prints on, in its slot.
TEST_F(Slots, CancelOfSlotZeroStartsTheWaitingJobThereWhileSlotOnePrintsOn) {
  const std::vector<int> numbers = {Print(Pages_Of_Text(9)), Print(Pages_Of_Text(9)),
                                    Print(Pages_Of_Text(2))};
  ASSERT_EQ(numbers, (std::vector<int>{1, 2, 3}));
  const nlohmann::json two = Status_When([](const nlohmann::json& status) {
    return State_Of(status, 1) == "printing" && State_Of(status, 2) == "printing";
  });
  ASSERT_TRUE(two.is_object());
  EXPECT_EQ(Printing_Jobs(two), (std::map<int, int>{{1, 0}, {2, 1}})) << two.dump();
  EXPECT_EQ(State_Of(two, 3), "waiting") << two.dump();

  ASSERT_EQ(Cancel(1), IPP_STATUS_OK);
  const nlohmann::json after =
      Status_When([](const nlohmann::json& status) { return State_Of(status, 3) != "waiting"; });
  ASSERT_TRUE(after.is_object());
  std::map<int, std::string> files;
  for (const nlohmann::json& job : after["jobs"]) files[job["number"].get<int>()] = job["file"];
  Expect_Each_Printing_Job_In_Its_Own_Slot(after, files);
  EXPECT_EQ(State_Of(after, 1), "cancelled") << after.dump();
  EXPECT_EQ(Printing_Jobs(after), (std::map<int, int>{{2, 1}, {3, 0}})) << after.dump();

  // Both are reached through their slots.
  Expect_Cancel_Reaches(3, 0, files.at(3));
  Expect_Cancel_Reaches(2, 1, files.at(2));
  const Program_Run run = End();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Read_File("waitqueue.txt"), "");
}

}  // namespace
