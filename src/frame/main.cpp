// korvale: the interactive program in a desktop window, working in the
// current directory.
#include <cstdlib>
#include <iostream>
#include <memory>

#include "frame/korvale_program.h"
#include "window/sdl_window.h"

int main() {
  korvale::SdlWindowOptions options;
  if (const char* scale = std::getenv("KORVALE_SCALE")) options.scaleRequest = scale;
  options.notes = &std::cerr;
  std::unique_ptr<korvale::DisplayBackend> window;
  try {
    window = korvale::openSdlWindow(options);
  } catch (const korvale::DisplayUnavailable& e) {
    std::cerr << "korvale: " << e.what() << "\n";
    return 1;
  }
  return korvale::runProgram(*window, korvale::DosFileSystem{});  // paths relative to the working directory
}
