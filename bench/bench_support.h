// What the benchmarks share: the sample text they lay out, print and read, and the memory
// measurement of the real program that main runs after the timed benchmarks.
#pragma once

#include <cstddef>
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

}  // namespace bench
