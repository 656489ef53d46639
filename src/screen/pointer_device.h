// The pointing device: a thin layer over the pointer driver whose every
// operation does nothing, and reads as zero, when no driver is present.
#pragma once

#include <functional>

#include "display/input_state.h"
#include "screen/screen_kit.h"

namespace korvale {

struct PointerReading {
  int buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
  int x = 0;
  int y = 0;
};

struct ButtonPressInfo {
  int buttons = 0;  // the button state now
  int presses = 0;  // presses of the asked button since the last such call
  int x = 0;        // position at its last press
  int y = 0;
};

// Graphics driver number of the monochrome adapter that needs the video-mode fix.
constexpr int kHerculesDriver = 7;
// Our screen's graphics driver number (VGA).
constexpr int kVgaDriver = 9;

void initPointer(ScreenKit& kit);
void resetPointer(ScreenKit& kit);
void showPointer(ScreenKit& kit);
void hidePointer(ScreenKit& kit);
PointerReading readPointer(ScreenKit& kit);
ButtonPressInfo readButtonPress(ScreenKit& kit, int button);
void setPointerLimits(ScreenKit& kit, int xMin, int xMax, int yMin, int yMax);
void setPointerShape(ScreenKit& kit, int shape);  // 1..12; others ignored
void adaptPointerToDisplay(ScreenKit& kit, int graphicsDriver, int page);
// Takes the waiting events, then forgets the presses made so far, so that
// only presses made from now on count. A button still held counts.
void dropEarlierPresses(ScreenKit& kit);
// Waits until a button is held, or was pressed since the last read (also
// during one of the program's pauses). The position is where that press was
// made; for a button held from before, where the pointer is now. Presses
// are taken one per call, oldest first. Without a driver it waits until the
// program is ended.
PointerReading waitForClick(ScreenKit& kit);
// Whether the first waiting key was typed before the press not yet read:
// whoever takes both then takes the key first, in the order they were given
// (Enter then a click: the editor ends, the click is left for the form).
bool keyBeforeThePress(const ScreenKit& kit);
// Forgets the waiting keys typed before the press that waitForClick took:
// keys typed while nothing was open are meant for no field.
void dropKeysTypedBeforeThePress(ScreenKit& kit);
bool pointerVisible(const ScreenKit& kit);

// The shape table, 1..12.
const PointerShape& pointerShape(int shape);

// Exit actions: run at every end of the program, last registered first, once.
void addExitAction(ScreenKit& kit, std::function<void()> action);
void runExitActions(ScreenKit& kit);

// Runs the exit actions when it goes out of scope, however the scope is left.
struct ExitActionsGuard {
  explicit ExitActionsGuard(ScreenKit& k) : kit(k) {}
  ~ExitActionsGuard() { runExitActions(kit); }
  ExitActionsGuard(const ExitActionsGuard&) = delete;
  ExitActionsGuard& operator=(const ExitActionsGuard&) = delete;
  ScreenKit& kit;
};

// Hides the pointer for the lifetime of a drawing operation.
struct PointerHidden {
  explicit PointerHidden(ScreenKit& k) : kit(k) { hidePointer(kit); }
  ~PointerHidden() { showPointer(kit); }
  PointerHidden(const PointerHidden&) = delete;
  PointerHidden& operator=(const PointerHidden&) = delete;
  ScreenKit& kit;
};

}  // namespace korvale
