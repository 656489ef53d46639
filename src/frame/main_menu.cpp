#include "frame/main_menu.h"

#include "frame/parameter_form.h"
#include "frame/run_display.h"
#include "generation/generation_run.h"
#include "params/configuration.h"
#include "platform/directory_lock.h"
#include "screen/editors.h"
#include "screen/pointer_device.h"

namespace korvale {

int formItemAt(int x, int y) {
  if (20 < x && x < 590 && 200 < y && y < 450) return (y - 205) / 20;  // truncated toward zero
  if (450 < y && y < 477) {
    if (20 < x && x < 155) return kItemExecute;
    if (165 < x && x < 300) return kItemQuit;
  }
  return kItemNothing;
}

void executeGeneration(ScreenProgram& program) {
  // One run at a time in the working directory (korvale-batch takes the same
  // lock): two runs would write the same scratch list and files.
  DirectoryLock lock = DirectoryLock::tryLock(program.fs.root);
  if (lock.state() == DirectoryLock::State::busy) {
    const std::string holder = lock.holder() > 0 ? "process " + std::to_string(lock.holder()) : "another process";
    showMessage(program.screen, "Another run (" + holder + ") writes here");
    return;
  }
  // The run works with the values exactly as stored (reals to five decimals).
  writeConfiguration(program.fs, program.params);
  readConfiguration(program.fs, program.params);
  RunOutcome outcome;
  try {
    // The run listens only to keys typed while it runs: an ESC typed on the
    // form earlier must not end it.
    dropWaitingKeys(program.screen);
    clearRunTexts(program.screen);  // the last run's completion texts
    RunDisplay display(program.screen);
    outcome = runGeneration(program, display);
  } catch (const QuitRequested&) {
    throw EscapeDuringRun{};
  }
  // Presses and keys made while the run was busy were aimed at a form that
  // did not answer: none of them is acted on afterwards.
  dropEarlierPresses(program.screen);
  dropWaitingKeys(program.screen);
  if (outcome.refused) showMessage(program.screen, outcome.message);
}

void runMainMenu(ScreenProgram& program) {
  ScreenKit& kit = program.screen;
  if (!readConfiguration(program.fs, program.params)) showMessage(kit, configurationFailureMessage(program.fs));
  drawParameterForm(program);
  // Over the rows and the buttons only.
  setPointerLimits(kit, 10, 629, 200, 470);
  showPointer(kit);
  for (;;) {
    // A press made during a pause of the last action counts as if made a
    // moment later; keys typed before the click are meant for no field.
    PointerReading click = waitForClick(kit);
    dropKeysTypedBeforeThePress(kit);
    int item = formItemAt(click.x, click.y);
    if (item >= 1 && item <= 11) {
      editFormItem(program, item);
    } else if (item == kItemExecute) {
      executeGeneration(program);
    } else if (item == kItemQuit) {
      closeGraphics(kit);
      return;
    }
    drawParameterValues(program);
  }
}

}  // namespace korvale
