// The screen toolkit's visual vocabulary: background bars, raised boxes,
// bevels, panels, shadowed and centred text, and saved screen rectangles.
// Every operation hides the pointer while it draws. Coordinates are
// drawing-area coordinates.
#pragma once

#include <string_view>

#include "screen/screen_kit.h"

namespace korvale {

// num / den rounded to the nearest integer, halves to the even neighbour.
int roundHalfEvenDiv(int num, int den);

void clearBar(ScreenKit& kit, int x1, int y1, int x2, int y2);
void drawRaisedBox(ScreenKit& kit, int x, int y, int w, int h, int thickness, int border, int fill);
void drawSunkenEdge(ScreenKit& kit, int x, int y, int w, int h, int thickness);
void drawBevel(ScreenKit& kit, int x, int y, int w, int h, int topLeft, int bottomRight);
void drawPanel(ScreenKit& kit, int x, int y, int w, int h, int fill, int frame, int border,
               int textColour, std::string_view title);
void drawEditPanel(ScreenKit& kit, int x, int y, int w, int h, int frame);
void drawShadowText(ScreenKit& kit, int x, int y, int colour, std::string_view s);
void drawCentredText(ScreenKit& kit, int left, int right, int y, int colour, std::string_view s);

// Slots 1..4; other slot numbers do nothing. Saving into a slot that still
// holds a rectangle replaces it; restoring an empty slot does nothing.
void saveRect(ScreenKit& kit, int x1, int y1, int x2, int y2, int slot);
void restoreRect(ScreenKit& kit, int x, int y, int slot);

}  // namespace korvale
