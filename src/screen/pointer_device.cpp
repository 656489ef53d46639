/*
 * Keeps the pointer's state inside ScreenKit's input: a visibility counter, position, limits,
 * shape, press counts and a queue of presses not yet read. Drawing code nests hidePointer and
 * showPointer, while waitForClick takes presses that serviceDisplay has pumped in. Hiding,
 * showing, resetting or reshaping the pointer raises a change counter, by which the display knows
 * that a new picture is due. Exit actions collected here run in reverse order at the end.
 */
#include "screen/pointer_device.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace korvale {

void initPointer(ScreenKit& kit) {
  kit.pointerPresent = kit.backend->hasPointer();
  kit.input.pointer.installed = kit.pointerPresent;
  if (!kit.pointerPresent) return;
  resetPointer(kit);
  // The action captures kit by reference, so kit must outlive the run of its exit actions.
  addExitAction(kit, [&kit] { hidePointer(kit); });
}

void resetPointer(ScreenKit& kit) {
  if (!kit.pointerPresent) return;
  PointerDriver& p = kit.input.pointer;
  p.visibility = -1;
  p.xMin = 0;
  p.xMax = kScreenWidth - 1;
  p.yMin = 0;
  p.yMax = kScreenHeight - 1;
  p.x = PointerDriver::kCentreX;
  p.y = PointerDriver::kCentreY;
  p.shape = pointerShape(1);
  p.presses = {};
  p.pressX = {};
  p.pressY = {};
  p.pending.clear();
  ++p.changes;
}

void showPointer(ScreenKit& kit) {
  if (!kit.pointerPresent) return;
  PointerDriver& p = kit.input.pointer;
  // Hides nest and shows stop at 0: two hides from 0 give -2, and only two shows bring the pointer
  // back. Surplus shows don't add up, so the next hide still hides.
  if (p.visibility < 0) ++p.visibility;
  ++p.changes;
}

void hidePointer(ScreenKit& kit) {
  if (!kit.pointerPresent) return;
  --kit.input.pointer.visibility;
  ++kit.input.pointer.changes;
}

bool pointerVisible(const ScreenKit& kit) {
  return kit.pointerPresent && kit.input.pointer.visibility == 0;
}

PointerReading readPointer(ScreenKit& kit) {
  if (!kit.pointerPresent) return {};
  PointerDriver& p = kit.input.pointer;
  return {takeButtonState(p), p.x, p.y};
}

ButtonPressInfo readButtonPress(ScreenKit& kit, int button) {
  if (!kit.pointerPresent) return {};
  PointerDriver& p = kit.input.pointer;
  ButtonPressInfo info;
  info.buttons = takeButtonState(p);
  if (button >= 0 && button <= 2) {
    std::size_t b = static_cast<std::size_t>(button);
    info.presses = p.presses[b];
    info.x = p.pressX[b];
    info.y = p.pressY[b];
    p.presses[b] = 0;
  }
  return info;
}

void setPointerLimits(ScreenKit& kit, int xMin, int xMax, int yMin, int yMax) {
  if (!kit.pointerPresent) return;
  PointerDriver& p = kit.input.pointer;
  // The driver takes the smaller value as the minimum, as given or swapped.
  p.xMin = std::min(xMin, xMax);
  p.xMax = std::max(xMin, xMax);
  p.yMin = std::min(yMin, yMax);
  p.yMax = std::max(yMin, yMax);
  pointerMovedTo(kit.input, p.x, p.y);
}

void setPointerShape(ScreenKit& kit, int shape) {
  if (!kit.pointerPresent || shape < 1 || shape > 12) return;
  kit.input.pointer.shape = pointerShape(shape);
  ++kit.input.pointer.changes;
}

void adaptPointerToDisplay(ScreenKit& kit, int graphicsDriver, int page) {
  if (!kit.pointerPresent || graphicsDriver != kHerculesDriver) return;
  // Kept only the first time, so that the exit action restores the mode the
  // program found, not the one an earlier call wrote.
  bool first = !kit.keptVideoMode.has_value();
  if (first) kit.keptVideoMode = kit.biosVideoMode;
  kit.biosVideoMode = page == 0 ? 6 : 5;
  resetPointer(kit);
  if (first) addExitAction(kit, [&kit] { kit.biosVideoMode = *kit.keptVideoMode; });
}

void dropEarlierPresses(ScreenKit& kit) {
  // Comes before the driver test, so events are taken, and QuitRequested can be thrown, even
  // without a pointer.
  serviceDisplay(kit);
  if (!kit.pointerPresent) return;
  PointerDriver& p = kit.input.pointer;
  p.pending.clear();
  p.presses = {};
}

PointerReading waitForClick(ScreenKit& kit) {
  serviceDisplay(kit);  // a button held over an item that acts without a pause is seen released
  for (;;) {
    const PointerDriver& p = kit.input.pointer;
    const bool pressed = !p.pending.empty();
    // The position is copied before readButtonPress takes the press; afterwards the front of the
    // queue would be a later press or none.
    PointerReading click{0, pressed ? p.pending.front().x : p.x, pressed ? p.pending.front().y : p.y};
    click.buttons = readButtonPress(kit, 0).buttons;
    if (click.buttons != 0) return click;
    idleForInput(kit);
  }
}

bool keyBeforeThePress(const ScreenKit& kit) {
  const InputState& in = kit.input;
  // keysTyped minus the queue length is the number of keys that have already left the queue. With
  // 5 typed and 2 waiting it is 3, so a press made after 4 keys is later than the first waiting
  // key (3 < 4).
  return !in.keys.empty() && !in.pointer.pending.empty() &&
         in.keysTyped - in.keys.size() < in.pointer.pending.front().keysTypedBefore;
}

void dropKeysTypedBeforeThePress(ScreenKit& kit) {
  InputState& in = kit.input;
  const uint64_t firstWaiting = in.keysTyped - in.keys.size();
  const uint64_t mark = in.pointer.keysTypedBeforeTakenPress;
  // This test also keeps the unsigned subtraction below from wrapping. With 5 typed, 3 waiting and
  // a mark of 4, firstWaiting is 2, so 2 keys go and 1 stays.
  if (mark <= firstWaiting) return;
  const uint64_t earlier = std::min<uint64_t>(mark - firstWaiting, in.keys.size());
  in.keys.erase(in.keys.begin(), in.keys.begin() + static_cast<std::ptrdiff_t>(earlier));
}

void addExitAction(ScreenKit& kit, std::function<void()> action) {
  kit.exitActions.push_back(std::move(action));
}

void runExitActions(ScreenKit& kit) {
  // Taken out first, so that an action that ends in an exception or a second
  // call never runs anything twice.
  auto actions = std::move(kit.exitActions);
  kit.exitActions.clear();
  for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
    // Each action has its own try, so one that throws doesn't keep those registered earlier from
    // running, and nothing escapes into ExitActionsGuard's destructor.
    try {
      (*it)();
    } catch (...) {
      // At the program's end there is nobody left to report to.
    }
  }
}

}  // namespace korvale
