#include "documents/pixels.h"

#include <cstring>

namespace documents {

namespace {

// The sums of each channel's samples over the pixels [first, end) of a row of 8-bit samples, for
// a channel count known when compiled, so the loop is a plain run of adds. A cell is at most
// max_side / 10 + 1 pixels wide, so 32 bits hold a cell's sum.
template <unsigned channels>
void Sum_8(const unsigned char* row, std::uint32_t first, std::uint32_t end,
           std::uint64_t (&sums)[max_channels]) {
  std::uint32_t totals[channels] = {};
  const unsigned char* pixel = row + std::size_t{first} * channels;
  for (std::uint32_t x = first; x < end; ++x, pixel += channels) {
    for (unsigned c = 0; c < channels; ++c) totals[c] += pixel[c];
  }
  for (unsigned c = 0; c < channels; ++c) sums[c] = totals[c];
}

// The same for any layout, a sample at a time.
void Sum_Any(const unsigned char* row, const Pixel_Layout& layout, std::uint32_t first,
             std::uint32_t end, std::uint64_t (&sums)[max_channels]) {
  const unsigned channels = layout.channels;
  for (unsigned c = 0; c < channels; ++c) sums[c] = 0;
  if (layout.bits == 8) {
    for (std::uint32_t x = first; x < end; ++x) {
      for (unsigned c = 0; c < channels; ++c) sums[c] += row[std::size_t{x} * channels + c];
    }
  } else if (layout.bits == 16) {
    for (std::uint32_t x = first; x < end; ++x) {
      for (unsigned c = 0; c < channels; ++c) {
        std::uint16_t sample;
        std::memcpy(&sample, row + (std::size_t{x} * channels + c) * 2, sizeof sample);
        sums[c] += sample;
      }
    }
  } else {  // 1, 2 or 4 bits, the first sample in the high bits of a byte
    const unsigned bits = layout.bits;
    const unsigned mask = (1u << bits) - 1;
    const unsigned unused = layout.pixel_bits - channels * bits;
    for (std::uint32_t x = first; x < end; ++x) {
      for (unsigned c = 0; c < channels; ++c) {
        const std::size_t bit = std::size_t{x} * layout.pixel_bits + unused + c * bits;
        sums[c] += (row[bit / 8] >> (8 - bits - bit % 8)) & mask;
      }
    }
  }
}

}  // namespace

std::uint64_t Full_Darkness(const Pixel_Layout& layout) {
  const std::uint64_t top = (std::uint64_t{1} << layout.bits) - 1;
  switch (layout.model) {
    case Ink_Model::light_first: return top;
    case Ink_Model::light_rgb: return 256 * top;
    case Ink_Model::ink_cmy_k:
    case Ink_Model::ink_k_cmy: return 3 * top;
    case Ink_Model::light_mean:
    case Ink_Model::ink_mean: break;
  }
  return layout.channels * top;
}

void Add_Pixel_Row(Page_Grid& grid, const Pixel_Layout& layout, const unsigned char* row) {
  const std::uint64_t top = (std::uint64_t{1} << layout.bits) - 1;
  std::uint64_t cells[grid_columns];
  for (int cell = 0; cell < grid_columns; ++cell) {
    const std::uint32_t first = grid.First_Pixel(cell);
    const std::uint32_t end = grid.End_Pixel(cell);
    std::uint64_t sums[max_channels];
    if (layout.bits == 8 && layout.channels == 1) {
      Sum_8<1>(row, first, end, sums);
    } else if (layout.bits == 8 && layout.channels == 3) {
      Sum_8<3>(row, first, end, sums);
    } else if (layout.bits == 8 && layout.channels == 4) {
      Sum_8<4>(row, first, end, sums);
    } else {
      Sum_Any(row, layout, first, end, sums);
    }
    // The darkness of the cell's pixels, from the sums: each model is linear in the samples.
    const std::uint64_t white = std::uint64_t{end - first} * top;  // a channel at its largest
    std::uint64_t darkness = 0;
    switch (layout.model) {
      case Ink_Model::light_first: darkness = white - sums[0]; break;
      case Ink_Model::light_mean:
        for (unsigned c = 0; c < layout.channels; ++c) darkness += white - sums[c];
        break;
      case Ink_Model::light_rgb:
        darkness = 77 * (white - sums[0]) + 150 * (white - sums[1]) + 29 * (white - sums[2]);
        break;
      case Ink_Model::ink_cmy_k: darkness = sums[0] + sums[1] + sums[2] + 3 * sums[3]; break;
      case Ink_Model::ink_k_cmy: darkness = 3 * sums[0] + sums[1] + sums[2] + sums[3]; break;
      case Ink_Model::ink_mean:
        for (unsigned c = 0; c < layout.channels; ++c) darkness += sums[c];
        break;
    }
    cells[cell] = darkness;
  }
  grid.Add_Row(cells);
}

}  // namespace documents
