// The program as the window runs it: the program-wide records and the screen.
#pragma once

#include "generation/program.h"
#include "screen/screen_kit.h"

namespace korvale {

struct ScreenProgram : Program {
  explicit ScreenProgram(ScreenKit& kit) : screen(kit) {}

  ScreenKit& screen;
};

}  // namespace korvale
