#include "frame/korvale_program.h"

#include <algorithm>
#include <string_view>

#include "frame/main_menu.h"
#include "frame/title_screen.h"
#include "platform/runtime_error.h"
#include "screen/panels.h"
#include "screen/pointer_device.h"

namespace korvale {

namespace {

constexpr int kErrorBoxChars = 72;  // the widest line the box shows; standard error has it all

// The report in a box over whatever is on the screen, at the same place at
// every stage of the program; it stays until the user answers with a key,
// a click or by closing the window, so that the reason is seen.
void showRuntimeErrorBox(ScreenKit& kit, std::string_view heading, std::string_view reason) {
  heading = heading.substr(0, kErrorBoxChars);
  reason = reason.substr(0, kErrorBoxChars);
  const int w = std::max(400, 8 * static_cast<int>(std::max(heading.size(), reason.size())) + 24);
  const int x = kScreenWidth / 2 - w / 2;
  setDrawingArea(kit.gfx, 0, 0, kScreenWidth - 1, kScreenHeight - 1);
  drawPanel(kit, x, 310, w, 48, 8, 7, 8, 0, "");
  drawCentredText(kit, x, x + w, 322, 14, heading);
  drawCentredText(kit, x, x + w, 338, 11, reason);
  // Only an answer given to the box counts: not a button still held from the
  // click that started the run, nor a key typed before.
  dropEarlierPresses(kit);
  kit.input.keys.clear();
  auto pressed = [&kit] {
    int presses = 0;
    for (int button = 0; button < 3; ++button) presses += readButtonPress(kit, button).presses;
    return presses > 0;
  };
  while (!keyWaiting(kit) && !pressed()) idleForInput(kit);
}

void reportRuntimeError(ScreenKit& kit, const RuntimeError& e, std::ostream& err) {
  std::string report = runtimeErrorReport(e);
  err << report << std::flush;  // at once: the box below waits for the user
  if (!kit.graphicsOpen) return;
  std::string_view lines = report;
  std::size_t end = lines.find('\n');
  std::string_view heading = lines.substr(0, end);
  std::string_view reason = end == std::string_view::npos ? "" : lines.substr(end + 1);
  if (!reason.empty() && reason.back() == '\n') reason.remove_suffix(1);
  try {
    showRuntimeErrorBox(kit, heading, reason);
  } catch (const QuitRequested&) {
    // The window was closed: that answers the box too.
  }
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
    reportRuntimeError(kit, e, err);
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
