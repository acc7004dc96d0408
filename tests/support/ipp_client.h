// IPP requests as a client makes them, with libcups: built, encoded, sent in the body of a POST
// and their responses decoded, for the tests and benchmarks that talk to the printer.
#pragma once

#include <cups/ipp.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/panel_client.h"

namespace testing_support {

struct Free_Ipp {
  void operator()(ipp_t* message) const { ippDelete(message); }
};
using Ipp_Message = std::unique_ptr<ipp_t, Free_Ipp>;

// A request for `operation`, IPP 2.0, request id 1, with the two attributes every request begins
// with, then printer-uri and requesting-user-name (each when not "").
Ipp_Message Ipp_Request(ipp_op_t operation, const std::string& printer_uri,
                        const std::string& user);

// The request's bytes, as libcups writes them, followed by `document`.
std::string Ipp_Body(ipp_t* request, std::string_view document = "");

// What came back: the HTTP status and, when the body was an IPP message, the response.
struct Ipp_Reply {
  int http_status = 0;
  Ipp_Message response;

  // The response's status code, or -1 when there is none.
  int Status() const;
  // The value of the response's attribute `name` (the first), or nothing.
  std::optional<int> Integer(const char* name) const;
  std::optional<std::string> String(const char* name) const;
};

// Decodes an answer's body.
Ipp_Reply Read_Ipp_Reply(int http_status, const std::string& body);

// POSTs `request` (and `document`) to /ipp/print as application/ipp.
std::optional<Ipp_Reply> Post_Ipp(Http_Client& client, ipp_t* request,
                                  std::string_view document = "");

}  // namespace testing_support
