/*
 * Draws into a fresh Graphics and reads the pixels back in screen coordinates, while the drawing
 * calls take theirs relative to the drawing area. Colours, line thickness, current position and
 * area are state kept in Graphics, so a test sets them before the call that uses them. Counting a
 * colour over the whole 640x480 screen, beside a count or probe at the expected place, shows that
 * nothing landed elsewhere.
 */
#include "display/graphics.h"

#include <gtest/gtest.h>

namespace korvale {
namespace {

int at(const Graphics& g, int x, int y) { return pixelAt(g, x, y); }

// Counts screen pixels of a colour inside a screen rectangle.
int count(const Graphics& g, int colour, int x1, int y1, int x2, int y2) {
  int n = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) n += at(g, x, y) == colour;
  return n;
}

TEST(Palette, IsTheSixteenColourDefault) {
  // Each channel is 0, 55, AA or FF: bit 3 adds 55, the colour bits add AA,
  // except brown (6), whose green is 55.
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    uint8_t lo = (i & 8) ? 0x55 : 0x00;
    // Bits 4, 2 and 1 are red, green and blue. Colour 12 is 8 + 4: lo is 55, red becomes 55 + AA =
    // FF, and green and blue stay 55.
    Rgb want{static_cast<uint8_t>(lo + ((i & 4) ? 0xAA : 0)),
             static_cast<uint8_t>(lo + ((i & 2) ? 0xAA : 0)),
             static_cast<uint8_t>(lo + ((i & 1) ? 0xAA : 0))};
    if (i == 6) want.g = 0x55;
    EXPECT_EQ(kPalette[i], want);
  }
}

TEST(Graphics, BarAndRectangleCornersAreInclusive) {
  Graphics g;
  setFillColour(g, 3);
  bar(g, 10, 20, 12, 21);
  EXPECT_EQ(count(g, 3, 0, 0, 639, 479), 6);
  EXPECT_EQ(at(g, 12, 21), 3);
  setColour(g, 5);
  rectangle(g, 100, 100, 104, 103);
  EXPECT_EQ(count(g, 5, 0, 0, 639, 479), 14);  // 5x4 outline
  EXPECT_EQ(at(g, 102, 101), 0);
}

TEST(Graphics, ThickLinesAreCentredOnTheirPath) {
  Graphics g;
  setColour(g, 4);
  setLineThickness(g, 3);
  moveTo(g, 50, 50);
  lineRel(g, 10, 0);
  // The line covers x 50 to 60, 11 pixels, in three rows: 33. The same count within rows 49 to 51
  // shows one extra row on either side of the path.
  EXPECT_EQ(count(g, 4, 0, 0, 639, 479), 33);
  EXPECT_EQ(count(g, 4, 50, 49, 60, 51), 33);
  rectangle(g, 200, 200, 210, 210);  // covers 199..211 outside, 201..209 inside edge
  EXPECT_EQ(at(g, 199, 199), 4);
  EXPECT_EQ(at(g, 201, 201), 4);
  EXPECT_EQ(at(g, 202, 202), 0);
  EXPECT_EQ(at(g, 198, 205), 0);
}

TEST(Graphics, LineRelativeDrawsBothEndsAndMovesOn) {
  Graphics g;
  setColour(g, 14);
  moveTo(g, 5, 5);
  lineRel(g, 3, 0);
  lineRel(g, 0, -2);
  EXPECT_EQ(g.curX, 8);
  EXPECT_EQ(g.curY, 3);
  for (int x = 5; x <= 8; ++x) EXPECT_EQ(at(g, x, 5), 14) << x;
  EXPECT_EQ(at(g, 8, 3), 14);
  EXPECT_EQ(at(g, 4, 5), 0);
  // Four pixels across and three up share the corner (8, 5), which counts once: 4 + 3 - 1 = 6.
  EXPECT_EQ(count(g, 14, 0, 0, 639, 479), 6);
}

