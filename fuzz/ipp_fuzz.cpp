// Fuzz target: the bytes of one POST body on /ipp/print, as the printer's IPP service takes them.
//
// The service runs in process, in a scratch folder whose registry is empty: every job it is
// asked for is refused, after its document was spooled and admitted through the chain, so the
// whole path of a request runs (reading, the checks, the operation, the spool file, the
// admission, its undoing). What must hold for every input:
//   - the answer is an IPP response that libcups reads, beginning with attributes-charset and
//     attributes-natural-language, and with the request's id when the request's head was read;
//   - the folder is left exactly as it was: no spool file stays, no data file changes.
#include <cups/ipp.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "network/ipp_message.h"
#include "network/ipp_printer.h"
#include "network/ipp_service.h"
#include "support/scratch.h"

namespace {

using namespace testing_support;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "ipp_fuzz: %s\n", what.c_str());
  std::abort();
}

Scratch_Dir* folder = nullptr;
Files before;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = new Scratch_Dir();
  Write_Files({{"consumables.txt", "3000 100"}, {"registereduser.txt", ""}, {"waitqueue.txt", ""}});
  before = Files_In(".");
  ipp::Set_Printer_Identity({"ipp://127.0.0.1:631/ipp/print", "http://127.0.0.1:631/",
                             ipp::Folder_Uuid(), std::time(nullptr)});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  ipp::Step step = ipp::Take_Request(body);
  // A deferred operation is answered as the desk answers it, within a request's deadline.
  const std::string answer =
      step.later ? step.later(std::chrono::steady_clock::now() + std::chrono::seconds(5))
                 : step.answer;

  const ipp::Read_Message_Result response = ipp::Read_Message(answer);
  if (response.outcome != ipp::Read_Outcome::whole) Fail("the answer is no IPP message");
  if (response.document_start != answer.size()) Fail("the answer has bytes after its end tag");
  ipp_attribute_t* first = ippFirstAttribute(response.message.get());
  ipp_attribute_t* second = ippNextAttribute(response.message.get());
  if (!first || !second || std::strcmp(ippGetName(first), "attributes-charset") != 0 ||
      !ippGetName(second) || std::strcmp(ippGetName(second), "attributes-natural-language") != 0) {
    Fail("the answer does not begin with its charset and natural language");
  }
  const ipp::Read_Message_Result request = ipp::Read_Message(body);
  if (request.has_head &&
      ippGetRequestId(request.message.get()) != ippGetRequestId(response.message.get())) {
    Fail("the answer's request id is not the request's");
  }
  if (Files_In(".") != before) Fail("a request changed the folder");
  return 0;
}
