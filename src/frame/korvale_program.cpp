#include "frame/korvale_program.h"

#include "frame/main_menu.h"
#include "frame/title_screen.h"
#include "platform/runtime_error.h"
#include "screen/pointer_device.h"

namespace korvale {

namespace {

void reportRuntimeError(ScreenKit& kit, const RuntimeError& e, std::ostream& out, std::ostream& err) {
  std::string report = runtimeErrorReport(e);
  if (kit.graphicsOpen) {
    std::string_view onScreen = report;
    if (!onScreen.empty() && onScreen.back() == '\n') onScreen.remove_suffix(1);
    writeConsoleLine(kit, onScreen, out);
    try {
      serviceDisplay(kit);
    } catch (const QuitRequested&) {
      // The window is gone; the report still goes to err below.
    }
  }
  err << report << std::flush;
}

// Points the program's standard output at the screen for as long as the
// program runs.
struct ConsoleRedirect {
  ConsoleRedirect(ScreenProgram& p, std::ostream& out) : program(p), console(p.screen, out), previous(p.console) {
    program.console = &console;
  }
  ~ConsoleRedirect() { program.console = previous; }
  ConsoleRedirect(const ConsoleRedirect&) = delete;
  ConsoleRedirect& operator=(const ConsoleRedirect&) = delete;
  ScreenProgram& program;
  ConsoleStream console;
  std::ostream* previous;
};

}  // namespace

int runProgram(ScreenProgram& program, std::ostream& out, std::ostream& err) {
  ScreenKit& kit = program.screen;
  ConsoleRedirect redirect(program, out);
  ExitActionsGuard exitActions(kit);  // at every end, after the catch blocks below
  try {
    initPointer(kit);
    openGraphics(kit);
    loadSpaceGroupTable(program.fs, program.table);
    showTitleScreen(kit);
    runMainMenu(program);
    return 0;
  } catch (const EscapeDuringRun&) {
    return 0;  // the screen stays as it is
  } catch (const QuitRequested&) {
    closeGraphics(kit);  // the window was closed: QUIT
    return 0;
  } catch (const RuntimeError& e) {
    reportRuntimeError(kit, e, out, err);
    return e.code;
  }
}

int runProgram(DisplayBackend& display, const DosFileSystem& fs, std::ostream& out, std::ostream& err) {
  ScreenKit kit(display);
  ScreenProgram program(kit);
  program.fs = fs;
  return runProgram(program, out, err);
}

}  // namespace korvale
