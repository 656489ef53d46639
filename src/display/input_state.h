// What the display backends deliver and the program polls: the pointer
// driver's state and the keyboard queue.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

namespace korvale {

// A 16x16 pointer image: row 0 first, bit 15 of a word is the leftmost pixel.
// A screen pixel under it becomes (pixel AND screen mask) XOR cursor mask.
struct PointerShape {
  std::array<uint16_t, 16> screenMask{};
  std::array<uint16_t, 16> cursorMask{};
  int hotX = 0;
  int hotY = 0;
};

// A press not read yet: which button, where, and how many keys had been
// typed when it was made (so that keys and presses keep their order).
struct PendingPress {
  int buttons = 0;
  int x = 0, y = 0;
  uint64_t keysTypedBefore = 0;
};

// The pointer driver: position in screen pixels, buttons (bit 0 left, bit 1
// right, bit 2 middle), visibility count (visible at 0), limits, shape and
// per-button press counters.
struct PointerDriver {
  bool installed = false;
  int visibility = -1;
  int x = kCentreX, y = kCentreY;
  int held = 0;  // buttons down now
  // Presses since the last reads, even if already released, oldest first:
  // each read takes one, so that two clicks made during one pause are two
  // clicks (the second one is not folded into the first).
  std::deque<PendingPress> pending;
  uint64_t keysTypedBeforeTakenPress = 0;  // of the press the last read took
  int xMin = 0, xMax = 639, yMin = 0, yMax = 479;
  PointerShape shape;
  std::array<int, 3> presses{};
  std::array<int, 3> pressX{}, pressY{};
  uint64_t changes = 0;  // counts changes of what the pointer looks like or where it is

  static constexpr int kCentreX = 320;
  static constexpr int kCentreY = 240;
  // More presses than anyone makes during one pause; further ones are dropped.
  static constexpr std::size_t kMaxPendingPresses = 64;
};

// Keys as code page 437 codes; 0 stands for a key without a character
// (cursor and function keys).
struct InputState {
  PointerDriver pointer;
  std::deque<uint8_t> keys;
  uint64_t keysTyped = 0;  // ever, so that a key's place in time is known
  bool quitRequested = false;  // the window was closed (or a script ran out)
};

// Events, as the backends report them.
void pointerMovedTo(InputState& in, int x, int y);  // clamped to the limits
void buttonDown(InputState& in, int button);        // 0 left, 1 right, 2 middle
void buttonUp(InputState& in, int button);
void keyTyped(InputState& in, uint8_t code);

// The button state a poll sees: buttons held now, and the oldest press not
// read yet, even if already released (so that a quick tap is seen once).
int takeButtonState(PointerDriver& p);

}  // namespace korvale
