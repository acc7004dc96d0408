// Fuzz target: the bytes of a document decoded as PDF, read by poppler: its text, or its pages
// rendered when it has none. The checks are those of document_fuzz.h.
#include <cstddef>
#include <cstdint>

#include "document_fuzz.h"

// fontconfig, which poppler asks for fonts that a PDF names without embedding them, keeps its
// configuration for the life of the process; what it holds at the end is no leak of a decoding.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  document_fuzz::Check_Document(documents::Format::pdf, data, size);
  return 0;
}
