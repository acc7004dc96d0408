// The printer as the network finds it: announced by DNS-SD through a private avahi-daemon, in a
// world of the test's own from which no packet leaves the machine (support/discovery_world.h),
// and found there by the clients a user has: avahi-browse, ippfind with ipptool, and CUPS's
// dnssd backend in a private cupsd.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/discovery_world.h"
#include "support/expected_text.h"
#include "support/ipp_client.h"
#include "support/panel_client.h"
#include "support/private_cupsd.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

constexpr const char* browse_program = "/usr/bin/avahi-browse";
constexpr const char* ippfind_program = "/usr/bin/ippfind";
constexpr const char* ipptool_program = "/usr/bin/ipptool";
constexpr const char* print_job_test = "/usr/share/cups/ipptool/print-job.test";

// One service as `avahi-browse -p` resolves it: "=;IFACE;PROTO;NAME;TYPE;DOMAIN;HOST;ADDRESS;
// PORT;TXT", the name with its spaces as "\032".
struct Resolved {
  std::string interface;
  std::string name;
  std::string host;
  std::string address;
  std::string port;
  std::vector<std::string> txt;  // "key=value", unquoted
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (int i = 0; i < 9; ++i) {
    const std::size_t end = line.find(';', start);
    fields.push_back(line.substr(start, end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::vector<Resolved> Resolved_In(const std::string& out) {
  std::vector<Resolved> found;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    if (end == std::string::npos) break;
    const std::vector<std::string> f = Fields(out.substr(start, end - start));
    start = end + 1;
    if (f.size() < 10 || f[0] != "=") continue;
    Resolved service{f[1], f[3], f[6], f[7], f[8], {}};
    const std::string& txt = f[9];
    for (std::size_t at = txt.find('"'); at != std::string::npos; at = txt.find('"', at)) {
      const std::size_t close = txt.find('"', at + 1);
      if (close == std::string::npos) break;
      service.txt.push_back(txt.substr(at + 1, close - at - 1));
      at = close + 1;
    }
    found.push_back(service);
  }
  return found;
}

// A name as avahi-browse -p shows it: letters, digits, '_' and '-' as they are, '.' and '\\'
// after a backslash, every other byte as a backslash and its three decimal digits.
std::string Escaped(const std::string& name) {
  std::string escaped;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '_' || c == '-') {
      escaped += c;
    } else if (c == '.' || c == '\\') {
      escaped += {'\\', c};
    } else {
      escaped += {'\\', static_cast<char>('0' + byte / 100),
                  static_cast<char>('0' + byte / 10 % 10), static_cast<char>('0' + byte % 10)};
    }
  }
  return escaped;
}

std::string Joined(ipp_attribute_t* attribute, const char* skipped = "") {
  std::string joined;
  for (int i = 0; attribute && i < ippGetCount(attribute); ++i) {
    const std::string value = ippGetString(attribute, i, nullptr);
    if (value == skipped) continue;
    if (!joined.empty()) joined += ',';
    joined += value;
  }
  return joined;
}

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {browse_program, ippfind_program, ipptool_program}) {
      if (::access(program, X_OK) != 0) {
        GTEST_SKIP() << program << " is missing: install avahi-utils and cups-ipp-utils";
      }
    }
    world_ = std::make_unique<Discovery_World>(world_dir_.path());
    if (::geteuid() != 0) GTEST_SKIP() << world_->Problem();
    ASSERT_EQ(world_->Problem(), "");
  }

  void TearDown() override {
    printers_.clear();
    world_.reset();
  }

  // A printer of its own folder, whose registry holds kim and root (the user who runs the test,
  // whose name ipptool sends), started with `args`.
  Program_Session& Start_Printer(std::vector<std::string> args, Stream err = Stream::pipe) {
    auto folder = std::make_unique<Scratch_Dir>(world_dir_.path());
    Write_Files({{"consumables.txt", "3000 100"},
                 {"registereduser.txt", "kim\nroot\n"},
                 {"waitqueue.txt", ""}},
                folder->path());
    printers_.push_back(std::make_unique<Program_Session>(Program_Call{
        .args = std::move(args), .dir = folder->path(), .time_limit_seconds = 280, .err = err}));
    folders_.push_back(std::move(folder));
    return *printers_.back();
  }

  // Browses `type` until the service `name` is resolved on the world's multicast interface.
  // `bus` names the daemon that looks (the world's, unless another is given).
  std::optional<Resolved> Resolve(const std::string& type, const std::string& name,
                                  const std::string& bus = "") {
    std::map<std::string, std::string> env;
    if (!bus.empty()) env["DBUS_SYSTEM_BUS_ADDRESS"] = bus;
    Program_Session browse(Program_Call{
        .args = {"-rpk", type}, .env = env, .time_limit_seconds = 30, .program = browse_program});
    std::optional<Resolved> found;
    browse.Read_Until(
        [&](const std::string& out) {
          for (const Resolved& service : Resolved_In(out)) {
            if (service.interface == "np0" && service.name == Escaped(name)) found = service;
          }
          return found.has_value();
        },
        std::chrono::seconds(20));
    browse.Stop(SIGTERM);
    return found;
  }

  // The names `avahi-browse -pt` lists for `type`, on every interface.
  std::string Browse_Once(const std::string& type) {
    return Run_Program(
               {.args = {"-pkt", type}, .time_limit_seconds = 30, .program = browse_program})
        .out;
  }

  Ipp_Reply Attributes(std::uint16_t port, const std::string& host = Discovery_World::address) {
    Http_Client client(host, port);
    Ipp_Message request =
        Ipp_Request(IPP_OP_GET_PRINTER_ATTRIBUTES,
                    "ipp://" + host + ":" + std::to_string(port) + "/ipp/print", "kim");
    std::optional<Ipp_Reply> reply = Post_Ipp(client, request.get());
    if (!reply) return {};
    return std::move(*reply);
  }

  Scratch_Dir world_dir_;
  std::unique_ptr<Discovery_World> world_;
  std::vector<std::unique_ptr<Scratch_Dir>> folders_;
  std::vector<std::unique_ptr<Program_Session>> printers_;
};

