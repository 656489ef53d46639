// The program-wide records: run parameters, space group table, the run's
// matrices and per-run values, the screen. main() (or a test) owns one.
#pragma once

#include <functional>
#include <iostream>
#include <ostream>

#include "generation/run_state.h"
#include "params/run_parameters.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "screen/screen_kit.h"
#include "spacegroups/space_group_table.h"

namespace korvale {

struct Program {
  explicit Program(ScreenKit& kit) : screen(kit) {}

  ScreenKit& screen;
  DosFileSystem fs;
  ClockSource clock = systemLocalTime;
  RunParameters params;
  SpaceGroupTable table;
  RunState run;
  std::ostream* console = &std::cout;  // the program's standard output
  // Called at each pass of the h1 and h2 loops (percentage done, h1).
  std::function<void(double percent, int h1)> progress;
  // Visit only the index vectors the limits can accept (same results, much
  // faster); false keeps the plain loops over the whole box, for checking.
  bool boundedEnumeration = true;
};

// ESC during the enumeration ends the whole program at once with exit code 0.
struct EscapeDuringRun {};

}  // namespace korvale
