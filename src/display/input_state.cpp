/*
 * Turns the backends' pointer and key events into state and queues that the program polls, so that
 * a press shorter than the time between two polls is still seen.
 */
#include "display/input_state.h"

#include <algorithm>

namespace korvale {

// Without a driver installed, pointer events go nowhere.

void pointerMovedTo(InputState& in, int x, int y) {
  PointerDriver& p = in.pointer;
  if (!p.installed) return;
  // std::clamp needs a lower bound not above the upper one; with xMin 100 and xMax 50 the pointer
  // stays at 100.
  x = std::clamp(x, p.xMin, std::max(p.xMin, p.xMax));
  y = std::clamp(y, p.yMin, std::max(p.yMin, p.yMax));
  if (x != p.x || y != p.y) {
    p.x = x;
    p.y = y;
    ++p.changes;
  }
}

void buttonDown(InputState& in, int button) {
  if (button < 0 || button > 2 || !in.pointer.installed) return;
  PointerDriver& p = in.pointer;
  int bit = 1 << button;
  // Repeats while the button is held are ignored; a press that finds the queue full still counts
  // in presses.
  if (!(p.held & bit)) {
    if (p.pending.size() < PointerDriver::kMaxPendingPresses) p.pending.push_back({bit, p.x, p.y, in.keysTyped});
    ++p.presses[button];
    p.pressX[button] = p.x;
    p.pressY[button] = p.y;
  }
  p.held |= bit;
}

void buttonUp(InputState& in, int button) {
  if (button < 0 || button > 2) return;
  in.pointer.held &= ~(1 << button);
}

void keyTyped(InputState& in, uint8_t code) {
  in.keys.push_back(code);
  ++in.keysTyped;
}

int takeButtonState(PointerDriver& p) {
  int state = p.held;
  if (!p.pending.empty()) {
    // A left tap already released leaves held 0 and a pending 1: this poll returns 1, the next 0.
    state |= p.pending.front().buttons;
    p.keysTypedBeforeTakenPress = p.pending.front().keysTypedBefore;
    p.pending.pop_front();
  }
  return state;
}

}  // namespace korvale
