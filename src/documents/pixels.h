// Rows of pixels as the raster, JPEG and rendered-PDF decoders hand them to the page grid: samples
// of 1, 2, 4, 8 or 16 bits (16 in the machine's byte order), interleaved, with a model of how the
// samples make darkness. A pixel of samples smaller than a byte may have unused bits in front of
// its samples (1-bit RGB takes 4 bits a pixel). Inside the documents part only.
#pragma once

#include <cstdint>

#include "documents/page_grid.h"

namespace documents {

inline constexpr unsigned max_channels = 15;

enum class Ink_Model {
  light_first,  // the first sample is the lightness (gray, or the L of CIE Lab)
  light_mean,   // every sample is light, white at its largest
  light_rgb,    // red, green and blue light, weighted by how bright each looks
  ink_cmy_k,    // cyan, magenta, yellow, then black ink
  ink_k_cmy,    // black ink, then cyan, magenta and yellow
  ink_mean,     // every sample is ink, none at 0
};

struct Pixel_Layout {
  unsigned bits;      // a sample: 1, 2, 4, 8 or 16
  unsigned channels;  // samples a pixel, 1 to max_channels
  Ink_Model model;
  unsigned pixel_bits;  // a pixel with its unused bits: channels * bits, or more below 8 bits
};

// What a fully dark pixel counts in the darkness sums of the layout.
std::uint64_t Full_Darkness(const Pixel_Layout& layout);

// Adds one row of the page (the grid's width in pixels, packed from the first byte) to `grid`.
void Add_Pixel_Row(Page_Grid& grid, const Pixel_Layout& layout, const unsigned char* row);

}  // namespace documents
