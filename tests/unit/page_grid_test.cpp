// The reduction of a page of pixels to the printer's grid, and the text of a grid page as the
// layout rules count it: exactly one page, ink for every cell that is not white.

#include "documents/page_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "print/layout.h"

using documents::darkness_ramp;
using documents::Page_Grid;

namespace {

Layout Laid_Out(const std::string& text) {
  Layout layout;
  layout.Feed_Text(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return layout;
}

// A page of `width` by `height` pixels whose pixel (x, y) has the darkness `dark(x, y)` out of
// `full`.
template <typename Dark>
std::string Page_Text(std::uint32_t width, std::uint32_t height, std::uint64_t full, Dark dark) {
  Page_Grid grid(width, height, full);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint64_t cells[documents::grid_columns] = {};
    for (int cell = 0; cell < documents::grid_columns; ++cell) {
      for (std::uint32_t x = grid.First_Pixel(cell); x < grid.End_Pixel(cell); ++x) {
        cells[cell] += dark(x, y);
      }
    }
    grid.Add_Row(cells);
  }
  return grid.Text();
}

TEST(PageGrid, EveryCharacterOfTheRampMakesExactlyOnePage) {
  for (const char cell : darkness_ramp) {
    const std::string page = documents::Uniform_Page_Text(cell);
    const Layout one = Laid_Out(page);
    EXPECT_EQ(one.pages, 1) << "cell '" << cell << "'";
    EXPECT_EQ(one.lines, 0);
    EXPECT_EQ(one.column, 0);
    EXPECT_EQ(one.ink, cell == ' ' ? 0 : 90);
    const Layout three = Laid_Out(page + page + page);
    EXPECT_EQ(three.pages, 3) << "cell '" << cell << "'";
    EXPECT_EQ(three.lines, 0);
  }
}

TEST(PageGrid, WhitePageIsBlankAndBlackPageIsDarkest) {
  EXPECT_EQ(Page_Text(200, 300, 255, [](auto, auto) { return 0; }),
            documents::Uniform_Page_Text(' '));
  EXPECT_EQ(Page_Text(200, 300, 255, [](auto, auto) { return 255; }),
            documents::Uniform_Page_Text('@'));
}

TEST(PageGrid, DarknessPicksTheRampStepNearestIt) {
  // Ten columns of 9 pixels, column c at darkness c/9 of full: one step of the ramp each.
  const std::string page =
      Page_Text(90, 90, 9, [](std::uint32_t x, std::uint32_t) { return x / 9; });
  std::string expected;
  for (int line = 0; line < documents::grid_lines; ++line) expected += darkness_ramp;
  EXPECT_EQ(page, expected + documents::page_end);
}

TEST(PageGrid, HalfDarkCellsAreTheMiddleOfTheRamp) {
  // A checkerboard of black and white pixels: every cell half dark.
  const std::string page =
      Page_Text(100, 90, 1, [](std::uint32_t x, std::uint32_t y) { return (x + y) % 2; });
  EXPECT_EQ(page, documents::Uniform_Page_Text(darkness_ramp[5]));  // 4.5 steps rounds up
}

TEST(PageGrid, RowsFallOnTheirLines) {
  // Black in the top third of the page only: the first three lines.
  const std::string page =
      Page_Text(10, 900, 1, [](std::uint32_t, std::uint32_t y) { return y < 300 ? 1 : 0; });
  EXPECT_EQ(page, std::string(30, '@') + std::string(60, ' ') + documents::page_end);
}

TEST(PageGrid, APageSmallerThanTheGridStillFillsIt) {
  // One black pixel: every cell shows it.
  EXPECT_EQ(Page_Text(1, 1, 1, [](auto, auto) { return 1; }), documents::Uniform_Page_Text('@'));
  // Three columns, the middle one black: the grid's middle columns show it.
  const std::string page =
      Page_Text(3, 2, 1, [](std::uint32_t x, std::uint32_t) { return x == 1 ? 1 : 0; });
  EXPECT_EQ(page.substr(0, 10), "    @@@   ");
  EXPECT_EQ(Laid_Out(page).pages, 1);
}

TEST(PageGrid, InkThatAddsUpPastBlackIsBlack) {
  EXPECT_EQ(Page_Text(20, 18, 3, [](auto, auto) { return 6; }), documents::Uniform_Page_Text('@'));
}

TEST(PageGrid, RowsPastTheHeightAreIgnored) {
  Page_Grid grid(10, 9, 1);
  const std::uint64_t white[documents::grid_columns] = {};
  const std::uint64_t black[documents::grid_columns] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  for (int row = 0; row < 9; ++row) grid.Add_Row(white);
  grid.Add_Row(black);
  EXPECT_EQ(grid.Rows(), 9u);
  EXPECT_EQ(grid.Text(), documents::Uniform_Page_Text(' '));
}

}  // namespace
