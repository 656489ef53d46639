/*
 * Checks how the window's scale and position are chosen from the usable desktop area, the room
 * kept for the frame and an optional requested scale. A table of screens and requests goes through
 * chooseWindow, which gets everything as arguments, so no display is needed. A second test pins
 * the full wording of the note that comes with a refused request.
 */
#include "window/window_scale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvale {
namespace {

TEST(WindowScale, TheLargestWholeScaleThatFitsOrTheOneAskedFor) {
  struct Case {
    const char* what;
    DesktopArea usable;
    FrameAllowance frame;
    // Absent and empty both leave the choice to the screen without a note; "1", "2" and "3" are
    // taken even where the picture does not fit.
    std::optional<std::string_view> requested;
    int scale;
    // Top left corner of the picture, not of its frame, in desktop coordinates; absent when the
    // area has no positive size. On 1366x740 at scale 1, x = (1366 - 640) / 2 = 363 and y = 48 +
    // (740 - 48 - 480) / 2 = 154. An area too small gives 8, 48 from its origin, so the frame's
    // top and left edges stay reachable.
    std::optional<int> x, y;
    bool noted;
  };
  const FrameAllowance f = kFrameAllowance;
  // With this allowance scale 2 needs 1280 + 16 by 960 + 48 pixels, hence the rows at 1296x1008
  // and one pixel below it either way. The automatic choice may pass 3, as 3840x2120 shows, though
  // a request for 4 is refused.
  const Case cases[] = {
      {"1366x768 less a panel", {0, 0, 1366, 740}, f, std::nullopt, 1, 363, 154, false},
      {"1366x768 whole", {0, 0, 1366, 768}, f, std::nullopt, 1, 363, 168, false},
      {"1920x1080 less a 48-pixel taskbar", {0, 0, 1920, 1032}, f, std::nullopt, 2, 320, 60, false},
      {"1920x1080 with a top bar", {0, 32, 1920, 1048}, f, std::nullopt, 2, 320, 100, false},
      {"1600x1200 without a window manager", {0, 0, 1600, 1200}, f, std::nullopt, 2, 160, 144, false},
      {"exactly tall enough for 2 with its frame", {0, 0, 1296, 1008}, f, std::nullopt, 2, 8, 48, false},
      {"one pixel short of 2", {0, 0, 1296, 1007}, f, std::nullopt, 1, 328, 287, false},
      {"one pixel too narrow for 2", {0, 0, 1295, 1008}, f, std::nullopt, 1, 327, 288, false},
      {"2560x1440 less a panel", {0, 0, 2560, 1400}, f, std::nullopt, 2, 640, 244, false},
      {"3840x2160", {0, 0, 3840, 2120}, f, std::nullopt, 4, 640, 124, false},
      {"a second display to the right", {1920, 0, 1366, 740}, f, std::nullopt, 1, 2283, 154, false},
      {"smaller than the picture", {0, 0, 600, 400}, f, std::nullopt, 1, 8, 48, false},
      {"area not known", {0, 0, 0, 0}, f, std::nullopt, 1, std::nullopt, std::nullopt, false},
      {"no frame allowance", {0, 0, 1280, 960}, {0, 0}, std::nullopt, 2, 0, 0, false},
      {"3 asked for on a small screen", {0, 0, 1366, 740}, f, "3", 3, 8, 48, false},
      {"1 asked for on a large screen", {0, 0, 1920, 1032}, f, "1", 1, 640, 300, false},
      {"2 asked for, area not known", {0, 0, -1, 5}, f, "2", 2, std::nullopt, std::nullopt, false},
      {"empty: none asked for", {0, 0, 1920, 1032}, f, "", 2, 320, 60, false},
      {"4 is refused", {0, 0, 1920, 1032}, f, "4", 2, 320, 60, true},
      {"0 is refused", {0, 0, 1366, 740}, f, "0", 1, 363, 154, true},
      {"a blank before the digit", {0, 0, 1920, 1032}, f, " 2", 2, 320, 60, true},
      {"a word", {0, 0, 1366, 740}, f, "big", 1, 363, 154, true},
      {"a fraction", {0, 0, 1920, 1032}, f, "1.5", 2, 320, 60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowChoice choice = chooseWindow(c.usable, c.frame, c.requested);
    EXPECT_EQ(choice.scale, c.scale);
    // Compares optionals, so a position given for an unknown area fails too.
    EXPECT_EQ(choice.x, c.x);
    EXPECT_EQ(choice.y, c.y);
    EXPECT_EQ(!choice.note.empty(), c.noted) << choice.note;
  }
}

TEST(WindowScale, ARefusedRequestNamesTheValueAndTheScaleTaken) {
  const WindowChoice choice = chooseWindow({0, 0, 1366, 740}, kFrameAllowance, "two");
  EXPECT_EQ(choice.note,
            "KORVALE_SCALE=\"two\" is not 1, 2 or 3; the window takes scale 1, the largest that fits the screen");
}

}  // namespace
}  // namespace korvale
