// Code page 437, the character set of the screen font and of the keyboard.
#pragma once

#include <cstdint>

namespace korvale {

// The Unicode character that code page 437 shows for a code. Codes 1-31 and
// 127 are the PC's picture glyphs (1 is a smiling face, 21 is the section
// sign), not control characters; code 0 is a blank glyph (U+0000 here).
char32_t cp437ToUnicode(uint8_t code);

// The code page 437 code of a Unicode character, or -1 when it has none.
// Printable ASCII maps to itself; control characters have no code.
int unicodeToCp437(char32_t u);

}  // namespace korvale
