// The whole interactive program on a display: start-up, the main menu loop
// and every way it can end.
#pragma once

#include <iostream>
#include <ostream>

#include "display/display_backend.h"
#include "frame/screen_program.h"
#include "platform/dos_files.h"

namespace korvale {

// Runs the program with the records in `program` (its screen over a display,
// its file system and clock) and returns the exit code: 0 after QUIT, after
// closing the window and after ESC during a run; the code of a run-time
// error, whose report goes to `err` and into a box on the screen that waits
// for a key, a click or the window's closing. `out` is the
// program's standard output while no graphics screen is open. The pointer's
// exit actions have run when it returns.
int runProgram(ScreenProgram& program, std::ostream& out, std::ostream& err);

// The same with fresh records over `display`, working in `fs`.
int runProgram(DisplayBackend& display, const DosFileSystem& fs, std::ostream& out = std::cout,
               std::ostream& err = std::cerr);

}  // namespace korvale