TEST(Graphics, DrawingIsOffsetByTheAreaOriginAndClipped) {
  Graphics g;
  setDrawingArea(g, 100, 50, 199, 149);
  setFillColour(g, 9);
  bar(g, -20, -20, 1000, 1000);
  EXPECT_EQ(count(g, 9, 0, 0, 639, 479), 100 * 100);
  EXPECT_EQ(count(g, 9, 100, 50, 199, 149), 100 * 100);
  putPixel(g, 0, 0, 2);
  EXPECT_EQ(at(g, 100, 50), 2);
  putPixel(g, 100, 0, 2);  // just right of the area
  EXPECT_EQ(at(g, 200, 50), 0);
  setColour(g, 15);
  outTextXY(g, 96, 10, "\xDB\xDB");  // two full blocks, the second wholly outside
  // The first block starts at column 96 of an area 100 wide, so columns 96 to 99 remain, in 8
  // rows. On the screen that is x 196 to 199 and y 60 to 67.
  EXPECT_EQ(count(g, 15, 0, 0, 639, 479), 4 * 8);
  EXPECT_EQ(count(g, 15, 196, 60, 199, 67), 4 * 8);
}

TEST(Graphics, AnAreaOutsideTheScreenIsRefused) {
  Graphics g;
  setDrawingArea(g, 0, 25, 639, 479);
  // Column 640 and row 480 lie one past the last ones. The refused call leaves the earlier area in
  // force, which is why y1 is still 25.
  setDrawingArea(g, 0, 0, 640, 480);
  EXPECT_EQ(g.area.y1, 25);
  EXPECT_EQ(g.area.x2, 639);
}

TEST(Graphics, FloodFillStopsAtTheBorderColour) {
  Graphics g;
  setFillColour(g, 1);
  bar(g, 0, 0, 639, 479);  // background with the fill's neighbour colour
  setColour(g, 4);
  rectangle(g, 10, 10, 50, 40);
  setColour(g, 2);
  moveTo(g, 20, 11);  // a line of another colour across the interior is filled over
  lineRel(g, 0, 28);
  setFillColour(g, 14);
  floodFill(g, 30, 20, 4);
  // Inside the border lie x 11 to 49 and y 11 to 39, 39 by 29 pixels. The crossing line spans that
  // full height, so a fill that stopped at it would miss one side.
  EXPECT_EQ(count(g, 14, 0, 0, 639, 479), 39 * 29);
  EXPECT_EQ(count(g, 4, 0, 0, 639, 479), 2 * 41 + 2 * 29);
  EXPECT_EQ(at(g, 9, 20), 1);
  EXPECT_EQ(at(g, 51, 20), 1);
}

TEST(Graphics, FloodFillStaysInsideTheDrawingArea) {
  Graphics g;
  setDrawingArea(g, 10, 10, 19, 19);
  setFillColour(g, 6);
  floodFill(g, 5, 5, 4);
  // No pixel has the border colour here, so the area's own edges must stop the fill at 10 by 10.
  EXPECT_EQ(count(g, 6, 0, 0, 639, 479), 100);
  floodFill(g, -1, 5, 4);  // seed outside the area: nothing
  EXPECT_EQ(count(g, 6, 0, 0, 639, 479), 100);
}

TEST(Graphics, CopyOutAndInRoundTrips) {
  Graphics g;
  // Colours repeat after 16 pixels but rows after 20, so neighbouring rows differ and a wrong row
  // stride would show.
  for (int i = 0; i < 200; ++i) putPixel(g, 30 + i % 20, 40 + i / 20, i % 16);
  PixelBlock b = copyRectOut(g, 30, 40, 49, 49);
  ASSERT_EQ(b.width, 20);
  ASSERT_EQ(b.height, 10);
  Graphics copy;
  copyRectIn(copy, 300, 200, b);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(at(copy, 300 + i % 20, 200 + i / 20), i % 16) << i;
}

}  // namespace
}  // namespace korvale
