// PWG raster and Apple raster (URF), read by libcups a row at a time, each page reduced to the
// printer's grid.
#include <cups/raster.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "documents/decoders.h"
#include "documents/page_grid.h"
#include "documents/pixels.h"

namespace documents {

namespace {

// libcups reads the document through this, from the open file.
ssize_t Read_Source(void* context, unsigned char* buffer, size_t length) {
  Source& source = *static_cast<Source*>(context);
  const std::size_t n = source.Read(buffer, length);
  if (n == 0 && source.file.Failed()) return -1;
  return static_cast<ssize_t>(n);
}

// The number a field of enumeration type holds. A header comes from the document, so such a field
// may hold any number, not only the enumeration's values: it is read as the bytes it is.
template <typename Field>
unsigned Number_In(const Field& field) {
  static_assert(sizeof(Field) == sizeof(unsigned));
  unsigned number;
  std::memcpy(&number, &field, sizeof number);
  return number;
}

struct Raster_Closer {
  void operator()(cups_raster_t* raster) const { cupsRasterClose(raster); }
};

// How the samples of a color space make darkness.
Ink_Model Model_Of(unsigned space, unsigned channels) {
  switch (space) {
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_SW:
    case CUPS_CSPACE_CIELab:  // the first sample is the lightness
    case CUPS_CSPACE_ICC1:
      return channels == 1 || space == CUPS_CSPACE_CIELab || space == CUPS_CSPACE_ICC1
                 ? Ink_Model::light_first
                 : Ink_Model::light_mean;
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_RGBA:
    case CUPS_CSPACE_RGBW:
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_ADOBERGB: return channels >= 3 ? Ink_Model::light_rgb : Ink_Model::light_mean;
    case CUPS_CSPACE_CIEXYZ: return Ink_Model::light_mean;
    case CUPS_CSPACE_CMYK:
    case CUPS_CSPACE_YMCK: return channels == 4 ? Ink_Model::ink_cmy_k : Ink_Model::ink_mean;
    case CUPS_CSPACE_KCMY: return channels == 4 ? Ink_Model::ink_k_cmy : Ink_Model::ink_mean;
    default: return Ink_Model::ink_mean;
  }
}

// Why the page that `header` describes is not read, or empty when it is.
std::string Header_Refusal(const cups_page_header2_t& header) {
  if (header.cupsWidth == 0 || header.cupsHeight == 0) return "a page has no pixels";
  if (header.cupsWidth > max_side || header.cupsHeight > max_side ||
      std::uint64_t{header.cupsWidth} * header.cupsHeight > max_pixels) {
    return "a page of " + std::to_string(header.cupsWidth) + " by " +
           std::to_string(header.cupsHeight) + " pixels is larger than a page can be";
  }
  if (Number_In(header.cupsColorOrder) != CUPS_ORDER_CHUNKED)
    return "a page's colors are not interleaved";
  const unsigned bits = header.cupsBitsPerColor;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
    return "a page has " + std::to_string(bits) + " bits a color";
  }
  const unsigned colors = header.cupsNumColors;
  if (colors == 0 || colors > max_channels) {
    return "a page has " + std::to_string(colors) + " colors";
  }
  // Samples of a byte or more fill the pixel; smaller ones may leave bits unused in front.
  if (bits >= 8 ? header.cupsBitsPerPixel != colors * bits
                : header.cupsBitsPerPixel < colors * bits || header.cupsBitsPerPixel > 8 ||
                      8 % header.cupsBitsPerPixel != 0) {
    return "a page has " + std::to_string(header.cupsBitsPerPixel) + " bits a pixel for " +
           std::to_string(colors) + " colors of " + std::to_string(bits) + " bits";
  }
  const std::uint64_t row_bytes =
      (std::uint64_t{header.cupsWidth} * header.cupsBitsPerPixel + 7) / 8;
  if (header.cupsBytesPerLine != row_bytes) return "a page's rows have the wrong length";
  return "";
}

}  // namespace

platform::Status Decode_Raster(Source& source, Format format, const Text_Sink& sink,
                               const Page_Selection& pages) {
  std::unique_ptr<cups_raster_t, Raster_Closer> raster(
      cupsRasterOpenIO(Read_Source, &source, CUPS_RASTER_READ));
  if (source.file.Failed()) return source.file.Read_Failure();
  if (!raster) return Undecodable(format, "it does not begin as a raster stream does");
  std::vector<unsigned char> row;
  std::int64_t read = 0;  // pages read
  cups_page_header2_t header;
  // The pages after the last selected one are not read; those before it are read and checked,
  // and reduced to the grid only when selected.
  while (read < pages.Last() && cupsRasterReadHeader2(raster.get(), &header)) {
    if (const std::string refusal = Header_Refusal(header); !refusal.empty()) {
      return Undecodable(format, refusal);
    }
    const bool selected = pages.Has(read + 1);
    const Pixel_Layout layout{
        .bits = header.cupsBitsPerColor,
        .channels = header.cupsNumColors,
        .model = Model_Of(Number_In(header.cupsColorSpace), header.cupsNumColors),
        .pixel_bits = header.cupsBitsPerPixel};
    Page_Grid grid(header.cupsWidth, header.cupsHeight, Full_Darkness(layout));
    row.resize(header.cupsBytesPerLine);
    for (std::uint32_t y = 0; y < header.cupsHeight; ++y) {
      if (cupsRasterReadPixels(raster.get(), row.data(), header.cupsBytesPerLine) !=
          header.cupsBytesPerLine) {
        if (source.file.Failed()) return source.file.Read_Failure();
        return Undecodable(format, "page " + std::to_string(read + 1) + " ends after " +
                                       std::to_string(y) + " of its " +
                                       std::to_string(header.cupsHeight) + " rows");
      }
      if (selected) Add_Pixel_Row(grid, layout, row.data());
    }
    ++read;
    if (!selected) continue;
    if (platform::Status taken = sink(grid.Text()); !taken.Ok()) return taken;
  }
  if (source.file.Failed()) return source.file.Read_Failure();
  if (read == 0) return Undecodable(format, "it holds no page");
  return platform::Status();
}

}  // namespace documents
