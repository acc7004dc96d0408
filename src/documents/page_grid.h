// The reduction of a page of pixels to the printer's grid: ten columns and nine lines, one
// character a cell chosen by the cell's darkness from a fixed ramp, blank where the cell is white.
// The raster, JPEG and rendered-PDF decoders feed it a row at a time, so a page is never held
// whole: what it keeps is one sum a cell.
//
// A page's text is its nine lines of ten characters, with no line feeds, then a form feed. By the
// layout rules that is exactly one page: the ten characters of a line fill it, the first byte of
// the next line wraps it, and the form feed (which takes no column and no ink) wraps the ninth
// line and so completes the page. A blank cell is a space, which takes a column and no ink, so a
// white page costs a sheet and no ink, and each other cell costs one unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "print/layout.h"

namespace documents {

// The darkness ramp, from white to black.
inline constexpr std::string_view darkness_ramp = " .:-=+*#%@";

inline constexpr int grid_columns = Layout::columns_per_line;
inline constexpr int grid_lines = Layout::lines_per_page;

// The byte that ends a page's text.
inline constexpr char page_end = '\f';

// The text of a page whose every cell is `cell`, for tests and for pages known to be blank.
std::string Uniform_Page_Text(char cell);

class Page_Grid {
 public:
  // A page of `width` by `height` pixels (both above 0), on which a fully dark pixel counts
  // `full` (above 0) in the darkness sums that Add_Row is given.
  Page_Grid(std::uint32_t width, std::uint32_t height, std::uint64_t full);

  // The pixels of the page's columns that fall in grid column `cell`: [First_Pixel, End_Pixel).
  // Every cell has at least one pixel, so a page narrower than the grid repeats its pixels.
  std::uint32_t First_Pixel(int cell) const { return first_pixel_[cell]; }
  std::uint32_t End_Pixel(int cell) const { return end_pixel_[cell]; }

  // Adds the next row of the page, given as the darkness summed over each cell's pixels. Rows
  // past the page's height are ignored.
  void Add_Row(const std::uint64_t (&cells)[grid_columns]);

  // The rows added so far.
  std::uint32_t Rows() const { return row_; }

  // The page's text (see above), once every row is added.
  std::string Text() const;

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint64_t full_;
  std::uint32_t row_ = 0;
  std::uint32_t first_pixel_[grid_columns];
  std::uint32_t end_pixel_[grid_columns];
  std::uint32_t first_row_[grid_lines];
  std::uint32_t end_row_[grid_lines];
  std::uint64_t sums_[grid_lines][grid_columns] = {};
};

}  // namespace documents
