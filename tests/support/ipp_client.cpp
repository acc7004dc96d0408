/*
 * Builds IPP requests, encodes them and decodes the answers, with libcups' read and write
 * callbacks working on strings in memory instead of a socket. A request goes from Ipp_Request
 * through Ipp_Body into the body of a POST, and Post_Ipp hands what came back to Read_Ipp_Reply. A
 * reply holds a message only when its body decoded fully, so the accessors test for that before
 * they look up an attribute.
 */
#include "support/ipp_client.h"

#include <cstring>

namespace testing_support {
namespace {

struct Source {
  const std::string& bytes;
  std::size_t at = 0;
};

// Copies at most what is left and moves `at` on, so `at` never passes the size and the subtraction
// can't wrap. With 10 bytes, `at` 8 and 4 wanted, it gives 2, then 0.
ssize_t Read_From(void* context, ipp_uchar_t* buffer, size_t wanted) {
  Source& source = *static_cast<Source*>(context);
  const std::size_t n = std::min(wanted, source.bytes.size() - source.at);
  std::memcpy(buffer, source.bytes.data() + source.at, n);
  source.at += n;
  return static_cast<ssize_t>(n);
}

ssize_t Write_To(void* context, ipp_uchar_t* buffer, size_t bytes) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(buffer), bytes);
  return static_cast<ssize_t>(bytes);
}

}  // namespace

Ipp_Message Ipp_Request(ipp_op_t operation, const std::string& printer_uri,
                        const std::string& user) {
  Ipp_Message request(ippNew());
  ippSetVersion(request.get(), 2, 0);
  ippSetOperation(request.get(), operation);
  ippSetRequestId(request.get(), 1);
  // IPP wants the charset first and the natural language second, so these two stay ahead of the
  // other attributes.
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
               "utf-8");
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language",
               nullptr, "en");
  if (!printer_uri.empty()) {
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printer_uri.c_str());
  }
  if (!user.empty()) {
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 user.c_str());
  }
  return request;
}

std::string Ipp_Body(ipp_t* request, std::string_view document) {
  std::string bytes;
  // Writing resumes from the message's state, so going back to idle lets a request that was
  // already encoded be encoded whole again.
  ippSetState(request, IPP_STATE_IDLE);
  ippWriteIO(&bytes, Write_To, 1, nullptr, request);
  bytes.append(document);
  return bytes;
}

int Ipp_Reply::Status() const { return response ? ippGetStatusCode(response.get()) : -1; }

std::optional<int> Ipp_Reply::Integer(const char* name) const {
  if (!response) return std::nullopt;
  // IPP_TAG_ZERO matches a value of any type, so the lookup goes by name alone.
  ipp_attribute_t* found = ippFindAttribute(response.get(), name, IPP_TAG_ZERO);
  if (!found) return std::nullopt;
  return ippGetInteger(found, 0);
}

std::optional<std::string> Ipp_Reply::String(const char* name) const {
  if (!response) return std::nullopt;
  ipp_attribute_t* found = ippFindAttribute(response.get(), name, IPP_TAG_ZERO);
  if (!found) return std::nullopt;
  const char* value = ippGetString(found, 0, nullptr);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

Ipp_Reply Read_Ipp_Reply(int http_status, const std::string& body) {
  Ipp_Reply reply;
  reply.http_status = http_status;
  Ipp_Message response(ippNew());
  Source source{body};
  // The data state means the end of the attributes was reached; a body that is cut short or not
  // IPP leaves `response` null, and Status() then gives -1.
  if (ippReadIO(&source, Read_From, 1, nullptr, response.get()) == IPP_STATE_DATA) {
    reply.response = std::move(response);
  }
  return reply;
}

std::optional<Ipp_Reply> Post_Ipp(Http_Client& client, ipp_t* request, std::string_view document) {
  const std::optional<Http_Answer> answer =
      client.Post("/ipp/print", "application/ipp", Ipp_Body(request, document));
  if (!answer) return std::nullopt;
  return Read_Ipp_Reply(answer->status, answer->body);
}

}  // namespace testing_support
