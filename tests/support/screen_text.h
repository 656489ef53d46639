// Reading screen text back from pixels, for the tests of the screen and the
// whole program.
#pragma once

#include <functional>
#include <string>

#include "display/display_backend.h"
#include "display/font.h"
#include "display/graphics.h"

namespace korvale::testing {

// Colour index of a picture pixel (-1 for a colour outside the palette).
inline int paletteIndex(const RgbImage& image, int x, int y) {
  Rgb c = image.at(x, y);
  for (int i = 0; i < 16; ++i)
    if (kPalette[static_cast<std::size_t>(i)] == c) return i;
  return -1;
}

// Reads `length` characters of 8x8 text whose glyph pixels have `colour`,
// the first character's top left corner at (x, y). A cell that matches no
// glyph reads as '\x01'.
inline std::string readText(const std::function<int(int, int)>& colourAt, int x, int y, int colour, int length) {
  auto matches = [&](int cell, int code) {
    const unsigned char* rows = glyphRows(static_cast<uint8_t>(code));
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        bool lit = colourAt(x + 8 * cell + c, y + r) == colour;
        if (lit != ((rows[r] & (0x80 >> c)) != 0)) return false;
      }
    return true;
  };
  std::string text;
  for (int cell = 0; cell < length; ++cell) {
    char found = '\x01';
    // Printable ASCII first, so that a blank cell reads as a blank.
    for (int code = 32; code < 127 && found == '\x01'; ++code)
      if (matches(cell, code)) found = static_cast<char>(code);
    for (int code = 128; code < 256 && found == '\x01'; ++code)
      if (matches(cell, code)) found = static_cast<char>(code);
    text.push_back(found);
  }
  return text;
}

inline std::string readText(const RgbImage& image, int x, int y, int colour, int length) {
  return readText([&](int px, int py) { return paletteIndex(image, px, py); }, x, y, colour, length);
}

inline std::string readText(const Graphics& g, int x, int y, int colour, int length) {
  return readText([&](int px, int py) { return pixelAt(g, px, py); }, x, y, colour, length);
}

}  // namespace korvale::testing
