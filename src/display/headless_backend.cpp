/*
 * Plays a prepared list of input steps into an InputState against a virtual clock and keeps the
 * last picture presented. The builder calls append steps; each pump resumes at next_ and stops at
 * a wait still running or at a snapshot that needs a newer picture. Just pumps and sleeps move the
 * clock, so a run does not depend on the machine's speed.
 */
#include "display/headless_backend.h"

#include "display/png_image.h"

namespace korvale {

InputScript& InputScript::move(int x, int y) {
  steps.push_back({ScriptStep::Kind::Move, x, y, {}});
  return *this;
}
InputScript& InputScript::down(int button) {
  steps.push_back({ScriptStep::Kind::ButtonDown, button, 0, {}});
  return *this;
}
InputScript& InputScript::up(int button) {
  steps.push_back({ScriptStep::Kind::ButtonUp, button, 0, {}});
  return *this;
}
InputScript& InputScript::click(int x, int y, int button) {
  return move(x, y).down(button).wait(50).up(button).wait(50);
}
InputScript& InputScript::key(uint8_t code) {
  steps.push_back({ScriptStep::Kind::Key, code, 0, {}});
  return *this;
}
InputScript& InputScript::type(std::string_view text) {
  // The cast puts bytes above 127 in the range 128 to 255 even where char is signed.
  for (char c : text) key(static_cast<uint8_t>(c));
  return *this;
}
InputScript& InputScript::wait(int ms) {
  steps.push_back({ScriptStep::Kind::Wait, ms, 0, {}});
  return *this;
}
InputScript& InputScript::snapshot(std::filesystem::path path) {
  steps.push_back({ScriptStep::Kind::Snapshot, 0, 0, std::move(path)});
  return *this;
}

HeadlessBackend::HeadlessBackend(InputScript script, bool pointer)
    : steps_(std::move(script.steps)), pointer_(pointer) {}

void HeadlessBackend::append(const InputScript& more) {
  // next_ is an index, so steps added after the script has run out are played by the next pumps.
  steps_.insert(steps_.end(), more.steps.begin(), more.steps.end());
}

void HeadlessBackend::pumpEvents(InputState& in) {
  ++clockMs_;  // polling is not free, so scripted waits run out during busy work too
  bool delivered = false;
  while (next_ < steps_.size()) {
    const ScriptStep& s = steps_[next_];
    // A snapshot must show what was delivered before it: that needs a new
    // picture first, which the program presents before its next pump.
    if (s.kind == ScriptStep::Kind::Snapshot && delivered) return;
    if (s.kind == ScriptStep::Kind::Wait) {
      if (!waiting_) {
        waiting_ = true;
        // A wait of 50 met at clock 10 ends at 60, after 50 more pumps or fewer if sleepMs moves
        // the clock; a length of zero or less passes within the same pump.
        waitUntil_ = clockMs_ + static_cast<uint64_t>(s.a > 0 ? s.a : 0);
      }
      if (clockMs_ < waitUntil_) return;
      waiting_ = false;
      ++next_;
      continue;
    }
    // A snapshot clears the flag, so a second one right after it is taken in the same pump.
    delivered = s.kind != ScriptStep::Kind::Snapshot;
    switch (s.kind) {
      case ScriptStep::Kind::Move: pointerMovedTo(in, s.a, s.b); break;
      case ScriptStep::Kind::ButtonDown: buttonDown(in, s.a); break;
      case ScriptStep::Kind::ButtonUp: buttonUp(in, s.a); break;
      case ScriptStep::Kind::Key: keyTyped(in, static_cast<uint8_t>(s.a)); break;
      case ScriptStep::Kind::Snapshot:
        if (!writePng(s.path, frame_)) failed_.push_back(s.path);
        break;
      case ScriptStep::Kind::Wait: break;
    }
    ++next_;
  }
}

void HeadlessBackend::present(const RgbImage& frame) { frame_ = frame; }

void HeadlessBackend::sleepMs(int ms) {
  if (ms > 0) clockMs_ += static_cast<uint64_t>(ms);
}

void HeadlessBackend::toneOn(int hz) {
  toneHz_ = hz;
  lastToneHz_ = hz;
  ++tones_;
}

}  // namespace korvale
