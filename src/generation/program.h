// The program-wide records: run parameters, space group table, the run's
// matrices and plan. main() (or a test) owns one; the window's program adds
// its screen (frame/screen_program.h).
#pragma once

#include <iostream>
#include <ostream>

#include "generation/run_state.h"
#include "params/run_parameters.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "spacegroups/space_group_table.h"

namespace korvale {

struct Program {
  DosFileSystem fs;
  ClockSource clock = systemLocalTime;
  RunParameters params;
  SpaceGroupTable table;
  RunState run;
  std::ostream* console = &std::cout;  // the program's standard output
  // Visit only the index vectors the limits can accept (same results, much
  // faster); false keeps the plain loops over the whole box, for checking.
  bool boundedEnumeration = true;
};

// ESC during the enumeration ends the whole program at once with exit code 0
// (korvale-batch: Ctrl-C, exit code 130).
struct EscapeDuringRun {};

}  // namespace korvale
