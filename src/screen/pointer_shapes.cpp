/*
 * Builds the twelve pointer pictures, each a pair of 16 by 16 bit masks with a hot spot, and hands
 * them out by number. Text art goes through a converter that derives the black outline, while the
 * arrow is given as ready masks. The table is filled on the first lookup, and lookups return
 * references into it that hold until program exit.
 */
#include <array>
#include <string_view>

#include "screen/pointer_device.h"

namespace korvale {

namespace {

// Shapes 2-12 are drawn here as white pixels ('o'); every pixel next to one
// becomes the black outline, the rest stays transparent.
PointerShape fromArt(std::array<std::string_view, 16> art, int hotX, int hotY) {
  // The range tests must come before the indexing: the outline search asks for rows and columns -1
  // and 16, and art rows may be short or empty. Whatever lies outside counts as not white.
  auto white = [&](int r, int c) {
    return r >= 0 && r < 16 && c >= 0 && c < 16 && c < static_cast<int>(art[r].size()) &&
           art[r][c] == 'o';
  };
  PointerShape s;
  s.hotX = hotX;
  s.hotY = hotY;
  for (int r = 0; r < 16; ++r) {
    uint16_t screen = 0xFFFF, cursor = 0;
    for (int c = 0; c < 16; ++c) {
      // Column 0 is the highest bit. Row 0 of shape 2 is white in column 7 only, but row 1 is
      // white in columns 6 to 8, so columns 5 to 9 are cleared on screen: screen 0xF83F, cursor
      // 0x0100.
      uint16_t bit = static_cast<uint16_t>(0x8000u >> c);
      bool edge = false;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) edge = edge || white(r + dr, c + dc);
      // The search above includes the pixel itself, so edge is true for white pixels too; white
      // must be tested first.
      if (white(r, c)) {
        screen &= static_cast<uint16_t>(~bit);
        cursor |= bit;
      } else if (edge) {
        screen &= static_cast<uint16_t>(~bit);
      }
    }
    s.screenMask[r] = screen;
    s.cursorMask[r] = cursor;
  }
  return s;
}

PointerShape arrow() {
  // The outline is already in these masks: the second row, 0x1FFF with 0x4000, gives black, white,
  // black, then transparent pixels.
  return PointerShape{
      {0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
       0x003F, 0x001F, 0x000F, 0x00FF, 0x10FF, 0xF87F, 0xF87F, 0xF87F},
      {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
       0x7F80, 0x7FC0, 0x7C00, 0x6600, 0x0600, 0x0300, 0x0300, 0x0000},
      0, 0};
}

std::array<PointerShape, 12> buildTable() {
  std::array<PointerShape, 12> t;
  t[0] = arrow();
  t[1] = fromArt({".......o", "......ooo", ".....ooooo", "....ooooooo", "...ooooooooo",
                  "..ooooooooooo", ".ooooooooooooo", "......ooo", "......ooo", "......ooo",
                  "......ooo", "......ooo", "......ooo", "", "", ""},
                 7, 0);
  t[2] = fromArt({"....o", "...oo", "..ooo", ".ooooooooooooo", "oooooooooooooo",
                  ".ooooooooooooo", "..ooo", "...oo", "....o", "", "", "", "", "", "", ""},
                 0, 4);
  t[3] = fromArt({"", "", "", "", "..............o", ".............oo", "............oo",
                  "...........oo", ".o........oo", ".oo......oo", "..oo....oo", "...oo..oo",
                  "....oooo", ".....oo", "", ""},
                 5, 8);
  t[4] = fromArt({".....oo", ".....oo", ".....oo", ".....oo", ".....oooooooo", ".....oooooooooo",
                  ".oo..oooooooooo", ".ooo.oooooooooo", "..oooooooooooo", "...ooooooooooo",
                  "....oooooooooo", ".....oooooooo", ".....oooooooo", "", "", ""},
                 5, 0);
  t[5] = fromArt({"", "", "..o.........o", "...o.......o", "....o.....o", ".....o...o",
                  "......o.o", ".......o", "......o.o", ".....o...o", "....o.....o",
                  "...o.......o", "..o.........o", "", "", ""},
                 8, 7);
  t[6] = fromArt({"", "..ooooooooooooo", "...ooooooooooo", "....ooooooooo", ".....ooooooo",
                  "......ooooo", ".......ooo", "........o", "........o", ".......ooo",
                  "......ooooo", ".....ooooooo", "....ooooooooo", "...ooooooooooo",
                  "..ooooooooooooo", ""},
                 8, 8);
  t[7] = arrow();
  t[8] = fromArt({"", "", "", "", "", ".....o", "....oo", "...ooooooooooooo", ".oooooooooooooo",
                  "...ooooooooooooo", "....oo", ".....o", "", "", "", ""},
                 1, 8);
  t[9] = fromArt({"", "", "", "", "", "..........o", "..........oo", "ooooooooooooo",
                  "oooooooooooooo", "ooooooooooooo", "..........oo", "..........o", "", "", "", ""},
                 14, 8);
  t[10] = fromArt({"", ".......o", "......ooo", ".....ooooo", ".......o", ".......o", ".......o",
                   ".......o", ".......o", ".......o", ".......o", ".......o", ".......o",
                   ".......o", "", ""},
                  7, 1);
  t[11] = fromArt({"", "", ".......o", ".......o", ".......o", ".......o", ".......o", ".......o",
                   ".......o", ".......o", ".......o", ".......o", ".....ooooo", "......ooo",
                   ".......o", ""},
                  7, 14);
  return t;
}

}  // namespace

const PointerShape& pointerShape(int shape) {
  static const std::array<PointerShape, 12> table = buildTable();
  // An unknown number falls back to the arrow, which keeps the index within 0 to 11.
  if (shape < 1 || shape > 12) shape = 1;
  return table[static_cast<std::size_t>(shape - 1)];
}

}  // namespace korvale
