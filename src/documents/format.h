// The document formats the printer takes, by their MIME names, and the sensing of a document's
// format from its first bytes for a client that says only application/octet-stream (and for
// --estimate, which is told nothing).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace documents {

enum class Format { text, pdf, pwg_raster, urf, jpeg, octet_stream };

// The formats in the order a printer lists them, and each one's MIME name.
inline constexpr Format all_formats[] = {Format::text, Format::pdf,  Format::pwg_raster,
                                         Format::urf,  Format::jpeg, Format::octet_stream};
std::string_view Format_Name(Format format);

// The format a MIME name names ("text/plain", "application/pdf", ...), compared without regard to
// case and without parameters ("text/plain; charset=utf-8" is text); nothing for a format the
// printer does not take.
std::optional<Format> Format_Named(std::string_view name);

// How many first bytes Sense_Format looks at.
inline constexpr std::size_t sensed_bytes = 8;

// The format of a document that begins with `first` (its first bytes, up to sensed_bytes; fewer
// when the document is shorter): "%PDF" a PDF, "RaS2" PWG raster, "UNIRAST" Apple raster, the
// JPEG start of image FF D8 FF a JPEG, anything else a text. Never octet_stream.
Format Sense_Format(std::string_view first);

}  // namespace documents
