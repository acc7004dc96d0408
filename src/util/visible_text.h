// Names as the text views show them: a name read from a data file, typed at a prompt or given on
// the command line may hold bytes that a terminal takes as commands (an escape sequence that
// recolours or clears the screen, a bidirectional override that shows the rest of the line
// backwards). The text of --status and --estimate and every message that quotes a name show
// those bytes as escapes instead, as `ls` does on a terminal. JSON escapes them by itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace util {

// `text` with every control byte or character written as a visible escape, one `\xHH` (two
// lowercase hexadecimal digits) for each of its bytes:
// - the C0 controls U+0000 to U+001F (tab and line feed among them) and DEL, U+007F;
// - the C1 controls U+0080 to U+009F, both as UTF-8 (two bytes) and as a lone byte 0x80 to 0x9F
//   outside a valid UTF-8 sequence, which a terminal in an 8-bit mode takes as a control;
// - the bidirectional embeddings, overrides and isolates U+202A to U+202E and U+2066 to U+2069
//   (three bytes each in UTF-8).
// Everything else, printable UTF-8, other bytes and the backslash included, is left as it is,
// so a text that holds no such byte comes back unchanged and escaping twice changes nothing more.
std::string Visible_Text(std::string_view text);

// The columns that `text` takes on a terminal, as `ls` and `column` count them: each valid UTF-8
// character its wcwidth (two for a wide character such as Hangul, none for a combining mark, one
// for a character wcwidth does not know), whatever the program's locale; a byte outside a valid
// sequence one column, unless it lies in 0x80 to 0xBF (none).
std::size_t Display_Width(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong form, no surrogate, nothing past
// U+10FFFF): what a JSON string may hold as it is.
bool Is_Utf8(std::string_view text);

}  // namespace util
