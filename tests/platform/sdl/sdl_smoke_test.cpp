// Opens the real window, draws a panel and reads the window's pixels back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/sdl_window.h"
#include "screen/panels.h"
#include "screen/pointer_device.h"
#include "screen/screen_kit.h"

namespace korvale {
namespace {

TEST(SdlWindow, ShowsTheFramebuffer) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display";
  std::unique_ptr<DisplayBackend> window;
  try {
    window = openSdlWindow({.scale = 2});
  } catch (const DisplayUnavailable& e) {
    GTEST_SKIP() << e.what();
  }
  ScreenKit kit(*window);
  initPointer(kit);
  ExitActionsGuard atEnd(kit);
  openGraphics(kit);
  clearBar(kit, 0, 0, 639, 479);
  drawPanel(kit, 120, 300, 400, 40, 8, 7, 8, 0, "KORVALE");
  drawRaisedBox(kit, 20, 200, 280, 20, 1, 15, 3);
  waitMs(kit, 100);  // presents and pumps the window

  RgbImage shown;
  ASSERT_TRUE(readSdlWindowPixels(*window, shown));
  RgbImage want;
  composeFrame(kit.gfx, kit.input.pointer, want);  // the pointer is hidden
  int differing = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) differing += !(shown.at(x, y) == want.at(x, y));
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(shown.at(100, 210), kPalette[3]);
  EXPECT_EQ(shown.at(118, 298), kPalette[7]);
  beep(kit);  // silent without an audio device, never an error
}

}  // namespace
}  // namespace korvale
