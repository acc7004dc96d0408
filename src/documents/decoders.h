// The decoder of each format, called by Decode_Document with the document open from its start.
// Inside the documents part only.
#pragma once

#include "documents/document.h"
#include "documents/source.h"

namespace documents {

platform::Status Decode_Raster(Source& source, Format format, const Text_Sink& sink,
                               const Page_Selection& pages);
platform::Status Decode_Jpeg(Source& source, const Text_Sink& sink, const Page_Selection& pages);
platform::Status Decode_Pdf(Source& source, const Text_Sink& sink, const Page_Selection& pages);

}  // namespace documents
