// IPP messages as bytes: libcups reads a request from the body of a POST and writes a response
// into the body of the answer. Nothing of the encoding is done here by hand. And what every
// operation reads from a request and answers with: a response, or a failure that refuses it.
#pragma once

#include <cups/ipp.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ipp {

struct Free_Message {
  void operator()(ipp_t* message) const { ippDelete(message); }
};
using Message = std::unique_ptr<ipp_t, Free_Message>;

// The attributes of one request may take this many bytes at most; the document follows them.
// It bounds what one request can make libcups allocate.
inline constexpr std::size_t max_attribute_bytes = 64 * 1024;

enum class Read_Outcome {
  whole,      // the attributes up to their end tag; the document starts at `document_start`
  too_large,  // the attributes run past max_attribute_bytes
  malformed,  // cut short, a wrong length, no end tag, or anything else libcups refuses
};

struct Read_Message_Result {
  Read_Outcome outcome = Read_Outcome::malformed;
  Message message;        // what was read; of a message that is not whole, its head when it had one
  bool has_head = false;  // the version, operation and request id were read
  std::size_t document_start = 0;
};

// Reads one request's attributes from `bytes`.
Read_Message_Result Read_Message(std::string_view bytes);

// The bytes of `message` (built, or read before), as libcups writes them; "" when it cannot.
std::string Message_Bytes(ipp_t* message);
std::string Bytes(const Message& message);

// A message's bytes begin with its head: the version, the operation or status, and the request
// id, in this many bytes; its attributes follow.
inline constexpr std::size_t message_head_bytes = 8;
// The head of a message with that version, operation or status, and request id, as libcups
// writes it.
std::string Message_Head(int major, int minor, int operation_or_status, int request_id);

// Why a request is refused: its status, and the status-message told with it.
struct Failure {
  ipp_status_t status = IPP_STATUS_OK;
  std::string message;
};

// A response to `request` with `status` and, when given, a status-message.
Message Response(ipp_t* request, ipp_status_t status, const std::string& message = "");
// The bytes of the response that refuses `request` with `failure`.
std::string Bytes(ipp_t* request, const Failure& failure);

// An operation attribute's first text value of one of the string tags, or nothing.
std::optional<std::string> Text_Of(ipp_t* request, const char* name, ipp_tag_t tag);
// requesting-user-name: the ID that asks, or "".
std::string Requesting_User(ipp_t* request);
// Copies the request's `attribute` into the unsupported group of `response`.
void Copy_Unsupported(ipp_t* response, ipp_attribute_t* attribute);

}  // namespace ipp
