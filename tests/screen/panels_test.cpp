/*
 * Checks the drawing of boxes, centred text and panels pixel by pixel, together with saving and
 * restoring the screen beneath them. Most tests first clear the screen to grey 8, so a pixel that
 * was not painted can be told from black shadow. Saved rectangles sit in numbered slots, which a
 * restore empties again. Coordinates passed to the kit are relative to the drawing area, while px
 * reads absolute screen positions.
 */
#include "screen/panels.h"

#include <gtest/gtest.h>

#include "screen_fixture.h"

namespace korvale {
namespace {

using testing::HeadlessScreen;

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  struct Case { int num, den, want; };
  // Ties go to the even quotient: 99/2 = 49.5 gives 50, 103/2 = 51.5 gives 52 and -5/2 = -2.5
  // gives -2. Other values go to the nearest: 281/8 = 35.125 gives 35.
  for (Case c : {Case{99, 2, 50}, {103, 2, 52}, {12, 2, 6}, {1, 2, 0}, {3, 2, 2}, {-1, 2, 0},
                 {-3, 2, -2}, {-5, 2, -2}, {-88, 2, -44}, {281, 8, 35}, {-7, 8, -1}}) {
    SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
    EXPECT_EQ(roundHalfEvenDiv(c.num, c.den), c.want);
  }
}

TEST(Panels, RaisedBoxToThePixel) {
  HeadlessScreen s;
  clearBar(s.kit, 0, 0, 639, 479);
  drawRaisedBox(s.kit, 20, 200, 280, 20, 1, 15, 3);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      int want = 8;
      bool outline = (x >= 20 && x <= 300 && (y == 200 || y == 220)) ||
                     (y >= 200 && y <= 220 && (x == 20 || x == 300));
      // The order of the tests follows the layers: the outline and the face cover the shadow,
      // which is the same box moved by 3 pixels both ways. The face's last row and column are
      // black.
      if (outline) want = 15;
      else if (x >= 21 && x <= 299 && y >= 201 && y <= 219) want = (y == 219 || x == 299) ? 0 : 3;
      else if (x >= 23 && x <= 303 && y >= 203 && y <= 223) want = 0;
      ASSERT_EQ(s.px(x, y), want) << "at " << x << "," << y;
    }
  EXPECT_EQ(s.kit.gfx.thickness, 1);
}

TEST(Panels, CentredTextAndItsShadow) {
  HeadlessScreen s;
  clearBar(s.kit, 0, 0, 639, 479);
  // Eleven characters are 88 pixels wide, so (100 - 88) / 2 = 6 are left over on the left. The
  // text starts one pixel further, at 7, and ends at 94.
  drawCentredText(s.kit, 0, 100, 4, 2, std::string(11, '\xDB'));  // full blocks
  EXPECT_EQ(s.px(6, 4), 8);
  EXPECT_EQ(s.px(7, 4), 2);
  EXPECT_EQ(s.px(94, 11), 2);
  EXPECT_EQ(s.px(95, 5), 0);   // shadow: one right, one down
  EXPECT_EQ(s.px(8, 12), 0);
  EXPECT_EQ(s.px(95, 4), 8);
  EXPECT_EQ(s.px(7, 12), 8);
}

TEST(Panels, CentredTextWiderThanTheSpanStartsLeftOfIt) {
  HeadlessScreen s;
  clearBar(s.kit, 0, 0, 639, 479);
  drawCentredText(s.kit, 100, 116, 50, 14, "\xDB\xDB\xDB\xDB");  // e = (16-32)/2 = -8
  // The first text pixel is at 100 - 8 + 1 = 93.
  EXPECT_EQ(s.px(93, 50), 14);
  EXPECT_EQ(s.px(92, 50), 8);
}

TEST(Panels, DrawingKeepsThePointerVisibility) {
  HeadlessScreen s;
  showPointer(s.kit);
  ASSERT_TRUE(pointerVisible(s.kit));
  drawPanel(s.kit, 120, 300, 400, 40, 8, 7, 8, 0, "hello");
  drawEditPanel(s.kit, 120, 220, 400, 40, 13);
  EXPECT_TRUE(pointerVisible(s.kit));
  // A hide without its matching show would leave the count away from 0.
  EXPECT_EQ(s.kit.input.pointer.visibility, 0);
}

TEST(Panels, SaveDrawRestoreLeavesTheScreenAsBefore) {
  HeadlessScreen s;
  // Steps of 7 run through all 16 colours, so a shifted or partly restored rectangle shows up as a
  // difference.
  for (int i = 0; i < 640 * 480; i += 7) s.kit.gfx.pixels[i] = static_cast<uint8_t>(i % 16);
  const auto before = s.kit.gfx.pixels;
  for (int round = 0; round < 3000; ++round) {
    // The saved rectangle reaches 5 pixels beyond the panel on each side, because the panel also
    // paints outside its nominal 400 by 40. Slot 3 is index 2 of the array.
    saveRect(s.kit, 115, 215, 525, 265, 3);
    drawEditPanel(s.kit, 120, 220, 400, 40, 13);
    drawShadowText(s.kit, 130, 237, 13, "filename : ");
    restoreRect(s.kit, 115, 215, 3);
    ASSERT_FALSE(s.kit.slots[2].has_value()) << round;
  }
  EXPECT_EQ(s.kit.gfx.pixels, before);
}

TEST(Panels, SlotsOutsideOneToFourDoNothing) {
  HeadlessScreen s;
  saveRect(s.kit, 0, 0, 10, 10, 0);
  saveRect(s.kit, 0, 0, 10, 10, 5);
  for (const auto& slot : s.kit.slots) EXPECT_FALSE(slot.has_value());
  const auto before = s.kit.gfx.pixels;
  restoreRect(s.kit, 0, 0, 2);  // empty slot
  EXPECT_EQ(s.kit.gfx.pixels, before);
}

TEST(Panels, RestoreUsesTheDrawingArea) {
  HeadlessScreen s;
  setDrawingArea(s.kit.gfx, 0, 25, 639, 479);
  // Row 454 of the area is screen row 454 + 25 = 479, so the whole area is cleared.
  clearBar(s.kit, 0, 0, 639, 454);
  saveRect(s.kit, 115, 295, 525, 345, 4);
  drawPanel(s.kit, 120, 300, 400, 40, 8, 7, 8, 0, "message");
  EXPECT_EQ(s.px(118, 325), 7);  // the frame, drawn 25 rows lower on the screen
  restoreRect(s.kit, 115, 295, 4);
  for (int y = 25; y < 480; ++y)
    for (int x = 0; x < 640; ++x) ASSERT_EQ(s.px(x, y), 8) << x << "," << y;
}

}  // namespace
}  // namespace korvale
