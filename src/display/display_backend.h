// The one interface between the program and a display: a window (SDL) or a
// headless stand-in that plays a script of input and keeps snapshots.
#pragma once

#include <cstdint>
#include <vector>

#include "display/graphics.h"
#include "display/input_state.h"

namespace korvale {

// A picture as the user sees it, 8-bit RGB, row by row.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  Rgb at(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;

  // Whether a pointing device is there at all.
  virtual bool hasPointer() const = 0;
  // Moves waiting input (pointer, buttons, keys, a close request) into `in`.
  virtual void pumpEvents(InputState& in) = 0;
  // Shows a finished picture.
  virtual void present(const RgbImage& frame) = 0;
  // Milliseconds since some fixed start; virtual for the headless backend.
  virtual uint64_t nowMs() = 0;
  virtual void sleepMs(int ms) = 0;
  // True when time is virtual: pauses cost nothing, so pumping and presenting
  // need no rate limit.
  virtual bool virtualTime() const = 0;
  // True when no more input will ever come (a script has run out).
  virtual bool inputExhausted() const { return false; }
  // Square-wave tone on (Hz) and off.
  virtual void toneOn(int hz) = 0;
  virtual void toneOff() = 0;
  // Graphics screen opened or closed (back to text mode).
  virtual void setGraphicsMode(bool on) = 0;
};

// The framebuffer through the palette, with the pointer drawn over it when
// the driver is installed and its visibility count is 0.
void composeFrame(const Graphics& g, const PointerDriver& p, RgbImage& out);

}  // namespace korvale
