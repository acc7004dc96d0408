#include "util/visible_text.h"

#include <locale.h>
#include <wchar.h>

#include <cstddef>

namespace util {
namespace {

void Escape_Bytes(std::string& out, std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    out += "\\x";
    out += digits[value >> 4];
    out += digits[value & 0xf];
  }
}

bool Is_Continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// The length of the valid UTF-8 sequence that starts at `at` (1 to 4), or 0 when none does.
// Overlong forms, surrogates and values past U+10FFFF are not valid.
std::size_t Sequence_Length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < low || second > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!Is_Continuation(static_cast<unsigned char>(text[at + i]))) return 0;
  }
  return length;
}

// Whether the valid sequence `sequence` is a control character to be shown as escapes.
bool Is_Control(std::string_view sequence) {
  const auto first = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return first < 0x20 || first == 0x7f;
  const auto second = static_cast<unsigned char>(sequence[1]);
  if (sequence.size() == 2) return first == 0xc2 && second <= 0x9f;  // U+0080 to U+009F
  if (sequence.size() == 3 && first == 0xe2) {
    const auto third = static_cast<unsigned char>(sequence[2]);
    if (second == 0x80) return third >= 0xaa && third <= 0xae;  // U+202A to U+202E
    if (second == 0x81) return third >= 0xa6 && third <= 0xa9;  // U+2066 to U+2069
  }
  return false;
}

}  // namespace

std::size_t Display_Width(std::string_view text) {
  // The widths of UTF-8, whatever locale the program runs in; made once, never freed.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  const locale_t before = utf8 ? uselocale(utf8) : static_cast<locale_t>(nullptr);
  std::size_t width = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = Sequence_Length(text, at);
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 0) {
      if (lead < 0x80 || lead > 0xbf) ++width;
      ++at;
      continue;
    }
    char32_t code = length == 1 ? lead : lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
      code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3f);
    }
    const int columns = utf8 ? wcwidth(static_cast<wchar_t>(code)) : 1;
    width += columns < 0 ? 1 : static_cast<std::size_t>(columns);
    at += length;
  }
  if (utf8) uselocale(before);
  return width;
}

std::string Visible_Text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = Sequence_Length(text, at);
    if (length == 0) {
      // A byte outside any valid sequence: 0x80 to 0x9F is a C1 control to an 8-bit terminal.
      const auto byte = static_cast<unsigned char>(text[at]);
      if (byte <= 0x9f) {
        Escape_Bytes(out, text.substr(at, 1));
      } else {
        out += text[at];
      }
      ++at;
      continue;
    }
    const std::string_view sequence = text.substr(at, length);
    if (Is_Control(sequence)) {
      Escape_Bytes(out, sequence);
    } else {
      out += sequence;
    }
    at += length;
  }
  return out;
}

bool Is_Utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Sequence_Length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace util
