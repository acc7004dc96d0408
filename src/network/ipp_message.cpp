/*
 * Carries IPP messages between byte strings and libcups, through one callback that feeds its
 * reader and one that collects what it writes. Reading is bounded, and reports where the
 * attributes end so that the caller can find the document behind them. The rest builds on these
 * two: responses and bare heads are made as libcups messages and then written out, and small
 * helpers take text from a request or copy a refused attribute into its response.
 */
#include "network/ipp_message.h"

#include <algorithm>
#include <cstring>

namespace ipp {
namespace {

// The bytes libcups reads from, and how far it has come.
struct Source {
  std::string_view bytes;
  std::size_t at = 0;
  // Set when the bound stopped the read, which libcups itself reports like any other error; it
  // tells `too_large` from `malformed`.
  bool past_limit = false;
};

// In a body of 70000 bytes, a read of 8 at 65530 would reach 65538, past 65536, and fails. A body
// within the bound gets what is left, 4 bytes for a read of 8 at 96 of 100, and then 0.
ssize_t Read_Callback(void* context, ipp_uchar_t* buffer, size_t wanted) {
  Source& source = *static_cast<Source*>(context);
  // A read that would pass the bound fails whole: libcups takes a short read as the end.
  if (source.at + wanted > max_attribute_bytes && source.bytes.size() > max_attribute_bytes) {
    source.past_limit = true;
    return -1;
  }
  const std::size_t n = std::min(wanted, source.bytes.size() - source.at);
  std::memcpy(buffer, source.bytes.data() + source.at, n);
  source.at += n;
  return static_cast<ssize_t>(n);
}

ssize_t Write_Callback(void* context, ipp_uchar_t* buffer, size_t bytes) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(buffer), bytes);
  return static_cast<ssize_t>(bytes);
}

}  // namespace

Read_Message_Result Read_Message(std::string_view bytes) {
  Read_Message_Result result;
  result.message.reset(ippNew());
  if (!result.message) return result;
  Source source{bytes};
  const ipp_state_t state = ippReadIO(&source, Read_Callback, 1, nullptr, result.message.get());
  // The head is the first eight bytes: version, operation and request id.
  result.has_head = source.at >= 8;
  // This state means that the end tag was read, so `at` stands on the document's first byte.
  if (state == IPP_STATE_DATA) {
    result.outcome = Read_Outcome::whole;
    result.document_start = source.at;
  } else {
    result.outcome = source.past_limit ? Read_Outcome::too_large : Read_Outcome::malformed;
  }
  return result;
}

std::string Message_Bytes(ipp_t* message) {
  std::string bytes;
  // From its start, whether the message was built, read or written before.
  ippSetState(message, IPP_STATE_IDLE);
  // A write that stops early gives "", not the part already collected.
  if (ippWriteIO(&bytes, Write_Callback, 1, nullptr, message) != IPP_STATE_DATA) return {};
  return bytes;
}

std::string Bytes(const Message& message) { return Message_Bytes(message.get()); }

std::string Message_Head(int major, int minor, int operation_or_status, int request_id) {
  Message head(ippNew());
  ippSetVersion(head.get(), major, minor);
  // The operation and the status share one field of the head, so this setter serves for both.
  ippSetStatusCode(head.get(), static_cast<ipp_status_t>(operation_or_status));
  ippSetRequestId(head.get(), request_id);
  // A message with no attributes: its head, then the end of its attributes.
  std::string bytes = Message_Bytes(head.get());
  // Checked first because resize would pad a shorter string with zero bytes and pass it off as a
  // head.
  if (bytes.size() < message_head_bytes) return {};
  bytes.resize(message_head_bytes);
  return bytes;
}

Message Response(ipp_t* request, ipp_status_t status, const std::string& message) {
  Message response(ippNewResponse(request));
  ippSetStatusCode(response.get(), status);
  if (!message.empty()) {
    ippAddString(response.get(), IPP_TAG_OPERATION, IPP_TAG_TEXT, "status-message", nullptr,
                 message.c_str());
  }
  return response;
}

std::string Bytes(ipp_t* request, const Failure& failure) {
  return Bytes(Response(request, failure.status, failure.message));
}

// The lookup takes an attribute of whatever type, so group, tag and count are checked afterwards.
// A name or text that carries a language counts as its plain form; several values give nothing.
std::optional<std::string> Text_Of(ipp_t* request, const char* name, ipp_tag_t tag) {
  ipp_attribute_t* attribute = ippFindAttribute(request, name, IPP_TAG_ZERO);
  if (!attribute || ippGetGroupTag(attribute) != IPP_TAG_OPERATION) return std::nullopt;
  const ipp_tag_t value_tag = ippGetValueTag(attribute);
  const bool matches = value_tag == tag || (tag == IPP_TAG_NAME && value_tag == IPP_TAG_NAMELANG) ||
                       (tag == IPP_TAG_TEXT && value_tag == IPP_TAG_TEXTLANG);
  if (!matches || ippGetCount(attribute) != 1) return std::nullopt;
  const char* value = ippGetString(attribute, 0, nullptr);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string Requesting_User(ipp_t* request) {
  return Text_Of(request, "requesting-user-name", IPP_TAG_NAME).value_or("");
}

void Copy_Unsupported(ipp_t* response, ipp_attribute_t* attribute) {
  ippCopyAttribute(response, attribute, 0);
  // The copy keeps the group it had in the request, so it is found again by name and moved.
  ipp_attribute_t* copied = ippFindAttribute(response, ippGetName(attribute), IPP_TAG_ZERO);
  if (copied) ippSetGroupTag(response, &copied, IPP_TAG_UNSUPPORTED_GROUP);
}

}  // namespace ipp
