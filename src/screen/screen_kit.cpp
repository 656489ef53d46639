/*
 * Drives the display while the program waits or polls, and prints program output as 8x8 text on
 * the graphics screen. Waits and due polls go through serviceDisplay, which shows a changed
 * picture, pumps events into kit.input and throws QuitRequested after a close, so callers must
 * expect that exception. Text output changes pixels and raises a counter; the picture reaches the
 * backend at a later service. ConsoleStream gathers characters into lines for writeConsoleLine.
 */
#include "screen/screen_kit.h"

#include <algorithm>
#include <cstring>

#include "display/font.h"
#include "screen/pointer_device.h"

namespace korvale {

namespace {

constexpr int kPumpIntervalMs = 4;
constexpr int kIdleStepMs = 5;
constexpr int kTextColumns = kScreenWidth / 8;
constexpr int kTextRows = kScreenHeight / 8;
constexpr int kConsoleColour = 7;

void presentIfChanged(ScreenKit& kit) {
  const PointerDriver& p = kit.input.pointer;
  if (kit.gfx.changes == kit.presentedGfx && p.changes == kit.presentedPointer) return;
  uint64_t now = kit.backend->nowMs();
  // The start value ~0 lets the first picture skip the rate limit. A picture held back leaves the
  // presented counters alone, so a later call still finds it due.
  if (!kit.backend->virtualTime() && kit.presentedGfx != ~uint64_t{0} &&
      now - kit.lastPresentMs < static_cast<uint64_t>(kit.presentIntervalMs))
    return;
  composeFrame(kit.gfx, p, kit.frame);
  kit.backend->present(kit.frame);
  kit.presentedGfx = kit.gfx.changes;
  kit.presentedPointer = p.changes;
  kit.lastPresentMs = now;
}

void consoleNewLine(ScreenKit& kit) {
  kit.textColumn = 0;
  if (++kit.textRow < kTextRows) return;
  // Scroll the whole screen up by one text row, as the display's teletype does.
  auto& px = kit.gfx.pixels;
  // The two areas overlap, hence memmove. Its byte count comes from px.size(), which fits only
  // one-byte pixels.
  std::memmove(px.data(), px.data() + kScreenWidth * 8, px.size() - kScreenWidth * 8);
  std::fill(px.end() - kScreenWidth * 8, px.end(), 0);
  kit.textRow = kTextRows - 1;
  ++kit.gfx.changes;
}

void consoleChar(ScreenKit& kit, uint8_t c) {
  // Wraps only when another character comes, so a line that exactly fills the row and then ends
  // takes one row, not two.
  if (kit.textColumn >= kTextColumns) consoleNewLine(kit);
  const unsigned char* rows = glyphRows(c);
  int x0 = kit.textColumn * 8, y0 = kit.textRow * 8;
  for (int r = 0; r < 8; ++r)
    for (int col = 0; col < 8; ++col)
      kit.gfx.pixels[static_cast<std::size_t>(y0 + r) * kScreenWidth + x0 + col] =
          (rows[r] & (0x80 >> col)) ? kConsoleColour : 0;
  ++kit.textColumn;
  ++kit.gfx.changes;
}

}  // namespace

void serviceDisplay(ScreenKit& kit) {
  presentIfChanged(kit);
  kit.backend->pumpEvents(kit.input);
  kit.lastPumpMs = kit.backend->nowMs();
  kit.pollsSincePump = 0;
  if (kit.input.quitRequested) throw QuitRequested();
}

void idleForInput(ScreenKit& kit) {
  serviceDisplay(kit);
  // Input already queued is still handed out after the backend runs dry; only with both queues
  // empty would the wait never end.
  if (kit.backend->inputExhausted() && kit.input.keys.empty() && kit.input.pointer.pending.empty()) {
    kit.input.quitRequested = true;
    throw QuitRequested();
  }
  kit.backend->sleepMs(kIdleStepMs);
}

void waitMs(ScreenKit& kit, int ms) {
  uint64_t start = kit.backend->nowMs();
  for (;;) {
    serviceDisplay(kit);
    uint64_t elapsed = kit.backend->nowMs() - start;
    if (ms <= 0 || elapsed >= static_cast<uint64_t>(ms)) return;
    // The last sleep is cut to what remains: if the clock moves only by the sleeps, 12 ms becomes
    // 5, 5 and 2.
    kit.backend->sleepMs(std::min<int>(kIdleStepMs, ms - static_cast<int>(elapsed)));
  }
}

const RgbImage& currentFrame(ScreenKit& kit) {
  composeFrame(kit.gfx, kit.input.pointer, kit.frame);
  return kit.frame;
}

void openGraphics(ScreenKit& kit) {
  resetGraphics(kit.gfx);
  kit.graphicsOpen = true;
  kit.textColumn = kit.textRow = 0;
  kit.backend->setGraphicsMode(true);
  adaptPointerToDisplay(kit, kVgaDriver, 0);
  setPointerShape(kit, 1);
  presentIfChanged(kit);
}

void closeGraphics(ScreenKit& kit) {
  resetGraphics(kit.gfx);
  kit.graphicsOpen = false;
  kit.backend->setGraphicsMode(false);
}

void shortPause(ScreenKit& kit) { waitMs(kit, 400); }

void beep(ScreenKit& kit) {
  kit.backend->toneOn(5000);
  try {
    waitMs(kit, 10);
  } catch (...) {
    // waitMs can throw QuitRequested, and the tone would then keep sounding.
    kit.backend->toneOff();
    throw;
  }
  kit.backend->toneOff();
}

bool keyWaiting(ScreenKit& kit) { return !kit.input.keys.empty(); }

void dropWaitingKeys(ScreenKit& kit) {
  serviceDisplay(kit);
  // keysTyped stays as it is, so the cleared keys count as taken when keyBeforeThePress compares
  // keys with presses.
  kit.input.keys.clear();
}

int pollKeyDue(ScreenKit& kit) {
  if (kit.pollsSincePump >= ScreenKit::kPollsPerClockCheck) {
    kit.pollsSincePump = 0;
    // On a real clock events are pumped only once 4 ms have passed; with virtual time every check
    // pumps, so the poll count decides and not the machine's speed.
    if (kit.backend->virtualTime() ||
        kit.backend->nowMs() - kit.lastPumpMs >= static_cast<uint64_t>(kPumpIntervalMs))
      serviceDisplay(kit);
  }
  if (kit.input.keys.empty()) return 0;
  int code = kit.input.keys.front();
  kit.input.keys.pop_front();
  return code;
}

void writeConsoleLine(ScreenKit& kit, std::string_view text, std::ostream& fallback) {
  if (!kit.graphicsOpen) {
    fallback << text << '\n' << std::flush;
    return;
  }
  for (char c : text) {
    if (c == '\n') consoleNewLine(kit);
    else if (c != '\r') consoleChar(kit, static_cast<uint8_t>(c));
  }
  consoleNewLine(kit);
}

ConsoleStream::ConsoleStream(ScreenKit& kit, std::ostream& fallback)
    : std::ostream(nullptr), buffer_(kit, fallback) {
  // The base is built before buffer_ exists, so it starts with a null buffer, which sets badbit;
  // rdbuf attaches the real one and clears the error state.
  rdbuf(&buffer_);
}

ConsoleStream::~ConsoleStream() { buffer_.flushLine(); }

void ConsoleStream::Buffer::flushLine() {
  if (line_.empty()) return;
  std::string line = std::move(line_);
  line_.clear();
  writeConsoleLine(kit_, line, fallback_);
}

ConsoleStream::Buffer::int_type ConsoleStream::Buffer::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  char c = traits_type::to_char_type(ch);
  if (c == '\n') {
    // The line is moved out before it is written, so line_ is already empty if writing throws. An
    // empty line is written too, unlike in flushLine.
    std::string line = std::move(line_);
    line_.clear();
    writeConsoleLine(kit_, line, fallback_);
  } else {
    line_.push_back(c);
  }
  return ch;
}

}  // namespace korvale
