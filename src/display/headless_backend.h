// A display without a window: input comes from a script, time is virtual
// (pauses take no real time) and the picture can be kept as a PNG file.
//
// A pump delivers the script's steps in order up to the next wait that has
// not run out yet; a wait runs out when the virtual clock has advanced by its
// length (pauses advance the clock, and so does every pump, by 1 ms). When
// every step has been delivered the script has run out: a program that then
// waits for input is ended as if the window had been closed (see
// ScreenKit's QuitRequested).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_backend.h"

namespace korvale {

struct ScriptStep {
  enum class Kind { Move, ButtonDown, ButtonUp, Key, Wait, Snapshot };
  Kind kind;
  int a = 0;  // x, button, key code or milliseconds
  int b = 0;  // y
  std::filesystem::path path;  // Snapshot
};

// Builds a script step by step.
struct InputScript {
  std::vector<ScriptStep> steps;

  InputScript& move(int x, int y);
  InputScript& down(int button = 0);
  InputScript& up(int button = 0);
  // Move, press, a short wait, release, a short wait: a click the program
  // sees once, kept apart from the next one.
  InputScript& click(int x, int y, int button = 0);
  InputScript& key(uint8_t code);
  InputScript& type(std::string_view text);  // one key per byte (code page 437)
  InputScript& wait(int ms);
  InputScript& snapshot(std::filesystem::path path);  // PNG of the picture as shown
};

class HeadlessBackend : public DisplayBackend {
 public:
  explicit HeadlessBackend(InputScript script = {}, bool pointer = true);

  // More steps at the end of the script.
  void append(const InputScript& more);

  bool hasPointer() const override { return pointer_; }
  void pumpEvents(InputState& in) override;
  void present(const RgbImage& frame) override;
  uint64_t nowMs() override { return clockMs_; }
  void sleepMs(int ms) override;
  bool virtualTime() const override { return true; }
  bool inputExhausted() const override { return next_ >= steps_.size(); }
  void toneOn(int hz) override;
  void toneOff() override { toneHz_ = 0; }
  void setGraphicsMode(bool on) override { graphics_ = on; }

  const RgbImage& lastFrame() const { return frame_; }
  bool graphicsMode() const { return graphics_; }
  int tonesPlayed() const { return tones_; }
  int lastToneHz() const { return lastToneHz_; }
  // Snapshot steps whose file could not be written.
  const std::vector<std::filesystem::path>& failedSnapshots() const { return failed_; }

 private:
  std::vector<ScriptStep> steps_;
  std::size_t next_ = 0;
  bool waiting_ = false;
  uint64_t waitUntil_ = 0;
  bool pointer_;
  uint64_t clockMs_ = 0;
  RgbImage frame_;
  bool graphics_ = false;
  int toneHz_ = 0;
  int lastToneHz_ = 0;
  int tones_ = 0;
  std::vector<std::filesystem::path> failed_;
};

}  // namespace korvale