// Announced on every interface with every TXT key a driverless client reads, each the same as
// the printer's own attribute; its subtypes and its other two services browse to it; its URIs
// name the address the client came in on.
TEST_F(Discovery, AnnouncesEveryKeyAndSubtypeWhereItListens) {
  Program_Session& printer =
      Start_Printer({"--panel=0.0.0.0:0", "--name=Office printer", "--location=Room 2, east"});
  const std::optional<std::uint16_t> port = Wait_For_Panel(printer);
  ASSERT_TRUE(port) << printer.Err();
  printer.Read_Until(
      [&](const std::string&) {
        return printer.Err().find("reach 0.0.0.0\n") != std::string::npos;
      },
      std::chrono::seconds(5));
  EXPECT_EQ(printer.Err(), Panel_Line(*port, Discovery_World::host_name) +
                               "netprinter: warning: the status page is readable by anyone who "
                               "can reach 0.0.0.0\n");

  const std::optional<Resolved> ipp = Resolve("_ipp._tcp", "Office printer");
  ASSERT_TRUE(ipp) << Browse_Once("_ipp._tcp");
  EXPECT_EQ(ipp->address, Discovery_World::address);
  EXPECT_EQ(ipp->host, Discovery_World::host_name);
  EXPECT_EQ(ipp->port, std::to_string(*port));

  const Ipp_Reply attributes = Attributes(*port);
  ASSERT_TRUE(attributes.response);
  ipp_t* response = attributes.response.get();
  std::string uuid = attributes.String("printer-uuid").value_or("");
  ASSERT_TRUE(uuid.starts_with("urn:uuid:")) << uuid;
  uuid.erase(0, 9);
  const std::string port_text = std::to_string(*port);
  const std::map<std::string, std::string> wanted = {
      {"txtvers", "1"},
      {"qtotal", "1"},
      {"rp", "ipp/print"},
      {"ty", attributes.String("printer-make-and-model").value_or("?")},
      {"adminurl", "http://" + std::string(Discovery_World::host_name) + ":" + port_text + "/"},
      {"note", "Room 2, east"},
      {"product", "(netprinter)"},
      {"pdl", Joined(ippFindAttribute(response, "document-format-supported", IPP_TAG_MIMETYPE),
                     "application/octet-stream")},
      {"UUID", uuid},
      {"Color", "F"},
      {"Duplex", "F"},
      {"URF", Joined(ippFindAttribute(response, "urf-supported", IPP_TAG_KEYWORD))},
      {"kind", "document"},
      {"PaperMax", "legal-A4"}};
  std::map<std::string, std::string> got;
  for (const std::string& pair : ipp->txt) {
    got[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
  }
  EXPECT_EQ(got, wanted);

  // Its identity: the names, and URIs for the address this request came in on.
  EXPECT_EQ(attributes.String("printer-name"), "Office printer");
  EXPECT_EQ(attributes.String("printer-info"), "Office printer");
  EXPECT_EQ(attributes.String("printer-location"), "Room 2, east");
  EXPECT_TRUE(Becomes_True(
      [&] { return Attributes(*port).String("printer-dns-sd-name") == "Office printer"; }, 10));
  EXPECT_EQ(attributes.String("printer-uri-supported"),
            "ipp://" + std::string(Discovery_World::address) + ":" + port_text + "/ipp/print");
  EXPECT_EQ(Attributes(*port, "127.0.0.1").String("printer-more-info"),
            "http://127.0.0.1:" + port_text + "/");

  for (const char* type : {"_print._sub._ipp._tcp", "_universal._sub._ipp._tcp",
                           "_printer._sub._http._tcp", "_printer._tcp", "_http._tcp"}) {
    EXPECT_NE(Browse_Once(type).find(";np0;IPv4;Office\\032printer;"), std::string::npos) << type;
  }
  const std::optional<Resolved> lpd = Resolve("_printer._tcp", "Office printer");
  ASSERT_TRUE(lpd);
  EXPECT_EQ(lpd->port, "0") << "no LPD is served";
  const std::optional<Resolved> page = Resolve("_http._tcp", "Office printer");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->port, port_text);
}

