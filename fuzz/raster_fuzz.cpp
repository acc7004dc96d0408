// Fuzz target: the bytes of a document decoded as raster by libcups' reader: as Apple raster when
// they begin as one, else as PWG raster. The checks are those of document_fuzz.h.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "document_fuzz.h"
#include "documents/format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view first(reinterpret_cast<const char*>(data),
                               size < documents::sensed_bytes ? size : documents::sensed_bytes);
  const documents::Format format = documents::Sense_Format(first) == documents::Format::urf
                                       ? documents::Format::urf
                                       : documents::Format::pwg_raster;
  document_fuzz::Check_Document(format, data, size);
  return 0;
}
