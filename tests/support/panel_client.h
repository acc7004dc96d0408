// The status page of a running console, for the tests and benchmarks that talk to it: where it
// listens (read from the address line the program writes on its standard error stream), and a
// raw exchange of bytes for the requests that an HTTP client would refuse to send or would tidy
// up first. Ordinary requests go through cpp-httplib's client.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace testing_support