// ippfind finds it by its TXT keys and runs ipptool, which prints through the address it found;
// CUPS's dnssd backend lists it.
TEST_F(Discovery, FoundAndPrintedToByIppfindAndListedByCups) {
  Program_Session& printer = Start_Printer({"--panel=0.0.0.0:0", "--name=Hall printer"});
  const std::optional<std::uint16_t> port = Wait_For_Panel(printer);
  ASSERT_TRUE(port) << printer.Err();
  ASSERT_TRUE(Resolve("_ipp._tcp", "Hall printer"));
  Write_File(world_dir_.path() + "/found.txt", "found by ippfind\n");

  const Program_Run found = world_->Run_Beside_Avahi({ippfind_program,
                                                      "-T",
                                                      "5",
                                                      "_ipp._tcp,_print",
                                                      "--name",
                                                      "^Hall printer$",
                                                      "--txt-rp",
                                                      "^ipp/print$",
                                                      "--txt-pdl",
                                                      "text/plain",
                                                      "--txt-kind",
                                                      "^document$",
                                                      "--exec",
                                                      ipptool_program,
                                                      "-tq",
                                                      "-f",
                                                      world_dir_.path() + "/found.txt",
                                                      "{service_uri}",
                                                      print_job_test,
                                                      ";"});
  EXPECT_EQ(found.status, 0) << found.out << found.err;
  const std::string folder = folders_.back()->path();
  EXPECT_TRUE(Becomes_True(
      [&] {
        for (const auto& [file, content] : Files_In(folder)) {
          if (file.starts_with("result_of_") && content.find("found by i") != std::string::npos) {
            return true;
          }
        }
        return false;
      },
      30))
      << "nothing printed\n"
      << found.out << found.err;

  // CUPS lists no service that its own daemon publishes: its cupsd stands on another machine.
  ASSERT_TRUE(world_->Start_Peer()) << world_->Problem();
  ASSERT_TRUE(Resolve("_ipp._tcp", "Hall printer", world_->Peer_Bus_Address()))
      << "the other machine does not see the printer";
  Scratch_Dir cups_dir(world_dir_.path());
  Private_Cupsd cupsd(cups_dir.path(),
                      "SetEnv DBUS_SYSTEM_BUS_ADDRESS " + world_->Peer_Bus_Address() + "\n");
  ASSERT_TRUE(cupsd.Ready()) << cupsd.Error_Log();
  const Program_Run listed =
      Run_Program({.args = {"-h", cupsd.Host(), "--include-schemes", "dnssd", "-v"},
                   .dir = cups_dir.path(),
                   .time_limit_seconds = 60,
                   .program = "/usr/sbin/lpinfo"});
  // Listed under its name; which of its services the backend names first depends on which of
  // them resolved first.
  EXPECT_TRUE(std::regex_search(
      listed.out, std::regex(R"(network dnssd://Hall%20printer\._[a-z]+\._tcp\.local/)")))
      << listed.out << listed.err << cupsd.Error_Log();
}

