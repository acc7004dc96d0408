#include "documents/page_grid.h"

#include <algorithm>

namespace documents {

namespace {

// Splits `size` units into `parts` runs as evenly as whole units allow, each run at least one unit
// long (runs overlap when there are fewer units than runs).
template <int parts>
void Split(std::uint32_t size, std::uint32_t (&first)[parts], std::uint32_t (&end)[parts]) {
  for (int part = 0; part < parts; ++part) {
    first[part] = static_cast<std::uint32_t>(std::uint64_t{size} * part / parts);
    end[part] = std::max(first[part] + 1,
                         static_cast<std::uint32_t>(std::uint64_t{size} * (part + 1) / parts));
  }
}

}  // namespace

std::string Uniform_Page_Text(char cell) {
  std::string text(grid_columns * grid_lines, cell);
  text += page_end;
  return text;
}

Page_Grid::Page_Grid(std::uint32_t width, std::uint32_t height, std::uint64_t full)
    : width_(width), height_(height), full_(full) {
  Split(width_, first_pixel_, end_pixel_);
  Split(height_, first_row_, end_row_);
}

void Page_Grid::Add_Row(const std::uint64_t (&cells)[grid_columns]) {
  if (row_ >= height_) return;
  for (int line = 0; line < grid_lines; ++line) {
    if (row_ < first_row_[line] || row_ >= end_row_[line]) continue;
    for (int cell = 0; cell < grid_columns; ++cell) sums_[line][cell] += cells[cell];
  }
  ++row_;
}

std::string Page_Grid::Text() const {
  std::string text;
  text.reserve(grid_columns * grid_lines + 1);
  constexpr std::uint64_t steps = darkness_ramp.size() - 1;
  for (int line = 0; line < grid_lines; ++line) {
    const std::uint64_t rows = end_row_[line] - first_row_[line];
    for (int cell = 0; cell < grid_columns; ++cell) {
      // The cell's darkness, 0 (white) to 1 (black), rounded to the nearest step of the ramp; a
      // sum above a fully dark cell (inks that add up past black) is black.
      const std::uint64_t whole = rows * (end_pixel_[cell] - first_pixel_[cell]) * full_;
      const std::uint64_t sum = std::min(sums_[line][cell], whole);
      text += darkness_ramp[(sum * steps * 2 + whole) / (whole * 2)];
    }
  }
  text += page_end;
  return text;
}

}  // namespace documents
