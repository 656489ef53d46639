/*
 * Draws the boxes, panels and lettering of the screen and keeps copies of covered areas for
 * putting back. The drawing functions hold a PointerHidden while they work, and since panels call
 * the bevel and text functions, those guards nest. Depth comes from painting order: shadow first,
 * then the face over it, then light and dark edges. Colour, fill and line thickness are shared
 * graphics state that is left changed, so each caller sets what it needs.
 */
#include "screen/panels.h"

#include <cstdlib>

#include "screen/pointer_device.h"

namespace korvale {

// Rounds to the nearest integer, ties to the even one: 5 / 2 gives 2 and 7 / 2 gives 4. For -5 / 2
// the truncated -2, rest -1, becomes -3, rest 1; the tie then moves the odd -3 up to -2. den must
// not be 0.
int roundHalfEvenDiv(int num, int den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  int q = num / den, r = num % den;  // truncated toward zero
  if (r < 0) {
    --q;
    r += den;
  }
  // Now num = q*den + r with 0 <= r < den.
  if (2 * r > den || (2 * r == den && (q & 1))) ++q;
  return q;
}

void clearBar(ScreenKit& kit, int x1, int y1, int x2, int y2) {
  PointerHidden hidden(kit);
  setFillColour(kit.gfx, 8);
  bar(kit.gfx, x1, y1, x2, y2);
}

void drawRaisedBox(ScreenKit& kit, int x, int y, int w, int h, int thickness, int border, int fill) {
  PointerHidden hidden(kit);
  Graphics& g = kit.gfx;
  setLineThickness(g, thickness);
  setFillColour(g, 0);
  // The shadow, offset by 3; the box painted over it leaves only the right and bottom strips.
  bar(g, x + 3, y + 3, x + w + 3, y + h + 3);
  setColour(g, border);
  rectangle(g, x, y, x + w, y + h);
  setFillColour(g, fill);
  bar(g, x + 1, y + 1, x + w - 2, y + h - 2);
  setColour(g, 0);
  // One pen path along the bottom and up the right side, just inside the border.
  moveTo(g, x + 1, y + h - 1);
  lineRel(g, w - 2, 0);
  lineRel(g, 0, 2 - h);
}

void drawSunkenEdge(ScreenKit& kit, int x, int y, int w, int h, int thickness) {
  PointerHidden hidden(kit);
  Graphics& g = kit.gfx;
  setLineThickness(g, thickness);
  // Dark on the left and top, light on the right and bottom, makes the area look pressed in. The
  // relative lines continue from the pen's position, so their order matters.
  setColour(g, 0);
  moveTo(g, x, y + h);
  lineRel(g, 0, -h);
  lineRel(g, w, 0);
  setColour(g, 7);
  lineRel(g, 0, h);
  lineRel(g, -w, 0);
}

// The path runs one pixel inside the box and returns to its start, changing colour at the top
// right corner.
void drawBevel(ScreenKit& kit, int x, int y, int w, int h, int topLeft, int bottomRight) {
  PointerHidden hidden(kit);
  Graphics& g = kit.gfx;
  setLineThickness(g, 1);
  setColour(g, topLeft);
  moveTo(g, x + 1, y + h - 1);
  lineRel(g, 0, 2 - h);
  lineRel(g, w - 2, 0);
  setColour(g, bottomRight);
  lineRel(g, 0, h - 2);
  lineRel(g, 2 - w, 0);
}

void drawPanel(ScreenKit& kit, int x, int y, int w, int h, int fill, int frame, int border,
               int textColour, std::string_view title) {
  PointerHidden hidden(kit);
  Graphics& g = kit.gfx;
  int ty = y + roundHalfEvenDiv(h, 2);
  setFillColour(g, 0);
  bar(g, x + 1, y + 1, x + w + 4, y + h + 4);
  setFillColour(g, fill);
  setLineThickness(g, 3);
  setColour(g, border);
  rectangle(g, x, y, x + w, y + h);
  bar(g, x + 1, y + 1, x + w - 1, y + h - 1);
  setLineThickness(g, 1);
  setColour(g, frame);
  rectangle(g, x - 2, y - 2, x + w + 2, y + h + 2);
  // Starting 3 pixels above the middle roughly centres 8-pixel lettering: y = 300 and h = 40 put
  // it at 317.
  drawCentredText(kit, x, x + w, ty - 3, textColour, title);
  // Comes after the fill, which would otherwise paint over these inner edges.
  drawBevel(kit, x, y, w, h, frame, 0);
}

void drawEditPanel(ScreenKit& kit, int x, int y, int w, int h, int frame) {
  PointerHidden hidden(kit);
  Graphics& g = kit.gfx;
  setFillColour(g, 0);
  bar(g, x + 1, y + 1, x + w + 4, y + h + 4);
  setFillColour(g, 8);
  setLineThickness(g, 3);
  setColour(g, 8);
  rectangle(g, x, y, x + w, y + h);
  bar(g, x + 1, y + 1, x + w - 1, y + h - 1);
  setLineThickness(g, 1);
  setColour(g, frame);
  rectangle(g, x - 2, y - 2, x + w + 2, y + h + 2);
  drawBevel(kit, x, y, w, h, 7, 0);
  drawSunkenEdge(kit, x + 3, y + 3, w - 6, h - 6, 1);
}

void drawShadowText(ScreenKit& kit, int x, int y, int colour, std::string_view s) {
  PointerHidden hidden(kit);
  setColour(kit.gfx, 0);
  outTextXY(kit.gfx, x + 1, y + 1, s);
  setColour(kit.gfx, colour);
  outTextXY(kit.gfx, x, y, s);
}

void drawCentredText(ScreenKit& kit, int left, int right, int y, int colour, std::string_view s) {
  PointerHidden hidden(kit);
  // With edges 120 and 520, 48 characters leave 400 - 384 = 16, so e is 8 and the text starts at
  // 129. A text wider than the space gives a negative e and spills over both edges.
  int e = roundHalfEvenDiv(right - left - 8 * static_cast<int>(s.size()), 2);
  setColour(kit.gfx, 0);
  outTextXY(kit.gfx, left + e + 2, y + 1, s);
  setColour(kit.gfx, colour);
  outTextXY(kit.gfx, left + e + 1, y, s);
}

// A slot outside 1 to 4 is ignored. Saving into a slot in use replaces the picture it held.
void saveRect(ScreenKit& kit, int x1, int y1, int x2, int y2, int slot) {
  if (slot < 1 || slot > 4) return;
  PointerHidden hidden(kit);
  kit.slots[static_cast<std::size_t>(slot - 1)] = copyRectOut(kit.gfx, x1, y1, x2, y2);
}

// x and y should be the top left corner given to saveRect, since the copy is placed there. The
// slot is emptied afterwards, so a second restore draws nothing.
void restoreRect(ScreenKit& kit, int x, int y, int slot) {
  if (slot < 1 || slot > 4) return;
  auto& held = kit.slots[static_cast<std::size_t>(slot - 1)];
  if (!held) return;
  PointerHidden hidden(kit);
  copyRectIn(kit.gfx, x, y, *held);
  held.reset();
}

}  // namespace korvale