// A second printer that asks for a name already announced gets the one Avahi proposes, says so
// on its terminal and carries it in its attributes; once a printer ends, its services are gone
// within five seconds.
TEST_F(Discovery, TakenNameIsRenamedAndServicesEndWithThePrinter) {
  Program_Session& first = Start_Printer({"--panel=0.0.0.0:0", "--name=Shared"});
  const std::optional<std::uint16_t> first_port = Wait_For_Panel(first);
  ASSERT_TRUE(first_port) << first.Err();
  ASSERT_TRUE(Resolve("_ipp._tcp", "Shared"));

  Program_Session& second = Start_Printer({"--panel=0.0.0.0:0", "--name=Shared"}, Stream::terminal);
  const std::string told = "netprinter: the name 'Shared' is taken; announced as 'Shared #2'\n";
  ASSERT_TRUE(second.Read_Until(
      [&](const std::string&) { return second.Err().find(told) != std::string::npos; },
      std::chrono::seconds(20)))
      << second.Err();
  const std::string head = "netprinter: status page at http://npworld.local:";
  const std::size_t at = second.Err().find(head);
  ASSERT_NE(at, std::string::npos) << second.Err();
  const std::uint16_t second_port =
      static_cast<std::uint16_t>(std::stoi(second.Err().substr(at + head.size())));
  const std::optional<Resolved> renamed = Resolve("_ipp._tcp", "Shared #2");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->port, std::to_string(second_port));
  const Ipp_Reply attributes = Attributes(second_port);
  EXPECT_EQ(attributes.String("printer-dns-sd-name"), "Shared #2");
  EXPECT_EQ(attributes.String("printer-name"), "Shared #2");
  EXPECT_NE(Attributes(*first_port).String("printer-uuid"), attributes.String("printer-uuid"))
      << "two folders, two printers";

  // Watching from before the end: the removal comes within five seconds of it.
  Program_Session watch(Program_Call{
      .args = {"-pk", "_ipp._tcp"}, .time_limit_seconds = 30, .program = browse_program});
  ASSERT_TRUE(watch.Read_Until(
      [](const std::string& out) { return out.find(";np0;IPv4;Shared;") != std::string::npos; },
      std::chrono::seconds(10)));
  first.End_Input();
  const Program_Run ended = first.Wait();
  EXPECT_EQ(ended.status, 0) << ended.err;
  const auto end = std::chrono::steady_clock::now();
  EXPECT_TRUE(watch.Read_Until(
      [](const std::string& out) { return out.find("-;np0;IPv4;Shared;") != std::string::npos; },
      std::chrono::seconds(5)))
      << watch.Out();
  EXPECT_LE(std::chrono::steady_clock::now() - end, std::chrono::seconds(5));
  watch.Stop(SIGTERM);
}

// A printer on the loopback address is announced on the loopback interface alone; when the
// daemon restarts, the services come back; without a daemon the printer serves all the same.
TEST_F(Discovery, LoopbackAloneAndBackAfterARestart) {
  Program_Session& printer = Start_Printer({"--panel=0", "--name=Desk"}, Stream::terminal);
  ASSERT_TRUE(printer.Read_Until(
      [](const std::string& out) { return out.find("Input Your ID") != std::string::npos; },
      std::chrono::seconds(20)))
      << printer.Out();
  EXPECT_TRUE(Becomes_True(
      [&] { return Browse_Once("_ipp._tcp").find("+;lo;IPv4;Desk;") != std::string::npos; }, 20));
  EXPECT_EQ(Browse_Once("_ipp._tcp").find(";np0;IPv4;Desk;"), std::string::npos);

  ASSERT_TRUE(world_->Restart_Avahi()) << world_->Problem();
  EXPECT_TRUE(Becomes_True(
      [&] { return Browse_Once("_ipp._tcp").find("+;lo;IPv4;Desk;") != std::string::npos; }, 20))
      << "not published again after the restart";
  EXPECT_EQ(printer.Err().find("not announced"), std::string::npos) << printer.Err();
}

}  // namespace
