// korvale: the interactive program in a desktop window, working in the
// current directory.
#include <sysexits.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string_view>

#include "frame/korvale_program.h"
#include "platform/version.h"
#include "window/sdl_window.h"

namespace {

const char* const kHelp =
    "usage: korvale\n"
    "       korvale --help | --version\n"
    "\n"
    "Opens the KORVALE window in the current directory, which holds SYSTEM\\korvale.cfg,\n"
    "SYSTEM\\qspgr.dat and SYSTEM\\qmatrix.dat and the folders DATA, XYZ and PS.\n"
    "KORVALE_SCALE sets the window's scale.\n"
    "\n"
    "  -h, --help      show this text\n"
    "  --version       print the program's name and version\n";

}  // namespace

int main(int argc, char** argv) {
  // The two options answer and end without opening a window.
  if (argc > 1) {
    const std::string_view arg = argv[1];
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
      std::cout << kHelp;
      return 0;
    }
    if (argc == 2 && arg == "--version") {
      std::cout << "korvale " << korvale::kVersion << "\n";
      return 0;
    }
    // The first argument that is not one of the two (or one after them).
    const bool known = arg == "--help" || arg == "-h" || arg == "--version";
    std::cerr << "korvale: unknown argument \"" << argv[known ? 2 : 1] << "\"\ntry 'korvale --help'\n";
    return EX_USAGE;
  }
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
