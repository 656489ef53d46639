// The screen toolkit's context: the graphics screen, the display backend,
// the pointer and keyboard, the saved screen rectangles and the timing.
// main() owns one ScreenKit and passes it by reference; tests build their own
// over a HeadlessBackend.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_backend.h"
#include "display/graphics.h"
#include "display/input_state.h"

namespace korvale {

// Thrown from any wait or poll once the user has closed the window (or a
// headless script has run out while the program waits for input). The
// program ends as QUIT would: exit actions, closeGraphics, exit code 0.
struct QuitRequested : std::runtime_error {
  QuitRequested() : std::runtime_error("window closed") {}
};

struct ScreenKit {
  explicit ScreenKit(DisplayBackend& display) : backend(&display) {}
  ScreenKit(const ScreenKit&) = delete;
  ScreenKit& operator=(const ScreenKit&) = delete;

  DisplayBackend* backend;
  Graphics gfx;
  InputState input;

  // Pointer device (see pointer_device.h).
  bool pointerPresent = false;
  std::vector<std::function<void()>> exitActions;
  uint8_t biosVideoMode = 0x03;  // what a monochrome adapter's pointer fix changes
  std::optional<uint8_t> keptVideoMode;

  std::array<std::optional<PixelBlock>, 4> slots;  // SaveSlot 1..4
  bool graphicsOpen = false;
  int textColumn = 0, textRow = 0;  // text cursor for standard output, 8x8 cells

  // Least time between two pictures on a real display: about 60 a second,
  // 10 during a run (RunDisplay), whose progress texts need no more, so that
  // presenting takes next to nothing from the run.
  int presentIntervalMs = kPresentIntervalMs;
  static constexpr int kPresentIntervalMs = 16;
  static constexpr int kRunPresentIntervalMs = 100;

  // Pumping and presenting bookkeeping: pollKey looks at the clock every
  // kPollsPerClockCheck calls.
  static constexpr uint32_t kPollsPerClockCheck = 1024;
  uint32_t pollsSincePump = 0;
  uint64_t lastPumpMs = 0;
  uint64_t lastPresentMs = 0;
  uint64_t presentedGfx = ~uint64_t{0};
  uint64_t presentedPointer = ~uint64_t{0};
  int presentedVisibility = 1;
  RgbImage frame;
};

// --- timing and events -------------------------------------------------------

// Presents the picture if it changed (at most every presentIntervalMs on a
// real display) and takes waiting events; throws QuitRequested after a close.
void serviceDisplay(ScreenKit& kit);
// One step of a loop that waits for the user: services the display, sleeps a
// few ms. Ends the program (QuitRequested) when no input can come any more.
void idleForInput(ScreenKit& kit);
// Waits ms milliseconds, keeping the display alive.
void waitMs(ScreenKit& kit, int ms);
// The picture as the user sees it now (pointer included).
const RgbImage& currentFrame(ScreenKit& kit);

// --- graphics screen ------------------------------------------------------------

void openGraphics(ScreenKit& kit);
void closeGraphics(ScreenKit& kit);
void shortPause(ScreenKit& kit);  // 400 ms
void beep(ScreenKit& kit);        // 5000 Hz for 10 ms

// --- keyboard -------------------------------------------------------------------

// The code (1..255) of a waiting key, consumed; 0 when none waits or the key
// has no character. Cheap enough to call once per index vector: inline, it
// is a counter and a queue test until a key waits or the clock is due.
int pollKeyDue(ScreenKit& kit);  // the rest of pollKey
inline int pollKey(ScreenKit& kit) {
  if (++kit.pollsSincePump < ScreenKit::kPollsPerClockCheck && kit.input.keys.empty()) return 0;
  return pollKeyDue(kit);
}
bool keyWaiting(ScreenKit& kit);
// Takes the waiting events and forgets every key typed so far: what follows
// listens only to keys typed from now on.
void dropWaitingKeys(ScreenKit& kit);

// --- standard output on the graphics screen --------------------------------------

// Writes one line of program output: onto the graphics screen at the text
// cursor while it is open, else to `fallback`.
void writeConsoleLine(ScreenKit& kit, std::string_view text, std::ostream& fallback);

// An ostream that hands each finished line to writeConsoleLine.
class ConsoleStream : public std::ostream {
 public:
  ConsoleStream(ScreenKit& kit, std::ostream& fallback);
  ~ConsoleStream() override;

 private:
  class Buffer : public std::streambuf {
   public:
    Buffer(ScreenKit& kit, std::ostream& fallback) : kit_(kit), fallback_(fallback) {}
    void flushLine();

   protected:
    int_type overflow(int_type ch) override;

   private:
    ScreenKit& kit_;
    std::ostream& fallback_;
    std::string line_;
  };
  Buffer buffer_;
};

}  // namespace korvale
