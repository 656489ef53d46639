// A screen toolkit over the headless display, with a script to play.
#pragma once

#include "display/headless_backend.h"
#include "screen/pointer_device.h"
#include "screen/screen_kit.h"

namespace korvale::testing {

struct HeadlessScreen {
  explicit HeadlessScreen(InputScript script = {}, bool pointer = true)
      : backend(std::move(script), pointer), kit(backend) {
    initPointer(kit);
    openGraphics(kit);
  }
  int px(int x, int y) const { return pixelAt(kit.gfx, x, y); }

  HeadlessBackend backend;
  ScreenKit kit;
};

}  // namespace korvale::testing
