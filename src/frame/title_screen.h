// The title bar across the top of the screen and the drawing area that every
// later screen uses, below it.
#pragma once

#include <cstdint>
#include <functional>

#include "screen/screen_kit.h"

namespace korvale {

inline constexpr int kTitleDotCount = 200;

// The dot field's pseudo-random numbers: xorshift32 from a fixed seed, so
// every start shows the same pattern.
struct DotRandom {
  uint32_t state = 0x4B4F5256u;
  uint32_t next();
  int uniform(int lo, int hi);  // lo..hi inclusive
};

// Draws one number from lo to hi.
using DotDraw = std::function<int(int lo, int hi)>;

// Sets the drawing area to the inside of the middle box and puts
// kTitleDotCount pixels, drawing x, y and colour in that order for each. The
// drawing area's clipping keeps every dot inside the box, whatever the
// numbers are. Leaves the drawing area there.
void drawDotField(ScreenKit& kit, const DotDraw& draw);

// Paints the background and the title bar, leaves the drawing area at
// screen rectangle (0, 25)-(639, 479) and shows the pointer.
void showTitleScreen(ScreenKit& kit);

}  // namespace korvale
