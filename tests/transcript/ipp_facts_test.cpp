// Get-Printer-Attributes tells the stock as it is at each request, whatever another process did
// to the file in between and however it did it, and each answer carries its own request's
// version and id, however often the same answer is given.
#include <cups/ipp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/ipp_client.h"
#include "support/panel_client.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

// The printer's network face on a folder of its own, idle at the console's first prompt.
class Printer {
 public:
  explicit Printer(const std::string& dir) {
    session_ = std::make_unique<Program_Session>(
        Program_Call{.args = {"--panel=0"}, .dir = dir, .time_limit_seconds = 120});
    if (std::optional<std::uint16_t> port = Wait_For_Panel(*session_)) port_ = *port;
    client_ = std::make_unique<Http_Client>("127.0.0.1", port_);
  }
  bool Ok() const { return port_ != 0; }
  Program_Session& Session() { return *session_; }
  // Get-Printer-Attributes of the stock's attributes, with that version and request id.
  Ipp_Reply Stock(int major = 2, int minor = 0, int id = 1) {
    Ipp_Message request =
        Ipp_Request(IPP_OP_GET_PRINTER_ATTRIBUTES,
                    "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print", "kim");
    ippSetVersion(request.get(), major, minor);
    ippSetRequestId(request.get(), id);
    const char* names[] = {"marker-levels", "printer-state-reasons"};
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2,
                  nullptr, names);
    std::optional<Ipp_Reply> reply = Post_Ipp(*client_, request.get());
    return reply ? std::move(*reply) : Ipp_Reply{};
  }
  void End() {
    client_.reset();
    session_->End_Input();
    (void)session_->Wait();
  }

 private:
  std::unique_ptr<Program_Session> session_;
  std::unique_ptr<Http_Client> client_;
  std::uint16_t port_ = 0;
};

// What an answer tells of the stock: the ink's level, or the state reason when it has none.
std::string Told(const Ipp_Reply& reply) {
  if (const std::optional<int> level = reply.Integer("marker-levels")) {
    return std::to_string(*level);
  }
  const std::optional<std::string> reason = reply.String("printer-state-reasons");
  return reason.value_or("nothing");
}

struct Change_Case {
  const char* name;
  void (*setup)();   // before the printer starts, in its folder
  void (*change)();  // by the test, between two requests
  const char* told;  // what the next answers tell
};

void Stock_File() { Write_File("consumables.txt", "3000 100"); }
void Stock_Linked() {
  ASSERT_EQ(::mkdir("elsewhere", 0755), 0);
  Write_File("elsewhere/stock", "3000 100");
  ASSERT_EQ(::symlink("elsewhere/stock", "consumables.txt"), 0);
}

class Ipp_Stock_Change : public ::testing::TestWithParam<Change_Case> {};

TEST_P(Ipp_Stock_Change, IsToldAtTheNextRequest) {
  const Change_Case& c = GetParam();
  Scratch_Dir dir;
  Write_Files({{"registereduser.txt", "kim\n"}, {"waitqueue.txt", ""}});
  c.setup();
  Printer printer(dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  EXPECT_EQ(Told(printer.Stock()), "100");
  EXPECT_EQ(Told(printer.Stock()), "100");
  c.change();
  EXPECT_EQ(Told(printer.Stock()), c.told);
  EXPECT_EQ(Told(printer.Stock()), c.told);
  printer.End();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Ipp_Stock_Change,
    ::testing::Values(Change_Case{"replaced_by_rename", Stock_File,
                                  [] {
                                    Write_File("stock.tmp", "1500 100");
                                    ASSERT_EQ(std::rename("stock.tmp", "consumables.txt"), 0);
                                  },
                                  "50"},
                      Change_Case{"removed", Stock_File,
                                  [] { ASSERT_EQ(::unlink("consumables.txt"), 0); }, "other"},
                      Change_Case{"a_link_whose_file_changes_in_place", Stock_Linked,
                                  [] { Write_File("elsewhere/stock", "1500 100"); }, "50"},
                      Change_Case{"a_link_led_elsewhere", Stock_Linked,
                                  [] {
                                    Write_File("elsewhere/other", "0030 100");
                                    ASSERT_EQ(::unlink("consumables.txt"), 0);
                                    ASSERT_EQ(::symlink("elsewhere/other", "consumables.txt"), 0);
                                  },
                                  "1"}),
    Case_Name());

// The same answer, given again and again, carries each request's own version and id.
TEST(Ipp_Answer_Given_Again, CarriesEachRequestsVersionAndId) {
  Scratch_Dir dir;
  Write_Files({{"registereduser.txt", "kim\n"}, {"waitqueue.txt", ""}});
  Stock_File();
  Printer printer(dir.path());
  ASSERT_TRUE(printer.Ok()) << printer.Session().Err();
  struct Head {
    int major, minor, id;
  };
  for (const Head head : {Head{2, 0, 1}, Head{1, 1, 77}, Head{1, 0, 0x7fffffff}, Head{2, 0, 256},
                          Head{1, 1, 65536}}) {
    const Ipp_Reply reply = printer.Stock(head.major, head.minor, head.id);
    ASSERT_EQ(reply.Status(), IPP_STATUS_OK) << head.id;
    int minor = -1;
    EXPECT_EQ(ippGetVersion(reply.response.get(), &minor), head.major) << head.id;
    EXPECT_EQ(minor, head.minor) << head.id;
    EXPECT_EQ(ippGetRequestId(reply.response.get()), head.id);
    EXPECT_EQ(Told(reply), "100");
  }
  printer.End();
}

}  // namespace
