/*
 * Paints the background, the title boxes, the dots and the title in that order, so that each lies
 * over the one before, and then moves the drawing area below the bar.
 */
#include "frame/title_screen.h"

#include "screen/panels.h"
#include "screen/pointer_device.h"

namespace korvale {

uint32_t DotRandom::next() {
  // A state of zero would stay zero through every shift, so the seed must not be zero.
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

int DotRandom::uniform(int lo, int hi) {
  // For 1 to 14 the span is 14 and the remainder 0 to 13.
  uint32_t span = static_cast<uint32_t>(hi - lo) + 1;
  return lo + static_cast<int>(next() % span);
}

void drawDotField(ScreenKit& kit, const DotDraw& draw) {
  PointerHidden hidden(kit);
  setDrawingArea(kit.gfx, 101, 1, 537, 13);
  for (int i = 0; i < kTitleDotCount; ++i) {
    int x = draw(0, 436);
    int y = draw(0, 12);
    int colour = draw(1, 14);
    putPixel(kit.gfx, x, y, colour);
  }
}

void showTitleScreen(ScreenKit& kit) {
  {
    PointerHidden hidden(kit);
    // The fresh screen has no pixel of colour 7, so this paints all of it.
    setFillColour(kit.gfx, 8);
    floodFill(kit.gfx, 5, 5, 7);
  }
  drawRaisedBox(kit, 0, 0, 100, 15, 1, 2, 0);
  drawRaisedBox(kit, 100, 0, 439, 15, 1, 2, 0);
  drawRaisedBox(kit, 539, 0, 100, 15, 1, 2, 0);
  drawCentredText(kit, 540, 640, 4, 2, "version 1.0");

  DotRandom random;
  drawDotField(kit, [&random](int lo, int hi) { return random.uniform(lo, hi); });

  // drawDotField left the area inside the middle box, while the title's coordinates count from the
  // screen's corner.
  setDrawingArea(kit.gfx, 0, 0, kScreenWidth - 1, kScreenHeight - 1);
  drawCentredText(kit, 100, 540, 4, 15, "KORVALE");
  // From here on nothing can draw over the title bar.
  setDrawingArea(kit.gfx, 0, 25, kScreenWidth - 1, kScreenHeight - 1);
  showPointer(kit);
}

}  // namespace korvale
