// The layout rules: ten columns to a line, nine lines to a page. The consumption estimate and the
// page worker both count a text through one Layout, so they always count alike: the worker a byte
// at a time with Feed, the estimate a buffer at a time with Feed_Text, which is Feed in a loop.
//
// Byte classes: a space takes a column; 0x21 to 0x7E take a column and a unit of ink; a line feed
// counts a line and returns to column 0; every other byte (tab, carriage return, DEL, 0x00 to
// 0x1F, 0x80 to 0xFF) takes nothing. Before every byte, a full line (column 10) wraps: a line is
// counted and the column returns to 0. Nine counted lines complete a page. Counts stop at the
// largest 32-bit value rather than overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

struct Layout {
  std::int32_t column = 0;  // columns used on the current line, 0 to 10
  std::int32_t lines = 0;   // lines counted on the current page, 0 to 8 between bytes
  std::int32_t ink = 0;     // bytes 0x21 to 0x7E seen
  std::int32_t pages = 0;   // pages completed

  static constexpr std::int32_t columns_per_line = 10;
  static constexpr std::int32_t lines_per_page = 9;

  // The byte classes, the one place they are written.
  static constexpr bool Is_Line_Feed(unsigned char byte) { return byte == '\n'; }
  static constexpr bool Takes_Column(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; }
  static constexpr bool Takes_Ink(unsigned char byte) { return byte >= 0x21 && byte <= 0x7E; }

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
    if (Is_Line_Feed(byte)) {
      column = 0;
      step.page_completed |= Count_Line();
    } else {
      column += classes.column[byte];
      if (ink != top) ink += classes.ink[byte];
    }
    return step;
  }

  // Feeds `size` bytes at `data` through Feed, for callers that want only the totals.
  void Feed_Text(const unsigned char* data, std::size_t size);

 private:
  static constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();

  // The byte classes above as a table by byte, 1 where a byte takes a column or a unit of ink:
  // a look in a table is fewer steps for every byte than the compares, with no branch on a class.
  struct Class_Table {
    std::uint8_t column[256];
    std::uint8_t ink[256];
  };
  static constexpr Class_Table Make_Class_Table();
  static const Class_Table classes;

  bool Count_Line() {
    if (++lines < lines_per_page) return false;
    lines = 0;
    if (pages != top) ++pages;
    return true;
  }
};

constexpr Layout::Class_Table Layout::Make_Class_Table() {
  Class_Table table{};
  for (int byte = 0; byte < 256; ++byte) {
    table.column[byte] = Takes_Column(static_cast<unsigned char>(byte));
    table.ink[byte] = Takes_Ink(static_cast<unsigned char>(byte));
  }
  return table;
}

inline constexpr Layout::Class_Table Layout::classes = Make_Class_Table();
