// The layout rules: ten columns to a line, nine lines to a page. The consumption estimate and the
// page worker both feed every byte of a text through one Layout, so they always count alike.
//
// Byte classes: a space takes a column; 0x21 to 0x7E take a column and a unit of ink; a line feed
// counts a line and returns to column 0; every other byte (tab, carriage return, DEL, 0x00 to
// 0x1F, 0x80 to 0xFF) takes nothing. Before every byte, a full line (column 10) wraps: a line is
// counted and the column returns to 0. Nine counted lines complete a page. Counts stop at the
// largest 32-bit value rather than overflow.
#pragma once

#include <cstdint>
#include <limits>

struct Layout {
  std::int32_t column = 0;  // columns used on the current line, 0 to 10
  std::int32_t lines = 0;   // lines counted on the current page, 0 to 8 between bytes
  std::int32_t ink = 0;     // bytes 0x21 to 0x7E seen
  std::int32_t pages = 0;   // pages completed

  static constexpr std::int32_t columns_per_line = 10;
  static constexpr std::int32_t lines_per_page = 9;

  // What one byte did, beyond the counts.
  struct Step {
    bool wrapped;         // a wrap line feed comes before this byte
    bool page_completed;  // this byte (or its wrap) completed a page
  };

  Step Feed(unsigned char byte) {
    Step step{false, false};
    if (column == columns_per_line) {
      step.wrapped = true;
      column = 0;
      step.page_completed = Count_Line();
    }
    if (byte == '\n') {
      column = 0;
      step.page_completed |= Count_Line();
    } else if (byte >= 0x20 && byte <= 0x7E) {
      ++column;
      if (byte != ' ' && ink != std::numeric_limits<std::int32_t>::max()) ++ink;
    }
    return step;
  }

 private:
  bool Count_Line() {
    if (++lines < lines_per_page) return false;
    lines = 0;
    if (pages != std::numeric_limits<std::int32_t>::max()) ++pages;
    return true;
  }
};
