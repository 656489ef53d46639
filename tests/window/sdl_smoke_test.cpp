// Opens the real window, draws a panel and reads the window's pixels back,
// with the renderer the window chooses and with one the user names, and at
// the sizes a user may resize the window to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "screen/panels.h"
#include "screen/pointer_device.h"
#include "screen/screen_kit.h"
#include "window/sdl_window.h"

namespace korvale {
namespace {

TEST(SdlRenderer, SoftwareRasterisersAreKnownByTheirNames) {
  const std::pair<const char*, bool> cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa X11 swrast", true},
      {"Software Rasterizer", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", false},
      {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
      {"", false},  // not OpenGL at all
  };
  for (const auto& [name, software] : cases) EXPECT_EQ(isSoftwareRasteriser(name), software) << name;
}

// The window shows the framebuffer exactly; `driver` is the renderer the user
// names (SDL_RENDER_DRIVER), or none for the window's own choice.
void expectWindowShowsTheFramebuffer(const char* driver) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display";
  if (driver)
    setenv("SDL_RENDER_DRIVER", driver, 1);
  else
    unsetenv("SDL_RENDER_DRIVER");
  struct Unset {
    ~Unset() { unsetenv("SDL_RENDER_DRIVER"); }
  } unset;
  std::unique_ptr<DisplayBackend> window;
  try {
    window = openSdlWindow({.scaleRequest = "2"});
  } catch (const DisplayUnavailable& e) {
    GTEST_SKIP() << e.what();
  }
  const std::string renderer = sdlRendererName(*window);
  if (driver && renderer != driver) GTEST_SKIP() << "the " << driver << " renderer is not available here";
  // A display without a GPU (KORVALE_NO_GPU, set for the virtual display):
  // its OpenGL is a software rasteriser, so the window draws with SDL's own.
  if (!driver && std::getenv("KORVALE_NO_GPU")) {
    EXPECT_EQ(renderer, "software");
    // Its picture goes to the display as it is, not through an OpenGL
    // texture drawn by the same software rasteriser.
    EXPECT_FALSE(sdlSurfaceThroughTexture(*window));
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
  EXPECT_EQ(differing, 0) << "renderer " << renderer;
  EXPECT_EQ(shown.at(100, 210), kPalette[3]);
  EXPECT_EQ(shown.at(118, 298), kPalette[7]);
  beep(kit);  // silent without an audio device, never an error
}

TEST(SdlWindow, ShowsTheFramebufferWithTheRendererItChooses) { expectWindowShowsTheFramebuffer(nullptr); }

TEST(SdlWindow, ShowsTheFramebufferWithOpenGlWhenTheUserNamesIt) { expectWindowShowsTheFramebuffer("opengl"); }

// A window the user resizes shows the picture whole at the largest whole
// scale that fits it, and never becomes smaller than the picture.
TEST(SdlWindow, AResizedWindowKeepsTheLargestWholeScaleThatFits) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display";
  std::unique_ptr<DisplayBackend> window;
  try {
    window = openSdlWindow({.scaleRequest = "1"});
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
  while (kit.presentedGfx != kit.gfx.changes) waitMs(kit, 10);  // the drawing is shown
  RgbImage want;
  composeFrame(kit.gfx, kit.input.pointer, want);
  struct Case {
    int width, height;            // asked for
    int shownWidth, shownHeight;  // the window's size then
    int scale;
  };
  const Case cases[] = {
      {1500, 1100, 1500, 1100, 2},
      {1000, 700, 1000, 700, 1},
      {1300, 1500, 1300, 1500, 2},  // the narrower side decides
      {300, 200, 640, 480, 1},      // held at the picture's size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    resizeSdlWindow(*window, c.width, c.height);
    // The display takes the new size in its own time; the bound only catches a hang.
    auto settled = [&] {
      std::optional<SdlWindowGeometry> g = sdlWindowGeometry(*window);
      return g && g->width == c.shownWidth && g->height == c.shownHeight && g->scale == c.scale;
    };
    for (uint64_t start = window->nowMs(); !settled() && window->nowMs() - start < 60000;) waitMs(kit, 10);
    std::optional<SdlWindowGeometry> g = sdlWindowGeometry(*window);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->width, c.shownWidth);
    EXPECT_EQ(g->height, c.shownHeight);
    EXPECT_EQ(g->scale, c.scale);
    RgbImage shown;
    ASSERT_TRUE(readSdlWindowPixels(*window, shown));
    int differing = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) differing += !(shown.at(x, y) == want.at(x, y));
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace korvale
