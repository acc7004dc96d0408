// The status page's server as an HTTP client meets it: the four paths it serves, what it answers
// to every other path and method, to requests beyond its limits, the headers on every answer,
// where --panel makes it listen, and /status.json against --status --json of the same folder.
//
// Each test runs the program with --panel=0 in a folder of its own (the default port is tested
// in a network namespace of its own). Beside the data files the
// folder holds files named like the page's paths and like what a path trick would reach, so a
// server that ever read the file system would give itself away; and after the requests every
// file must be as it was, since looking must never write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/json_checks.h"
#include "support/panel_client.h"
#include "support/process.h"
#include "support/scratch.h"

using namespace testing_support;

namespace {

// What every answer carries, whatever its status.
void Expect_Security_Headers(const std::string& response, const std::string& what) {
  EXPECT_EQ(Header_Of(response, "Content-Security-Policy"), "default-src 'self'") << what;
  EXPECT_EQ(Header_Of(response, "X-Content-Type-Options"), "nosniff") << what;
}

std::string Request(const std::string& method, const std::string& target,
                    const std::string& extra_headers = "") {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers +
         "Connection: close\r\n\r\n";
}

std::string Source_Of(const std::string& asset) {
  return Read_File(std::string(NETPRINTER_PANEL_SOURCES) + "/" + asset).value_or("");
}

// A console with its status page, idle at its first prompt in a folder of its own.
class Panel_Server : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = {
        {"consumables.txt", "2718 42"},
        {"registereduser.txt", "kim\nlee"},
        {"waitqueue.txt", ""},
        // What a server that maps paths to files would hand out.
        {"index.html", "LEAKED index.html"},
        {"panel.js", "LEAKED panel.js"},
        {"status.json", "LEAKED status.json"},
        {"nothing", "LEAKED nothing"},
    };
    Write_Files(before_);
    session_ = std::make_unique<Program_Session>(
        Program_Call{.args = {"--panel=0"}, .dir = dir_.path(), .time_limit_seconds = 60});
    std::optional<std::uint16_t> port = Wait_For_Panel(*session_);
    ASSERT_TRUE(port) << "no address line; standard error: " << session_->Err();
    port_ = *port;
  }

  void TearDown() override {
    if (!session_) return;
    session_->End_Input();
    const Program_Run run = session_->Wait();
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0);
    // Nothing but the address, and the console as if nobody had looked.
    EXPECT_EQ(run.err, Panel_Line(port_));
    EXPECT_EQ(run.out, greeting + id_prompt);
    EXPECT_EQ(Files_In(dir_.path()), before_) << "the status page changed the folder";
  }

  Scratch_Dir dir_;
  Files before_;
  std::unique_ptr<Program_Session> session_;
  std::uint16_t port_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Every request line and what it must be answered with.

enum class Answer { ok, not_found, not_allowed, refused, forbidden, bad_request };

struct Raw_Case {
  std::string name;
  std::string request;
  Answer answer;
};

void PrintTo(const Raw_Case& c, std::ostream* os) { *os << c.name; }

std::string Header_Lines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "X-Field-" + std::to_string(i) + ": " + "1\r\n";
  return lines;
}

