// The status page of a running console, for the tests and benchmarks that talk to it: where it
// listens (read from the address line the program writes on its standard error stream), and a
// raw exchange of bytes for the requests that an HTTP client would refuse to send or would tidy
// up first. Ordinary requests go through a small client made with Boost.Beast; the browser
// tests put a relay made with it between the browser and the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/process.h"

namespace testing_support {

// The lines the program writes on its standard error stream when its status page and printer
// listen at `host`:`port` ("[::1]" for an IPv6 address).
std::string Panel_Line(std::uint16_t port, const std::string& host = "127.0.0.1");

// This machine's host name, and the printer's name when none is given ("netprinter on " and the
// host name without its domain).
std::string Machine_Host_Name();
std::string Default_Printer_Name();

// Reads the session's output until its standard error stream holds the status page's address
// line and the printer's; the port of that address, or nothing when the line has not come within
// `patience`.
std::optional<std::uint16_t> Wait_For_Panel(
    Program_Session& session, std::chrono::milliseconds patience = std::chrono::seconds(20));

// A blocking TCP connection to 127.0.0.1:`port`, its receive buffer set first to
// `receive_buffer` bytes when that is not 0, made from the loopback address `from` when one is
// given (any of 127.0.0.0/8: another peer, as the server sees it); -1 when it cannot be made.
int Connect_To_Loopback(std::uint16_t port, int receive_buffer = 0, const char* from = nullptr);

// Connects to 127.0.0.1:`port`, sends `request` exactly as it is and reads until the server
// closes the connection or `patience` has run out; what the server sent, or "" when the
// connection could not be made.
std::string Raw_Exchange(std::uint16_t port, std::string_view request,
                         std::chrono::milliseconds patience = std::chrono::seconds(5));

// The status code of a raw response ("HTTP/1.1 404 Not Found" gives 404), or -1 when it does not
// begin with a status line.
int Status_Code(const std::string& response);

// The value of the header `name` (any case) in a raw response's head, or nothing.
std::optional<std::string> Header_Of(const std::string& response, std::string_view name);

// What follows the head of a raw response (the blank line after its headers).
std::string Body_Of(const std::string& response);

// One HTTP answer as a client received it.
struct Http_Answer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they came
  std::string body;

  // The value of the header `name` (any case), or nothing.
  std::optional<std::string> Header(std::string_view name) const;
};

// A client connection to `host`:`port` (a name is looked up, every address tried) that keeps its
// connection from one request to the next, as a browser does, and connects anew when the server
// has closed it. Each exchange gives up after `patience`.
class Http_Client {
 public:
  Http_Client(std::string host, std::uint16_t port,
              std::chrono::milliseconds patience = std::chrono::seconds(10));
  ~Http_Client();
  Http_Client(const Http_Client&) = delete;
  Http_Client& operator=(const Http_Client&) = delete;

  // GET `path`; nothing when no connection could be made or no whole answer came.
  std::optional<Http_Answer> Get(const std::string& path);
  // POST `body` of `content_type` to `path`, likewise.
  std::optional<Http_Answer> Post(const std::string& path, const std::string& content_type,
                                  const std::string& body);
  // How many connections it has made so far.
  int Connections() const { return connections_; }

 private:
  std::optional<Http_Answer> Exchange(const std::string& method, const std::string& path,
                                      const std::string& content_type, const std::string& body);
  struct State;
  std::string host_;
  std::uint16_t port_;
  std::chrono::milliseconds patience_;
  std::unique_ptr<State> state_;
  int connections_ = 0;
};

// GET `path` from 127.0.0.1:`port` on a connection of its own.
std::optional<Http_Answer> Http_Get(std::uint16_t port, const std::string& path);

// What a relay does beyond handing requests on (see Http_Relay); by default nothing.
struct Http_Relay_Options {
  // A script of the test's own, served at /probe.js and added to the page at / (before the
  // page's own script), so that the page's policy lets it run: it looks at the page as a person
  // would and writes what it found into the document. "" for none.
  std::string probe;
  // Runs before the answer to the n-th GET of /status.json goes back, with that answer's body
  // ("" when the program did not answer), while the page waits for it.
  std::function<void(int, const std::string&)> step;
  // Changes the body of every good answer (200) to /status.json before the page sees it.
  std::function<std::string(const std::string&)> rewrite;
  // A page of the test's own at /frame (one that shows the status page in a frame); the
  // program's answers then lose the header that forbids framing them. "" for none.
  std::string frame;
  // Runs before /hold is answered (204): a probe that asks for it holds the page's load, and so
  // a browser's dump of it, until it returns.
  std::function<void()> hold;
};

// A relay between a browser and the program's status page: it listens on a free loopback port,
// asks the program every GET it gets (each on a connection of its own, giving up after five
// seconds: 502) and gives the answer back with its headers, counting what it relays. Each
// browser connection has a thread of its own, so a request that blocks (a step, /hold, a program
// that answers nothing) holds up no other; it keeps at most 32 at once and closes any beyond.
// Stopping it closes every connection and waits for their threads.
class Http_Relay {
 public:
  explicit Http_Relay(std::uint16_t program_port, Http_Relay_Options options = {});
  ~Http_Relay();  // stops it
  Http_Relay(const Http_Relay&) = delete;
  Http_Relay& operator=(const Http_Relay&) = delete;

  // Whether it listens (it does unless no loopback port could be had).
  bool ok() const { return Port() != 0; }
  std::uint16_t Port() const;
  // http://127.0.0.1:PORT/
  std::string Url() const;
  // How many GETs of `path` (the query left out) it has relayed to the program.
  int Asked(const std::string& path) const;
  // The body of the last /status.json that the program answered with 200, or "".
  std::string Last_Status() const;
  // Every /status.json body the program answered with 200, oldest first.
  std::vector<std::string> Statuses() const;
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testing_support
