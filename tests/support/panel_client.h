// The status page of a running console, for the tests and benchmarks that talk to it: where it
// listens (read from the address line the program writes on its standard error stream), and a
// raw exchange of bytes for the requests that an HTTP client would refuse to send or would tidy
// up first. Ordinary requests go through a small client and relay made with Boost.Beast.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/process.h"

namespace testing_support {

// The line the program writes on its standard error stream when its status page listens at
// `host`:`port` ("[::1]" for an IPv6 address).
std::string Panel_Line(std::uint16_t port, const std::string& host = "127.0.0.1");

// Reads the session's output until its standard error stream holds the status page's address
// line; the port of that address, or nothing when the line has not come within `patience`.
std::optional<std::uint16_t> Wait_For_Panel(
    Program_Session& session, std::chrono::milliseconds patience = std::chrono::seconds(20));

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
  // How many connections it has made so far.
  int Connections() const { return connections_; }

 private:
  struct State;
  std::string host_;
  std::uint16_t port_;
  std::chrono::milliseconds patience_;
  std::unique_ptr<State> state_;
  int connections_ = 0;
};

// GET `path` from 127.0.0.1:`port` on a connection of its own.
std::optional<Http_Answer> Http_Get(std::uint16_t port, const std::string& path);

// A relay between a browser and the program's status page, counting what it is asked: it
// listens on a free loopback port and asks the program every GET it gets, one request a
// connection, and gives the answer back with its headers. Each of its connections has a thread.
class Http_Relay {
 public:
  explicit Http_Relay(std::uint16_t program_port);
  ~Http_Relay();  // stops it
  Http_Relay(const Http_Relay&) = delete;
  Http_Relay& operator=(const Http_Relay&) = delete;

  std::uint16_t Port() const;
  // How many GETs of `path` it has relayed.
  int Asked(const std::string& path) const;
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testing_support