std::string Host_Request(const std::string& host) {
  return "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

std::vector<Raw_Case> Raw_Cases() {
  return {
      // Only the four paths exist; nothing below them, nothing beside them, nothing spelled
      // another way, and no way out of them to a file.
      {"unknown path", Request("GET", "/nothing"), Answer::not_found},
      {"index html", Request("GET", "/index.html"), Answer::not_found},
      {"data file", Request("GET", "/consumables.txt"), Answer::not_found},
      {"dot dot raw", Request("GET", "/../consumables.txt"), Answer::not_found},
      {"dot dot encoded slash", Request("GET", "/..%2fconsumables.txt"), Answer::not_found},
      {"dot dot encoded", Request("GET", "/%2e%2e/consumables.txt"), Answer::not_found},
      {"double slash", Request("GET", "//consumables.txt"), Answer::not_found},
      {"below status", Request("GET", "/status.json/.."), Answer::not_found},
      {"status with slash", Request("GET", "/status.json/"), Answer::not_found},
      {"status capitals", Request("GET", "/STATUS.JSON"), Answer::not_found},
      {"status nul", Request("GET", "/status.json%00"), Answer::not_found},
      {"below script", Request("GET", "/panel.js/../consumables.txt"), Answer::not_found},
      {"absolute form", Request("GET", "http://127.0.0.1/consumables.txt"), Answer::not_found},
      {"head unknown path", Request("HEAD", "/nothing"), Answer::not_found},
      {"post unknown path", Request("POST", "/nothing"), Answer::not_found},

      // GET and HEAD only, on every known path.
      {"post page", Request("POST", "/"), Answer::not_allowed},
      {"post status", Request("POST", "/status.json"), Answer::not_allowed},
      {"put status", Request("PUT", "/status.json"), Answer::not_allowed},
      {"delete status", Request("DELETE", "/status.json"), Answer::not_allowed},
      {"delete script", Request("DELETE", "/panel.js"), Answer::not_allowed},
      {"options page", Request("OPTIONS", "/"), Answer::not_allowed},
      {"options style", Request("OPTIONS", "/panel.css"), Answer::not_allowed},
      {"patch status", Request("PATCH", "/status.json"), Answer::not_allowed},
      {"trace page", Request("TRACE", "/"), Answer::not_allowed},
      {"post with body",
       "POST /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
       "Content-Length: 16\r\nConnection: close\r\n\r\nconsumables.txt\n",
       Answer::not_allowed},

      // The limits: a request line and a header line of at most 8 KiB, at most 32 fields.
      {"long request line", Request("GET", "/" + std::string(9000, 'a')), Answer::refused},
      {"huge header line", Request("GET", "/", "X-Big: " + std::string(9000, 'a') + "\r\n"),
       Answer::refused},
      // Host and Connection are two of the fields.
      {"32 header fields", Request("GET", "/", Header_Lines(30)), Answer::ok},
      {"33 header fields", Request("GET", "/", Header_Lines(31)), Answer::refused},
      {"200 header fields", Request("GET", "/", Header_Lines(198)), Answer::refused},

      // On the loopback the page answers to the loopback's names only: a site whose name a
      // browser was made to resolve to 127.0.0.1 gets nothing.
      {"foreign host", Host_Request("evil.example.com"), Answer::forbidden},
      {"foreign host and port", Host_Request("evil.example.com:8631"), Answer::forbidden},
      {"host that ends like loopback", Host_Request("127.0.0.1.evil.example"), Answer::forbidden},
      {"localhost", Host_Request("localhost:8631"), Answer::ok},
      {"localhost in capitals", Host_Request("LOCALHOST"), Answer::ok},
      {"other loopback address", Host_Request("127.1.2.3:80"), Answer::ok},
      {"loopback ipv6", Host_Request("[::1]:8631"), Answer::ok},
      {"no host at all", "GET / HTTP/1.0\r\n\r\n", Answer::ok},

      // HTTP/1.1 names its host once; a target in absolute form names it there, and that name is
      // the one checked.
      {"no host in http 1.1", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", Answer::bad_request},
      {"two hosts", Request("GET", "/status.json", "Host: 127.0.0.1\r\n"), Answer::bad_request},
      {"two different hosts", Request("GET", "/status.json", "Host: evil.example.com\r\n"),
       Answer::bad_request},
      {"absolute form served", Request("GET", "http://127.0.0.1:8631/panel.css"), Answer::ok},
      {"absolute form in capitals", Request("GET", "HTTP://LOCALHOST/panel.js"), Answer::ok},
      {"absolute form without path", Request("GET", "http://127.0.0.1"), Answer::ok},
      {"absolute form foreign host", Request("GET", "http://evil.example.com/status.json"),
       Answer::forbidden},
      {"query is no part of the path", Request("GET", "/panel.css?poll=1"), Answer::ok},
      {"asterisk target", Request("OPTIONS", "*"), Answer::bad_request},
      {"not http", "\x16\x03\x01\x02\x01\x01\xfc\x03\x03\r\n\r\n", Answer::bad_request},
  };
}

class Panel_Raw : public Panel_Server, public ::testing::WithParamInterface<Raw_Case> {};

TEST_P(Panel_Raw, Answers) {
  const Raw_Case& c = GetParam();
  const std::string response = Raw_Exchange(port_, c.request);
  const int status = Status_Code(response);
  switch (c.answer) {
    case Answer::ok: EXPECT_EQ(status, 200) << Visible(response); break;
    case Answer::not_found: EXPECT_EQ(status, 404) << Visible(response); break;
    case Answer::not_allowed:
      EXPECT_EQ(status, 405) << Visible(response);
      EXPECT_EQ(Header_Of(response, "Allow"), "GET, HEAD");
      break;
    case Answer::refused:
      EXPECT_GE(status, 400) << Visible(response);
      EXPECT_LT(status, 500) << Visible(response);
      break;
    case Answer::forbidden: EXPECT_EQ(status, 403) << Visible(response); break;
    case Answer::bad_request: EXPECT_EQ(status, 400) << Visible(response); break;
  }
  Expect_Security_Headers(response, c.name);
  EXPECT_EQ(response.find("LEAKED"), std::string::npos) << Visible(response);
  EXPECT_EQ(response.find("2718"), std::string::npos) << Visible(response);

  // The server goes on answering after whatever it refused.
  const std::optional<Http_Answer> after = Http_Get(port_, "/status.json");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

INSTANTIATE_TEST_SUITE_P(Paths, Panel_Raw, ::testing::ValuesIn(Raw_Cases()), Case_Name());

// ---------------------------------------------------------------------------------------------
// The page, its script and its style come from the program itself, whole, with their types;
// HEAD gives the same head and no body.

struct Asset_Case {
  std::string name;
  std::string path;
  std::string source;  // the file in src/views/panel, or "" for /status.json
  std::string content_type;
};

void PrintTo(const Asset_Case& c, std::ostream* os) { *os << c.name; }

class Panel_Asset : public Panel_Server, public ::testing::WithParamInterface<Asset_Case> {};

TEST_P(Panel_Asset, GetAndHead) {
  const Asset_Case& c = GetParam();
  const std::string got = Raw_Exchange(port_, Request("GET", c.path));
  ASSERT_EQ(Status_Code(got), 200) << Visible(got);
  Expect_Security_Headers(got, "GET " + c.path);
  EXPECT_EQ(Header_Of(got, "Content-Type"), c.content_type);
  const std::string body = Body_Of(got);
  if (!c.source.empty()) {
    const std::string source = Source_Of(c.source);
    ASSERT_FALSE(source.empty()) << "cannot read the source of " << c.source;
    EXPECT_EQ(body, source) << "what is served is not the page's own " << c.source;
  } else {
    EXPECT_TRUE(nlohmann::json::accept(body)) << body;
  }

  const std::string head = Raw_Exchange(port_, Request("HEAD", c.path));
  ASSERT_EQ(Status_Code(head), 200) << Visible(head);
  Expect_Security_Headers(head, "HEAD " + c.path);
  EXPECT_EQ(Header_Of(head, "Content-Type"), c.content_type);
  EXPECT_EQ(Header_Of(head, "Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(Body_Of(head), "") << "HEAD sent a body";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Panel_Asset,
    ::testing::Values(Asset_Case{"page", "/", "index.html", "text/html; charset=utf-8"},
                      Asset_Case{"script", "/panel.js", "panel.js",
                                 "text/javascript; charset=utf-8"},
                      Asset_Case{"style", "/panel.css", "panel.css", "text/css; charset=utf-8"},
                      Asset_Case{"status", "/status.json", "", "application/json; charset=utf-8"}),
    Case_Name());

// ---------------------------------------------------------------------------------------------
// The page's text files go out compressed with gzip to a client whose Accept-Encoding takes it,
// and whole to any other; either way the answer says that it varies by that field.

std::string Gunzip(const std::string& compressed) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return "";
  std::string out;
  char piece[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(piece);
    stream.avail_out = sizeof piece;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(piece, sizeof piece - stream.avail_out);
  }
  inflateEnd(&stream);
  return result == Z_STREAM_END ? out : "";
}

struct Encoding_Case {
  std::string name;
  std::string accept_encoding;  // "" for none
  bool gzip;
};

void PrintTo(const Encoding_Case& c, std::ostream* os) { *os << c.name; }

class Panel_Encoding : public Panel_Server, public ::testing::WithParamInterface<Encoding_Case> {};

TEST_P(Panel_Encoding, GzipOnlyWhenTaken) {
  const Encoding_Case& c = GetParam();
  for (const auto& [path, source] : std::vector<std::pair<std::string, std::string>>{
           {"/", "index.html"}, {"/panel.js", "panel.js"}, {"/panel.css", "panel.css"}}) {
    SCOPED_TRACE(path);
    const std::string got = Raw_Exchange(
        port_,
        Request("GET", path,
                c.accept_encoding.empty() ? "" : "Accept-Encoding: " + c.accept_encoding + "\r\n"));
    ASSERT_EQ(Status_Code(got), 200) << Visible(got);
    EXPECT_EQ(Header_Of(got, "Vary"), "Accept-Encoding");
    const std::string body = Body_Of(got);
    if (c.gzip) {
      EXPECT_EQ(Header_Of(got, "Content-Encoding"), "gzip");
      EXPECT_LT(body.size(), Source_Of(source).size() / 2) << "hardly compressed";
      EXPECT_EQ(Gunzip(body), Source_Of(source));
    } else {
      EXPECT_EQ(Header_Of(got, "Content-Encoding"), std::nullopt);
      EXPECT_EQ(body, Source_Of(source));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Accept_Encoding, Panel_Encoding,
    ::testing::Values(Encoding_Case{"none", "", false}, Encoding_Case{"gzip", "gzip", true},
                      Encoding_Case{"browser", "gzip, deflate, br, zstd", true},
                      Encoding_Case{"capitals", "GZIP", true},
                      Encoding_Case{"x_gzip", "x-gzip", true},
                      Encoding_Case{"weighted", "br;q=1.0, gzip;q=0.5", true},
                      Encoding_Case{"refused", "gzip;q=0", false},
                      Encoding_Case{"refused_decimals", "gzip; q=0.000", false},
                      Encoding_Case{"any", "*", true}, Encoding_Case{"any_refused", "*;q=0", false},
                      Encoding_Case{"any_but_gzip", "gzip;q=0, *", false},
                      Encoding_Case{"identity", "identity", false},
                      Encoding_Case{"other", "deflate, br", false}),
    Case_Name());

// The printer's icon is the page's: /favicon.ico is its smallest, a PNG.
TEST_F(Panel_Server, FaviconIsThePrintersIcon) {
  const std::string got = Raw_Exchange(port_, Request("GET", "/favicon.ico"));
  ASSERT_EQ(Status_Code(got), 200) << Visible(got);
  Expect_Security_Headers(got, "GET /favicon.ico");
  EXPECT_EQ(Header_Of(got, "Content-Type"), "image/png");
  EXPECT_EQ(Body_Of(got), Source_Of("icons/printer-48.png"));
  EXPECT_EQ(Body_Of(got).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// A browser keeps its connection between polls: one connection serves them all. A client of
// HTTP/1.0 that asks nothing else has its connection closed after the answer.
TEST_F(Panel_Server, KeepsConnections) {
  Http_Client client("127.0.0.1", port_);
  for (int i = 0; i < 20; ++i) {
    const std::optional<Http_Answer> got = client.Get(i % 2 ? "/status.json" : "/panel.css");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
  }
  EXPECT_EQ(client.Connections(), 1);

  const std::string old = Raw_Exchange(port_, "GET /status.json HTTP/1.0\r\n\r\n");
  EXPECT_EQ(Status_Code(old), 200);
  EXPECT_TRUE(nlohmann::json::accept(Body_Of(old))) << "the connection was not closed after it";
}

// A client that pauses between requests on its kept connection, as ipptool waits five seconds
// before it asks again after server-error-busy, finds the connection still open.
TEST_F(Panel_Server, KeptConnectionOutlastsAClientsPause) {
  Http_Client client("127.0.0.1", port_);
  ASSERT_TRUE(client.Get("/status.json"));
  std::this_thread::sleep_for(std::chrono::milliseconds(5500));
  const std::optional<Http_Answer> again = client.Get("/status.json");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(client.Connections(), 1) << "the kept connection was closed during the pause";
}

// The page runs under its own policy: no script, style or handler written into the markup.
TEST_F(Panel_Server, PageHasNothingInline) {
  const std::optional<Http_Answer> page = Http_Get(port_, "/");
  ASSERT_TRUE(page);
  const std::string& html = page->body;
  EXPECT_TRUE(std::regex_search(html, std::regex(R"(<script src="/panel\.js"[^>]*></script>)")));
  // Every script element has a source and no content.
  const std::regex script(R"(<script([^>]*)>([^<]*)</script>)");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), script);
       it != std::sregex_iterator(); ++it) {
    EXPECT_NE((*it)[1].str().find("src="), std::string::npos) << it->str();
    EXPECT_EQ((*it)[2].str(), "") << it->str();
  }
  EXPECT_EQ(html.find("<style"), std::string::npos);
  EXPECT_FALSE(std::regex_search(html, std::regex(R"(<[^>]*\s(on[a-z]+|style)\s*=)")))
      << "an inline handler or style attribute";
  EXPECT_EQ(html.find("javascript:"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Where --panel listens and what it says about it.

struct Address_Case {
  std::string name;
  std::string option;
  std::string host;     // as the address line shows it
  std::string connect;  // where a client on this machine reaches it
  bool warns;           // the address is reachable from other machines
  bool needs_ipv6 = false;
  // The host the URIs name, when not `host`: listening on every address, this machine's name
  // (as its host name here, where no Avahi daemon publishes one).
  std::string uri_host = "";
};

void PrintTo(const Address_Case& c, std::ostream* os) { *os << c.name; }

class Panel_Address : public ::testing::TestWithParam<Address_Case> {};

bool Has_Ipv6_Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 at{};
  at.sin6_family = AF_INET6;
  at.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
  ::close(fd);
  return bound;
}

TEST_P(Panel_Address, ListensWhereAsked) {
  const Address_Case& c = GetParam();
  if (c.needs_ipv6 && !Has_Ipv6_Loopback()) GTEST_SKIP() << "this machine has no ::1";
  Scratch_Dir dir;
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", "kim");
  Write_File("waitqueue.txt", "");
  Program_Session session({.args = {c.option}, .dir = dir.path(), .time_limit_seconds = 60});
  const std::optional<std::uint16_t> port = Wait_For_Panel(session);
  ASSERT_TRUE(port) << session.Err();

  Http_Client client(c.connect, *port);
  const std::optional<Http_Answer> page = client.Get("/status.json");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);

  session.End_Input();
  const Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
  std::string expected = Panel_Line(*port, c.uri_host.empty() ? c.host : c.uri_host);
  if (c.warns) {
    expected +=
        "netprinter: warning: the status page is readable by anyone who can reach " + c.host + "\n";
  }
  EXPECT_EQ(run.err, expected);
  EXPECT_EQ(run.out, greeting + id_prompt);
}

INSTANTIATE_TEST_SUITE_P(
    Options, Panel_Address,
    ::testing::Values(
        Address_Case{"port only", "--panel=0", "127.0.0.1", "127.0.0.1", false},
        Address_Case{"loopback", "--panel=127.0.0.1:0", "127.0.0.1", "127.0.0.1", false},
        Address_Case{"other loopback", "--panel=127.0.0.2:0", "127.0.0.2", "127.0.0.2", false},
        Address_Case{"localhost", "--panel=localhost:0", "localhost", "localhost", false},
        Address_Case{"ipv6 loopback", "--panel=[::1]:0", "[::1]", "::1", false, true},
        Address_Case{"every address", "--panel=0.0.0.0:0", "0.0.0.0", "127.0.0.1", true, false,
                     Machine_Host_Name()}),
    Case_Name());

// A network namespace of the calling thread's own, with its loopback interface up, for the
// life of the object: a port taken there is free whatever the machine runs, and nothing the
// test binds is seen outside. The thread goes back to its first namespace at the end; programs
// started meanwhile are born in the new one and stay there. Only the superuser may make one.
class Own_Network {
 public:
  Own_Network() {
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0) {
      problem_ =
          std::string("cannot open this thread's network namespace: ") + std::strerror(errno);
      return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
      problem_ = std::string("cannot make a network namespace: ") + std::strerror(errno);
      return;
    }
    entered_ = true;
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strcpy(loopback.ifr_name, "lo");
    const bool up = probe >= 0 && ::ioctl(probe, SIOCGIFFLAGS, &loopback) == 0 &&
                    (loopback.ifr_flags |= IFF_UP, ::ioctl(probe, SIOCSIFFLAGS, &loopback) == 0);
    if (!up) problem_ = std::string("cannot bring the loopback up: ") + std::strerror(errno);
    if (probe >= 0) ::close(probe);
  }
  ~Own_Network() {
    if (entered_) {
      EXPECT_EQ(::setns(original_, CLONE_NEWNET), 0) << std::strerror(errno);
    }
    if (original_ >= 0) ::close(original_);
  }
  Own_Network(const Own_Network&) = delete;
  Own_Network& operator=(const Own_Network&) = delete;

  // Empty when the namespace is ready, else why not.
  const std::string& Problem() const { return problem_; }

 private:
  int original_ = -1;
  bool entered_ = false;
  std::string problem_;
};

// True when something listens on 127.0.0.1:`port`.
bool Accepts_On_Loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
  ::close(fd);
  return connected;
}

// --panel alone is port 8631 on the loopback address. The program runs in a network namespace
// of its own, so whatever else holds 8631 on this machine, the test runs and means the same.
TEST(Panel_Option, AloneListensOn8631) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give the test a network of its own";
  Own_Network network;
  ASSERT_EQ(network.Problem(), "");
  ASSERT_FALSE(Accepts_On_Loopback(8631)) << "the new namespace must start empty";

  Scratch_Dir dir;
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", "kim");
  Write_File("waitqueue.txt", "");
  Program_Session session({.args = {"--panel"}, .dir = dir.path(), .time_limit_seconds = 60});
  const std::optional<std::uint16_t> port = Wait_For_Panel(session);
  const bool accepts = Accepts_On_Loopback(8631);
  session.End_Input();
  const Program_Run run = session.Wait();
  ASSERT_TRUE(port) << run.err;
  EXPECT_EQ(*port, 8631);
  EXPECT_TRUE(accepts) << "nothing listens on 127.0.0.1:8631";
  EXPECT_EQ(run.err, Panel_Line(8631));
  EXPECT_EQ(run.status, 0);
}

// An address that is not this machine's is no page and no console: a message and status 1.
TEST(Panel_Option, AddressNotOfThisMachineEnds) {
  Scratch_Dir dir;
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", "kim");
  Write_File("waitqueue.txt", "");
  // 192.0.2.0/24 is kept for documentation and is no machine's address.
  const Program_Run run =
      Run_Program({.args = {"--panel=192.0.2.1:0"}, .dir = dir.path(), .time_limit_seconds = 60});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("netprinter: cannot serve the status page on 192.0.2.1:0"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Count_Of(run.err, "\n"), 1u) << run.err;
}

// ---------------------------------------------------------------------------------------------
// /status.json is --status --json of the same folder, plus the worker slots, the events and the
// page's own keys.

TEST(Panel_Status, IsStatusJsonPlusWorkersAndEvents) {
  Scratch_Dir dir;
  // A user that is not UTF-8, an old name in the queue, and a job of ten pages (nine seconds
  // at least) that prints while both views are read.
  const std::string text = Repeat("abcdefghi\n", 90);
  Write_File("consumables.txt", "2000 90");
  Write_File("registereduser.txt",
             "kim\nb\xFF"
             "d\nlee");
  Write_File("waitqueue.txt", "old.txt");
  Write_File("long.txt", text);
  Program_Session session({.args = {"--panel=0"}, .dir = dir.path(), .time_limit_seconds = 60});
  const std::optional<std::uint16_t> port = Wait_For_Panel(session);
  ASSERT_TRUE(port) << session.Err();
  session.Type("kim long.txt\nnobody long.txt\n");
  ASSERT_TRUE(session.Read_Until(
      [](const std::string& out) { return out.find("Not registered User") != std::string::npos; },
      std::chrono::seconds(20)));

  // The slot shows the job from its start; its size comes once the worker has opened the text.
  // The refusal's event is noted just after its message is written.
  Http_Client client("127.0.0.1", *port);
  nlohmann::json live;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    const std::optional<Http_Answer> page = client.Get("/status.json");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    live = nlohmann::json::parse(page->body);
  } while ((live["workers"][0]["bytes"] == 0 || live["events"].size() < 2) &&
           std::chrono::steady_clock::now() < give_up);
  const Program_Run status =
      Run_Program({.args = {"--status", "--json"}, .dir = dir.path(), .time_limit_seconds = 60});
  ASSERT_EQ(status.status, 0) << status.err;
  nlohmann::json files = nlohmann::json::parse(status.out);

  ASSERT_TRUE(live.is_object());
  nlohmann::json workers = live["workers"];
  nlohmann::json events = live["events"];
  live.erase("workers");
  live.erase("events");
  // The page's own keys: the lists' counts (its lists are cut to 500 names), the printer and its
  // jobs.
  EXPECT_EQ(live["users_count"], 3);
  EXPECT_EQ(live["queue_count"], 2);
  // The jobs of both: the old name, which no job claims, and job 1; the page knows the slot
  // that prints it and its page count as the slot has it, which may be ahead of the table's.
  nlohmann::json live_jobs = live["jobs"];
  nlohmann::json file_jobs = files["jobs"];
  ASSERT_EQ(live_jobs.size(), 2u) << live_jobs.dump();
  ASSERT_EQ(file_jobs.size(), 2u) << file_jobs.dump();
  EXPECT_EQ(live_jobs[0], nlohmann::json::parse(R"({"number":null,"file":"old.txt","position":1,
                                                     "state":"lost","reason":"unclaimed"})"));
  EXPECT_EQ(file_jobs[0], live_jobs[0]);
  EXPECT_EQ(live_jobs[1]["slot"], 0);
  EXPECT_GE(live_jobs[1]["pages_done"], file_jobs[1]["pages_done"]);
  for (nlohmann::json* job : {&live_jobs[1], &file_jobs[1]}) {
    EXPECT_TRUE(Is_Local_Iso8601((*job)["admitted"].get<std::string>())) << job->dump();
    job->erase("admitted");
    job->erase("pages_done");
  }
  live_jobs[1].erase("slot");
  EXPECT_EQ(live_jobs[1], nlohmann::json::parse(R"({"number":1,"file":"long.txt","position":2,
                                                     "state":"printing","user":"kim",
                                                     "pages":10,"via":"console","ink":810,
                                                     "charged":true})"));
  EXPECT_FALSE(file_jobs[1].contains("ink")) << "--status --json as it was";
  // The page's own: the charge.
  live_jobs[1].erase("ink");
  live_jobs[1].erase("charged");
  EXPECT_EQ(file_jobs[1], live_jobs[1]);
  files.erase("jobs");
  // The page's count of the jobs that ended, of which both show the last.
  EXPECT_EQ(live["finished_count"], 0);
  for (const char* key : {"users_count", "queue_count", "printer", "jobs", "finished_count"}) {
    live.erase(key);
  }
  EXPECT_EQ(live, files);
  // The charge is in the stock, both names in the queue, the user's byte shown as U+FFFD.
  EXPECT_EQ(files["stock"]["ink"], 2000 - 810);
  EXPECT_EQ(files["users"][1],
            "b\xEF\xBF\xBD"
            "d");
  EXPECT_EQ(files["queue"], nlohmann::json::parse(R"(["old.txt","long.txt"])"));

  // Slot 0 prints the job; slot 1 has never held one.
  ASSERT_TRUE(workers.is_array());
  ASSERT_EQ(workers.size(), 2u);
  const nlohmann::json& slot = workers[0];
  EXPECT_EQ(slot["slot"], 0);
  EXPECT_EQ(slot["busy"], true);
  EXPECT_EQ(slot["stopped"], false);
  EXPECT_EQ(slot["file"], "long.txt");
  EXPECT_EQ(slot["user"], "kim");
  EXPECT_EQ(slot["pages"], 10);
  EXPECT_EQ(slot["bytes"], text.size());
  EXPECT_GE(slot["pages_done"].get<int>(), 0);
  EXPECT_LT(slot["pages_done"].get<int>(), 10);
  EXPECT_LE(slot["bytes_done"].get<long>(), static_cast<long>(text.size()));
  EXPECT_EQ(workers[1], nlohmann::json::parse(R"({"slot":1,"busy":false})"));

  // Newest first, as the job log writes them.
  ASSERT_TRUE(events.is_array());
  ASSERT_EQ(events.size(), 2u) << events.dump();
  for (nlohmann::json& event : events) {
    EXPECT_TRUE(Is_Local_Iso8601(event["time"].get<std::string>())) << event.dump();
    event.erase("time");
  }
  EXPECT_EQ(events[0], nlohmann::json::parse(
                           R"({"event":"refused","id":"nobody","file":"long.txt",
                               "reason":"unregistered"})"));
  EXPECT_EQ(events[1], nlohmann::json::parse(
                           R"({"event":"admitted","id":"kim","file":"long.txt","ink":810,
                               "pages":10,"charged":true,"job":1})"));

  // The stop ends the job at once, so the program need not wait for its pages.
  session.Type("stop\n");
  session.End_Input();
  const Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, Panel_Line(*port));
}

}  // namespace

