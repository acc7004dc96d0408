// The document decoders: they turn a document in any format the printer takes into the text it
// prints, which is then admitted, charged and printed exactly as the console prints a text file
// with the same bytes.
//
//   text/plain        the bytes as they are
//   application/pdf   its text in reading order (poppler), each page's text ended by a form
//                     feed, as pdftotext writes it; a PDF with no text at all (a scan) prints
//                     its pages as raster pages print
//   image/pwg-raster  each page reduced to the printer's grid (page_grid.h), read by libcups
//   image/urf         likewise
//   image/jpeg        one page, reduced to the grid (libjpeg)
//   application/octet-stream   sensed from the first bytes (format.h)
//
// The text is handed to a sink a piece at a time as it is made (a page of a PDF, a page of
// raster, a block of a text), so a large document is never held whole; raster is read a row at a
// time. Page sizes are bounded (max_side, max_pixels): a header that claims more is refused before
// anything the size of a row is allocated.
//
// Called by the estimate and by IPP's print operations, on any thread; the decoders keep no state
// between calls.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "documents/format.h"
#include "documents/page_selection.h"
#include "platform/files.h"
#include "platform/status.h"

namespace documents {

// Takes the next piece of the text; a failure (a full disk, say) ends the decoding with it.
using Text_Sink = std::function<platform::Status(std::string_view)>;

// The largest width and height in pixels of a page that is decoded, and the most pixels a page
// may have (16384 by 16384: an A3 page at 1200 dpi has a little over half as many), so that a
// small file cannot ask for endless work.
inline constexpr std::uint32_t max_side = 1u << 16;
inline constexpr std::uint64_t max_pixels = std::uint64_t{1} << 28;

// What a decoder reports for a document that does not decode as its format: EBADMSG with a
// reason that names the format and says what is wrong.
platform::Status Undecodable(Format format, std::string_view why);
inline bool Is_Undecodable(const platform::Status& status) { return status.Error() == EBADMSG; }

// The first bytes of `file` from where it stands, as many as Sense_Format looks at (fewer at its
// end). A read that fails leaves file.Failed() set.
std::string First_Bytes(platform::Reader& file);

// Decodes the regular file at `path` as `format` (octet_stream: sensed from its first bytes) and
// hands its text to `sink`: the text of the selected `pages` alone, which prints as those pages
// print in the whole document (none at all when the document has none of them). Fails when the file
// does not open as a regular file for reading, when a read fails, when the document does not decode
// (Is_Undecodable), or with the sink's failure. What the sink was given before a failure is not the
// whole document.
platform::Status Decode_Document(const std::string& path, Format format, const Text_Sink& sink,
                                 const Page_Selection& pages = {});

}  // namespace documents
