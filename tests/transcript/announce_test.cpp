// What the network face says of its DNS-SD announcement, and the hosts it answers to when it
// listens on every address. These run without any Avahi daemon (the test runner gives the program
// a system bus that does not exist); the announcement itself is tested by the peer tests, in a
// world of their own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/ipp_client.h"
#include "support/panel_client.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

const std::string not_running = "netprinter: not announced: the Avahi daemon is not running\n";

struct Announce_Case {
  std::string name;
  std::vector<std::string> args;
  Stream err;
  bool told;  // the terminal is told that nothing is announced
};

void PrintTo(const Announce_Case& c, std::ostream* os) { *os << c.name; }

class Without_Avahi : public ::testing::TestWithParam<Announce_Case> {};

// Without a daemon the printer serves as ever; a terminal gets one line that says why it is not
// announced, a pipe nothing, and nobody anything when nothing was to be announced.
TEST_P(Without_Avahi, OneLineOnATerminalOnly) {
  const Announce_Case& c = GetParam();
  Scratch_Dir dir;
  Write_Files(
      {{"consumables.txt", "3000 100"}, {"registereduser.txt", "kim"}, {"waitqueue.txt", ""}});
  std::vector<std::string> args = {"--panel=0"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  Program_Session session(
      {.args = args, .dir = dir.path(), .time_limit_seconds = 60, .err = c.err});
  const std::optional<std::uint16_t> port = Wait_For_Panel(session);
  ASSERT_TRUE(port) << session.Err();
  Http_Client client("127.0.0.1", *port);
  const std::optional<Http_Answer> page = client.Get("/status.json");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  session.End_Input();
  const Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, (c.told ? not_running : "") + Panel_Line(*port));
  EXPECT_EQ(run.out, greeting + id_prompt);
}

INSTANTIATE_TEST_SUITE_P(
    Announce, Without_Avahi,
    ::testing::Values(
        Announce_Case{"terminal", {}, Stream::terminal, true},
        Announce_Case{
            "terminal named", {"--name=Hall", "--location=By the door"}, Stream::terminal, true},
        Announce_Case{"pipe", {}, Stream::pipe, false},
        Announce_Case{"terminal no announce", {"--no-announce"}, Stream::terminal, false}),
    Case_Name());

// The name and the place given are the printer's, in its attributes and on its page; without
// a name it is "netprinter on HOST".
TEST(Printer_Names, GivenNameAndLocationAreItsOwn) {
  Scratch_Dir dir;
  Write_Files(
      {{"consumables.txt", "3000 100"}, {"registereduser.txt", "kim"}, {"waitqueue.txt", ""}});
  Program_Session session(
      {.args = {"--panel=0", "--name=Front desk", "--location=Hall, by the door"},
       .dir = dir.path(),
       .time_limit_seconds = 60});
  const std::optional<std::uint16_t> port = Wait_For_Panel(session);
  ASSERT_TRUE(port) << session.Err();
  Http_Client client("127.0.0.1", *port);
  const std::string uri = "ipp://127.0.0.1:" + std::to_string(*port) + "/ipp/print";
  Ipp_Message request = Ipp_Request(IPP_OP_GET_PRINTER_ATTRIBUTES, uri, "kim");
  const std::optional<Ipp_Reply> reply = Post_Ipp(client, request.get());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->String("printer-name"), "Front desk");
  EXPECT_EQ(reply->String("printer-info"), "Front desk");
  EXPECT_EQ(reply->String("printer-location"), "Hall, by the door");
  // Not announced: no DNS-SD name.
  EXPECT_FALSE(reply->String("printer-dns-sd-name"));
  const std::optional<Http_Answer> page = client.Get("/status.json");
  ASSERT_TRUE(page);
  EXPECT_EQ(nlohmann::json::parse(page->body)["printer"]["name"], "Front desk");
  session.End_Input();
  EXPECT_EQ(session.Wait().status, 0);
}

// A raw request on the loopback connection that names `host`.
std::string Exchange_Naming(std::uint16_t port, const std::string& host, const std::string& path,
                            const std::string& body = "") {
  std::string request = (body.empty() ? "GET " : "POST ") + path + " HTTP/1.1\r\nHost: " + host +
                        "\r\nConnection: close\r\n";
  if (!body.empty()) {
    request +=
        "Content-Type: application/ipp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  return Raw_Exchange(port, request + "\r\n" + body);
}

// Listening on every address, the printer answers to the names of this machine alone, and every
// URI it gives names the host the request came in on.
TEST(Every_Address, AnswersToThisMachineAndNamesTheHostAsked) {
  Scratch_Dir dir;
  Write_Files(
      {{"consumables.txt", "3000 100"}, {"registereduser.txt", "kim"}, {"waitqueue.txt", ""}});
  Program_Session session(
      {.args = {"--panel=0.0.0.0:0"}, .dir = dir.path(), .time_limit_seconds = 60});
  const std::optional<std::uint16_t> port = Wait_For_Panel(session);
  ASSERT_TRUE(port) << session.Err();
  const std::string at = ":" + std::to_string(*port);
  const std::string host = Machine_Host_Name();
  ASSERT_FALSE(host.empty());

  // Another site's name (a rebinding attack) is refused; this machine's names are not.
  EXPECT_EQ(Status_Code(Exchange_Naming(*port, "attacker.example" + at, "/status.json")), 403);
  EXPECT_EQ(Status_Code(Exchange_Naming(*port, "192.0.2.77" + at, "/status.json")), 403);
  for (const std::string& own : {"127.0.0.1" + at, "localhost" + at, host + at,
                                 host.substr(0, host.find('.')) + ".local" + at}) {
    const std::string answer = Exchange_Naming(*port, own, "/status.json");
    ASSERT_EQ(Status_Code(answer), 200) << own << "\n" << answer;
    const nlohmann::json printer = nlohmann::json::parse(Body_Of(answer))["printer"];
    EXPECT_EQ(printer["printer_uri"], "ipp://" + own + "/ipp/print");
    EXPECT_EQ(printer["addresses"], nlohmann::json::array({"http://" + own + "/"}));
  }

  // IPP: the printer's URIs and its jobs' name the host asked.
  Ipp_Message request =
      Ipp_Request(IPP_OP_GET_PRINTER_ATTRIBUTES, "ipp://" + host + at + "/ipp/print", "kim");
  const std::string answer =
      Exchange_Naming(*port, host + at, "/ipp/print", Ipp_Body(request.get()));
  ASSERT_EQ(Status_Code(answer), 200) << answer;
  const Ipp_Reply reply = Read_Ipp_Reply(200, Body_Of(answer));
  EXPECT_EQ(reply.String("printer-uri-supported"), "ipp://" + host + at + "/ipp/print");
  EXPECT_EQ(reply.String("printer-more-info"), "http://" + host + at + "/");

  // Without a Host of its own (HTTP/1.0), the machine's name, as the terminal says it.
  const std::string old = Raw_Exchange(*port, "GET /status.json HTTP/1.0\r\n\r\n");
  ASSERT_EQ(Status_Code(old), 200) << old;
  EXPECT_EQ(nlohmann::json::parse(Body_Of(old))["printer"]["printer_uri"],
            "ipp://" + host + at + "/ipp/print");
  session.End_Input();
  const Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, Panel_Line(*port, host) +
                         "netprinter: warning: the status page is readable by anyone who can "
                         "reach 0.0.0.0\n");
}

}  // namespace
