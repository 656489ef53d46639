// The 8x8 code page 437 screen font (generated at build time from the
// console font package, see tools/fontgen.cpp).
#pragma once

#include <cstdint>

namespace korvale {

extern const unsigned char kFontGlyphs[256 * 8];
extern const char kFontSourceFile[];  // the font file it was made from

// Eight rows of one glyph, top row first; bit 7 is the leftmost pixel.
inline const unsigned char* glyphRows(uint8_t code) { return &kFontGlyphs[code * 8]; }

}  // namespace korvale
