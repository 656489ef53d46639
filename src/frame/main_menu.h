// The main menu loop: every pointer click on the form becomes one action.
#pragma once

#include "frame/screen_program.h"

namespace korvale {

// What a click hit: 1..11 form rows 2..12, 12 the strip below the last row.
enum FormItem : int {
  kItemNothing = 0,
  kItemBelowRows = 12,
  kItemExecute = 13,
  kItemQuit = 14,
};

// The item at screen point (x, y); every border line is outside.
int formItemAt(int x, int y);

// Writes the parameters, reads them back and runs one generation; a refused
// run shows its reason. Closing the window during the run ends the program
// as ESC does (EscapeDuringRun).
void executeGeneration(ScreenProgram& program);

// Reads the configuration, draws the form and acts on clicks until QUIT,
// which closes the graphics screen.
void runMainMenu(ScreenProgram& program);

}  // namespace korvale
