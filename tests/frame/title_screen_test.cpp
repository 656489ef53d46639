/*
 * Draws the title screen on a headless display and checks the result pixel by pixel. A test sets
 * up its own TitleScreen, calls showTitleScreen or just drawDotField on its kit, and reads the 640
 * by 480 pixels back by screen coordinates. Two dot tests pass in number generators of their own,
 * to see which ranges are asked for and whether a dot can leave the middle box. Colours are
 * palette numbers, with 2 for the box borders and 8 for the background.
 */
#include "frame/title_screen.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "display/headless_backend.h"
#include "frame/frame_support.h"
#include "screen/pointer_device.h"

namespace korvale::testing {
namespace {

// The kit is built on the backend, so backend has to stay declared before it: members are
// constructed in that order and destroyed in reverse.
struct TitleScreen {
  TitleScreen() : kit(backend) {
    initPointer(kit);
    openGraphics(kit);
  }
  int px(int x, int y) const { return pixelAt(kit.gfx, x, y); }
  HeadlessBackend backend;
  ScreenKit kit;
};

// Dot offsets 0 to 436 and 0 to 12, counted from the corner (101, 1), give x 101 to 537 and y 1 to
// 13.
bool insideMiddleBox(int x, int y) { return x >= 101 && x <= 537 && y >= 1 && y <= 13; }

TEST(TitleScreen, BoxesCoverTheWidthWithShadowsOnTheDarkGreyBackground) {
  TitleScreen t;
  showTitleScreen(t.kit);
  struct Case {
    int x, y, colour;
    const char* what;
  };
  const Case cases[] = {
      {0, 0, 2, "left box, top left corner"},         {100, 0, 2, "left and middle box share x 100"},
      {100, 15, 2, "left box, bottom border"},        {539, 0, 2, "middle and right box share x 539"},
      {639, 15, 2, "right box, bottom right corner"}, {50, 7, 0, "left box inside"},
      {600, 2, 0, "right box inside above the text"}, {50, 16, 0, "left box shadow below"},
      {103, 18, 0, "left box shadow, last line"},     {300, 18, 0, "middle box shadow"},
      {639, 18, 0, "right box shadow, cut at the edge"},
      {50, 19, 8, "background below the shadow"},     {2, 17, 8, "left of the shadow"},
      {320, 300, 8, "background in the middle"},      {639, 479, 8, "background, far corner"},
      {0, 479, 8, "background, bottom left"},
  };
  for (const Case& c : cases) EXPECT_EQ(t.px(c.x, c.y), c.colour) << c.what << " at (" << c.x << ", " << c.y << ")";
}

// At 8 pixels a character, the 11 of the version take 88 and the 7 of the name 56.
TEST(TitleScreen, TextsStandAtTheirCentredPlaces) {
  TitleScreen t;
  showTitleScreen(t.kit);
  // (100 - 88) / 2 = 6 from 540, plus 1; (440 - 56) / 2 = 192 from 100, plus 1.
  EXPECT_EQ(readText(t.kit.gfx, 547, 4, 2, 11), "version 1.0");
  EXPECT_EQ(readText(t.kit.gfx, 293, 4, 15, 7), "KORVALE");
}

TEST(TitleScreen, LeavesTheDrawingAreaBelowTheTitleBarAndShowsThePointer) {
  TitleScreen t;
  EXPECT_FALSE(pointerVisible(t.kit));
  showTitleScreen(t.kit);
  EXPECT_TRUE(pointerVisible(t.kit));
  EXPECT_EQ(t.kit.gfx.area.x1, 0);
  EXPECT_EQ(t.kit.gfx.area.y1, 25);
  EXPECT_EQ(t.kit.gfx.area.x2, 639);
  EXPECT_EQ(t.kit.gfx.area.y2, 479);

  std::vector<uint8_t> titleBar(t.kit.gfx.pixels.begin(), t.kit.gfx.pixels.begin() + 640 * 25);
  putPixel(t.kit.gfx, 0, 0, 14);
  setFillColour(t.kit.gfx, 12);
  // Unclipped, this bar would reach from screen row -5 to row 30. Cut at the drawing area it
  // starts at row 25 and paints over the pixel just set at (0, 25).
  bar(t.kit.gfx, -10, -30, 700, 5);
  EXPECT_EQ(t.px(0, 25), 12) << "drawing-area point (0, 0) is screen point (0, 25)";
  EXPECT_TRUE(std::equal(titleBar.begin(), titleBar.end(), t.kit.gfx.pixels.begin()))
      << "something was drawn over the title bar";
}

TEST(TitleScreen, DotsLieInsideTheMiddleBoxInTheGivenColours) {
  TitleScreen t;
  showTitleScreen(t.kit);
  int dots = 0;
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 640; ++x) {
      int c = t.px(x, y);
      // 2 is also the boxes' border, 8 the background.
      bool dotColour = c >= 1 && c <= 14 && c != 2 && c != 8;
      if (!dotColour) continue;
      EXPECT_TRUE(insideMiddleBox(x, y)) << "colour " << c << " at (" << x << ", " << y << ")";
      ++dots;
    }
  // 200 dots; a few share a pixel, are green or lie under the name.
  EXPECT_GT(dots, 120);
  EXPECT_LE(dots, kTitleDotCount);
}

TEST(TitleScreen, DrawsXThenYThenColourFromTheirRangesTwoHundredTimes) {
  TitleScreen t;
  std::vector<std::pair<int, int>> asked;
  drawDotField(t.kit, [&](int lo, int hi) {
    asked.emplace_back(lo, hi);
    return lo;
  });
  // Stops here on a wrong count, since the loop below reads the requests in threes.
  ASSERT_EQ(asked.size(), 3u * kTitleDotCount);
  for (std::size_t i = 0; i < asked.size(); i += 3) {
    SCOPED_TRACE("dot " + std::to_string(i / 3));
    EXPECT_EQ(asked[i], std::make_pair(0, 436));
    EXPECT_EQ(asked[i + 1], std::make_pair(0, 12));
    EXPECT_EQ(asked[i + 2], std::make_pair(1, 14));
  }
  EXPECT_EQ(t.px(101, 1), 1) << "every dot at the box's top left corner in colour 1";
}

TEST(TitleScreen, DotsStayInsideWhateverNumbersTheGeneratorGives) {
  TitleScreen t;
  setFillColour(t.kit.gfx, 8);
  bar(t.kit.gfx, 0, 0, 639, 479);
  // 436 and 12 are the last allowed offsets, 437 and 13 one too far. Ten values taken three per
  // dot line up again only after ten dots, so each value gets its turn as x, as y and as colour.
  const int wild[] = {-1000, -1, 437, 13, 5000, 0, 436, 12, -7, 600};
  std::size_t next = 0;
  drawDotField(t.kit, [&](int, int) { return wild[next++ % std::size(wild)]; });
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      if (!insideMiddleBox(x, y)) {
        ASSERT_EQ(t.px(x, y), 8) << "dot outside at (" << x << ", " << y << ")";
      }
    }
}

TEST(TitleScreen, EveryStartShowsTheSamePattern) {
  TitleScreen a, b;
  showTitleScreen(a.kit);
  showTitleScreen(b.kit);
  EXPECT_EQ(a.kit.gfx.pixels, b.kit.gfx.pixels);
  DotRandom r;
  for (int i = 0; i < 1000; ++i) {
    int v = r.uniform(1, 14);
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 14);
  }
}

}  // namespace
}  // namespace korvale::testing
