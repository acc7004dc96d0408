/*
 * Generates repeatable input for benchmarks: prose-like text of an exact byte length, and a
 * newline-separated list of names with one given name in the middle. Both draw from Random with a
 * fixed seed, so the same arguments give the same bytes. Every draw moves the generator on, so
 * adding, removing or reordering one changes all the output after it.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"

namespace bench {
namespace {

// A small fixed generator, so every run and every machine lays out the same text.
struct Random {
  std::uint64_t state;
  // These are the steps of SplitMix64: the state advances by a fixed odd constant and a mixed copy
  // is returned.
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1.
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
};

void Append_Word(Random& random, std::vector<unsigned char>& out) {
  // Picks the kind of word out of 100: 0 to 2 multi-byte syllables, 3 the accented word, 4 to 7 a
  // number, and the other 92 plain letters.
  unsigned kind = random.Below(100);
  if (kind < 3) {
    // Hangul syllables: three bytes each, 0xEA to 0xED then two continuation bytes.
    unsigned syllables = 1 + random.Below(3);
    for (unsigned i = 0; i < syllables; ++i) {
      out.push_back(static_cast<unsigned char>(0xEA + random.Below(4)));
      out.push_back(static_cast<unsigned char>(0x80 + random.Below(64)));
      out.push_back(static_cast<unsigned char>(0x80 + random.Below(64)));
    }
    return;
  }
  if (kind < 4) {
    // A Latin word with an accented letter: 0xC3 then a continuation byte.
    out.push_back('c');
    out.push_back(0xC3);
    out.push_back(static_cast<unsigned char>(0xA0 + random.Below(32)));
    out.push_back('t');
    return;
  }
  if (kind < 8) {
    unsigned digits = 1 + random.Below(4);
    for (unsigned i = 0; i < digits; ++i)
      out.push_back(static_cast<unsigned char>('0' + random.Below(10)));
    return;
  }
  unsigned letters = 1 + random.Below(9);
  for (unsigned i = 0; i < letters; ++i) {
    unsigned char letter = static_cast<unsigned char>('a' + random.Below(26));
    if (i == 0 && random.Below(8) == 0) letter = static_cast<unsigned char>(letter - 'a' + 'A');
    out.push_back(letter);
  }
  // One word in 20 gets a full stop and one in 20 a comma, on average.
  unsigned mark = random.Below(20);
  if (mark == 0) out.push_back('.');
  if (mark == 1) out.push_back(',');
}

}  // namespace

std::vector<unsigned char> Sample_Text(std::size_t bytes) {
  Random random{20260305};
  std::vector<unsigned char> out;
  // The slack covers the last line's overshoot, so the vector never reallocates: at most a tab, 90
  // bytes up to the last space, a 10-byte word and two line-end bytes, 103 in all.
  out.reserve(bytes + 128);
  while (out.size() < bytes) {
    unsigned start = random.Below(50);
    if (start == 0) {
      out.push_back('\n');  // a blank line
      continue;
    }
    if (start == 1) out.push_back('\t');
    // Taken after the tab, which therefore does not count towards the width.
    std::size_t line_start = out.size();
    // From 20 to 90 bytes; the line ends with the first word that reaches it.
    std::size_t width = 20 + random.Below(71);
    for (;;) {
      Append_Word(random, out);
      if (out.size() - line_start >= width) break;
      out.push_back(' ');
    }
    if (random.Below(40) == 0) out.push_back('\r');
    out.push_back('\n');
  }
  // Cuts the overshoot, so the text may stop in the middle of a line or a character.
  out.resize(bytes);
  return out;
}

std::string Sample_Registry(std::size_t count, std::string_view registered) {
  Random random{20261222};
  std::string names;
  // Names average 7 letters, plus a newline.
  names.reserve(count * 8);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) names += '\n';
    // For a count of 5 this is index 2; a count of 0 gives an empty string without `registered`.
    if (i == count / 2) {
      names += registered;
      continue;
    }
    const unsigned letters = 4 + random.Below(7);
    for (unsigned k = 0; k < letters; ++k) names += static_cast<char>('a' + random.Below(26));
  }
  return names;
}

const std::vector<unsigned char>& Sample_Text_64MiB() {
  // Built on the first call and then shared, so later callers do not pay for generating it.
  static const std::vector<unsigned char> text = Sample_Text(64 * mebibyte);
  return text;
}

}  // namespace bench