namespace {

// Every job that prints is in a slot: four jobs of 2, 2, 9 and 2 pages sent back to back, and at
// every read of /status.json until all have ended, each printing job names a busy slot that
// prints its file, and the printer is "printing" while one does.
TEST(Panel_Status, EveryPrintingJobIsInASlot) {
  Scratch_Dir dir;
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", "kim\nlee");
  Write_File("waitqueue.txt", "");
  const int pages[] = {2, 2, 9, 2};
  std::string typed;
  for (int i = 0; i < 4; ++i) {
    const std::string file = "job" + std::to_string(i + 1) + ".txt";
    Write_File(file, Repeat("abcdefghi\n", 9 * pages[i]));
    typed += (i % 2 == 0 ? "kim " : "lee ") + file + "\n";
  }
  Program_Session session({.args = {"--panel=0"}, .dir = dir.path(), .time_limit_seconds = 120});
  const std::optional<std::uint16_t> port = Wait_For_Panel(session);
  ASSERT_TRUE(port) << session.Err();
  session.Type(typed);
  Http_Client client("127.0.0.1", *port);
  std::set<std::int64_t> seen_printing;
  int reads = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the four jobs did not end";
    const std::optional<Http_Answer> got = client.Get("/status.json");
    ASSERT_TRUE(got && got->status == 200);
    const nlohmann::json status = nlohmann::json::parse(got->body);
    ++reads;
    bool printing = false;
    for (const nlohmann::json& job : status["jobs"]) {
      if (job["state"] != "printing") continue;
      printing = true;
      seen_printing.insert(job["number"].get<std::int64_t>());
      ASSERT_TRUE(job.contains("slot")) << "a printing job in no slot: " << status.dump();
      const nlohmann::json& worker = status["workers"][job["slot"].get<int>()];
      EXPECT_EQ(worker["busy"], true) << status.dump();
      EXPECT_EQ(worker["file"], job["file"]) << status.dump();
    }
    if (printing) {
      EXPECT_EQ(status["printer"]["state"], "printing") << status.dump();
    }
    if (status["finished_count"] == 4) break;
    session.Read_For(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(seen_printing, (std::set<std::int64_t>{1, 2, 3, 4})) << reads << " reads";

  session.End_Input();
  const Program_Run run = session.Wait();
  EXPECT_EQ(run.status, 0);
}

// What the page keeps of a data file between polls is read again once the file changes: a new
// file in its place, one that grew, and one rewritten in place at the same size.
TEST(Panel_Status, ReadsAFileAgainOnceItChanges) {
  Scratch_Dir dir;
  Write_File("consumables.txt", "3000 100");
  Write_File("registereduser.txt", "kim\nlee");
  Write_File("waitqueue.txt", "");
  // Files left alone for a while, as the page keeps them.
  const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(5);
  for (const char* file : {"consumables.txt", "registereduser.txt", "waitqueue.txt"}) {
    std::filesystem::last_write_time(file, past);
  }
  Program_Session session({.args = {"--panel=0"}, .dir = dir.path(), .time_limit_seconds = 60});
  const std::optional<std::uint16_t> port = Wait_For_Panel(session);
  ASSERT_TRUE(port) << session.Err();
  Http_Client client("127.0.0.1", *port);
  const auto users = [&client] {
    const std::optional<Http_Answer> got = client.Get("/status.json");
    if (!got || got->status != 200) return nlohmann::json();
    return nlohmann::json::parse(got->body)["users"];
  };
  EXPECT_EQ(users(), nlohmann::json::parse(R"(["kim", "lee"])"));
  EXPECT_EQ(users(), nlohmann::json::parse(R"(["kim", "lee"])"));

  // Rewritten in place, the same size: its modification time tells.
  Write_File("registereduser.txt", "kim\nsam");
  EXPECT_EQ(users(), nlohmann::json::parse(R"(["kim", "sam"])"));
  std::filesystem::last_write_time("registereduser.txt", past);
  EXPECT_EQ(users(), nlohmann::json::parse(R"(["kim", "sam"])"));
  // Another file renamed over it, with the old time.
  Write_File("new.txt", "ann\nbob");
  std::filesystem::last_write_time("new.txt", past);
  std::filesystem::rename("new.txt", "registereduser.txt");
  EXPECT_EQ(users(), nlohmann::json::parse(R"(["ann", "bob"])"));
  // Grown, with the old time again.
  Write_File("registereduser.txt", "ann\nbob\ncid");
  std::filesystem::last_write_time("registereduser.txt", past);
  EXPECT_EQ(users(), nlohmann::json::parse(R"(["ann", "bob", "cid"])"));
  // Gone: the page says it cannot read it.
  std::filesystem::remove("registereduser.txt");
  EXPECT_EQ(users(), nullptr);

  session.End_Input();
  EXPECT_EQ(session.Wait().status, 0);
}

}  // namespace
