// Reading a request's attributes with libcups: where the document starts, and the bound on what
// one request's attributes may take.
#include "network/ipp_message.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ipp_client.h"

using namespace testing_support;

namespace {

// Builds IPP messages with libcups, turns them into bytes and checks what ipp::Read_Message makes
// of them: whole, too large or malformed, and where the document begins. The requests come from
// Ipp_Request and Ipp_Body; the last test goes the other way, writing a response with
// ipp::Message_Bytes and parsing it back. The tests share no state, so their order is free.
TEST(Ipp_Message, TheDocumentStartsRightAfterTheEndTag) {
  Ipp_Message request = Ipp_Request(IPP_OP_PRINT_JOB, "ipp://127.0.0.1:631/ipp/print", "kim");
  const std::string attributes = Ipp_Body(request.get());
  for (const std::string& document :
       {std::string(), std::string("a"), std::string("hello\nworld\n"), std::string(70000, 'x')}) {
    const ipp::Read_Message_Result read = ipp::Read_Message(attributes + document);
    ASSERT_EQ(read.outcome, ipp::Read_Outcome::whole);
    EXPECT_EQ(read.document_start, attributes.size());
  }
}

// Wherever the bound falls in an attribute (names of each length move it), the message is too
// large, never merely cut short.
TEST(Ipp_Message, AttributesPastTheBoundAreTooLarge) {
  // One more padding byte lengthens every added name by one, which shifts where the bound cuts an
  // attribute.
  for (int padding = 0; padding < 12; ++padding) {
    Ipp_Message request = Ipp_Request(IPP_OP_GET_PRINTER_ATTRIBUTES, "ipp://h/ipp/print", "kim");
    for (int i = 0; i < 20000; ++i) {
      ippAddString(
          request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
          (std::string(static_cast<std::size_t>(padding), 'p') + std::to_string(i)).c_str(),
          nullptr, "y");
    }
    const std::string bytes = Ipp_Body(request.get());
    // Guards the test's premise: raising the bound past this size would need more attributes.
    // Without padding the loop adds 208,890 bytes, since a name of n digits takes n + 6.
    ASSERT_GT(bytes.size(), ipp::max_attribute_bytes);
    const ipp::Read_Message_Result read = ipp::Read_Message(bytes);
    EXPECT_EQ(read.outcome, ipp::Read_Outcome::too_large) << padding;
    EXPECT_TRUE(read.has_head);
    EXPECT_EQ(ippGetRequestId(read.message.get()), 1);
  }
}

TEST(Ipp_Message, MessagesCutShortAreMalformed) {
  Ipp_Message request = Ipp_Request(IPP_OP_GET_PRINTER_ATTRIBUTES, "ipp://h/ipp/print", "kim");
  const std::string bytes = Ipp_Body(request.get());
  // Stops one byte short of the full message, which would read as whole.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    const ipp::Read_Message_Result read = ipp::Read_Message(bytes.substr(0, length));
    EXPECT_EQ(read.outcome, ipp::Read_Outcome::malformed) << length;
    // Version, operation and request id fill the first 8 bytes, so a cut at 7 has no head and one
    // at 8 does.
    EXPECT_EQ(read.has_head, length >= 8) << length;
  }
}

TEST(Ipp_Message, AResponseIsWrittenAsLibcupsReadsIt) {
  Ipp_Message response(ippNew());
  ippSetStatusCode(response.get(), IPP_STATUS_ERROR_BUSY);
  ippSetRequestId(response.get(), 42);
  ippAddString(response.get(), IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
               "utf-8");
  const std::string bytes = ipp::Message_Bytes(response.get());
  const Ipp_Reply reply = Read_Ipp_Reply(200, bytes);
  EXPECT_EQ(reply.Status(), IPP_STATUS_ERROR_BUSY);
  EXPECT_EQ(ippGetRequestId(reply.response.get()), 42);
}

}  // namespace
