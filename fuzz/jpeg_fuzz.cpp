// Fuzz target: the bytes of a document decoded as a JPEG by libjpeg.
// The checks are those of document_fuzz.h.
#include <cstddef>
#include <cstdint>

#include "document_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  document_fuzz::Check_Document(documents::Format::jpeg, data, size);
  return 0;
}
