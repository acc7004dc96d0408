// What the benchmarks share: the sample text they lay out, print and read, and the memory
// measurement of the real program that main runs after the timed benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

inline constexpr std::size_t mebibyte = std::size_t{1} << 20;

// Deterministic text that looks like what people print: words of letters with capitals, digits
// and punctuation, one space between words, lines of 20 to 90 columns with the odd blank line,
// tab or carriage return, and about one word in twenty-five in UTF-8 (Hangul or accented Latin),
// whose bytes lie at 0x80 and above.
std::vector<unsigned char> Sample_Text(std::size_t bytes);

// The same 64 MiB sample, made once and shared by the benchmarks that need it.
const std::vector<unsigned char>& Sample_Text_64MiB();

// The sample's bytes as text, for testing_support::Write_File.
inline std::string_view As_Text(const std::vector<unsigned char>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The count of the layout's three byte classes (line feeds, column-taking bytes 0x20 to 0x7E,
// ink-taking bytes 0x21 to 0x7E) in one plain loop over the bytes, no state kept from one byte to
// the next: the least work a pass over a text that looks at every byte's class can do. Adds to
// what `counts` holds, so a text may be counted in pieces.
struct Byte_Class_Counts {
  std::int64_t line_feeds = 0;
  std::int64_t columns = 0;
  std::int64_t ink = 0;
};
void Count_Byte_Classes(const unsigned char* data, std::size_t size, Byte_Class_Counts& counts);

// A registry of `count` names, joined by line feeds as additions leave them: lowercase names of
// 4 to 10 letters from a fixed generator, with `registered` (a name of fewer than 4 letters, so
// that it stands once) at the middle.
std::string Sample_Registry(std::size_t count, std::string_view registered);

struct Peak_Memory {
  bool ok = false;
  std::string error;
  long idle_kib = 0;       // peak resident set of the program waiting at its first prompt
  long printing_kib = 0;   // peak resident set while it prints the 1 MiB text
  long printed_bytes = 0;  // bytes in the result file when the printing run was ended
  double seconds = 0;      // how long the printing run was watched
};

// Runs `program` in a folder of its own under `scratch`, once idle and once printing a 1 MiB
// text for `kim`, samples its peak resident set (VmHWM, VmRSS in /proc/PID/status) every 250 ms
// and ends it.
Peak_Memory Measure_Peak_Memory(const std::string& program, const std::string& scratch);

// Peak memory of one registry operation at one size, the program's against its floor's. Each is
// a real process: the program waiting at its prompt, then given the command; the floor program
// (floor_main.cpp) doing the floor's work. Each does the operation once on a registry of two
// names first; then the peak of each is reset to its resident set (/proc/PID/clear_refs) just
// before the operation to measure, so the peak is of that operation, on top of what the process
// already held.
struct Operation_Memory {
  std::string operation;  // admission, current, add or delete
  std::size_t names = 0;
  bool ok = false;
  std::string error;
  long program_idle_kib = 0;   // resident at its prompt, before the command (after the warm-up)
  long program_peak_kib = 0;   // peak resident set during the command
  long program_after_kib = 0;  // resident at its next prompt
  long floor_idle_kib = 0;     // the floor process before its work (after the warm-up)
  long floor_peak_kib = 0;     // and its peak during it
};

// Every operation at 1,000, 100,000 and 1,000,000 names, each the median of `rounds` runs (by the
// program's peak), in folders under `scratch`.
std::vector<Operation_Memory> Measure_Registry_Memory(const std::string& program,
                                                      const std::string& floor_program,
                                                      const std::string& scratch, int rounds);

// Whether memory goes back after a large operation: the program's resident set at its prompt
// when it has just started, after a `chief current` over 1,000 names (every page that any report
// touches, the code and the stack included, is in by then), and after two over 1,000,000 names.
struct Memory_Return {
  bool ok = false;
  std::string error;
  long started_kib = 0;
  long after_small_kib = 0;
  long large_peak_kib = 0;  // the peak during the large report
  long after_large_kib = 0;
  long after_second_large_kib = 0;  // after a second large report
};
Memory_Return Measure_Memory_Return(const std::string& program, const std::string& scratch);

}  // namespace bench
