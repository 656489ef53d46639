// A working directory with the small test SYSTEM files and a headless
// display, for tests that run the whole program; and reading screen text
// back from pixels.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "display/headless_backend.h"
#include "display/png_image.h"
#include "frame/korvale_program.h"
#include "params/configuration.h"
#include "screen/panels.h"
#include "support/run_fixture.h"
#include "support/screen_text.h"
#include "support/test_support.h"

namespace korvale::testing {

// Screen points of the form's click targets.
inline int rowClickY(int row) { return 195 + 20 * row; }  // middle of form row 2..12
inline constexpr int kRowClickX = 100;
inline constexpr int kExecuteX = 87, kQuitX = 232, kButtonY = 460;
// Screen y of the value text of form row 2..12, and its x.
inline int valueTextY(int row) { return 20 * row + 191; }
inline constexpr int kValueTextX = 335;
// Screen point of a field editor's prompt.
inline constexpr int kPromptX = 130, kPromptY = 262;

// A key the test display turns into a closed window when it delivers it.
inline constexpr uint8_t kCloseWindowKey = 0xFE;

class ClosableBackend : public HeadlessBackend {
 public:
  using HeadlessBackend::HeadlessBackend;
  void pumpEvents(InputState& in) override {
    HeadlessBackend::pumpEvents(in);
    if (!in.keys.empty() && in.keys.back() == kCloseWindowKey) {
      in.keys.pop_back();
      in.quitRequested = true;
    }
  }
};

// The whole program in a temporary working directory.
struct ProgramWorld {
  ProgramWorld() : kit(backend), program(kit) {
    namespace fs = std::filesystem;
    fs::copy(sourceDir() / "tests/fixtures/run/SYSTEM", dir.path() / "SYSTEM");
    for (const char* folder : {"DATA", "XYZ", "PS"}) fs::create_directory(dir.path() / folder);
    program.fs.root = dir.path();
    program.clock = [] { return LocalTime{9, 5, 3, 7, 1996}; };
  }

  // P10_5/mmc with the decagonal matrix and small orders, stored as the
  // configuration file.
  static RunParameters decagonal() { return decagonalTestRun("DEC.DAT"); }

  void store(const RunParameters& p) const { writeConfiguration(program.fs, p); }

  int run(const InputScript& script) {
    backend.append(script);
    return runProgram(program, out, err);
  }

  // The picture last shown.
  const RgbImage& picture() const { return backend.lastFrame(); }

  TempDir dir;
  ClosableBackend backend;
  ScreenKit kit;
  ScreenProgram program;
  std::ostringstream out, err;
};

// --- scripts and checks shared by the tests of the whole program ---------------

// Ends a script with QUIT and one step more, so that a test can tell QUIT
// from a script that ran out.
inline InputScript& quit(InputScript& s) { return s.wait(100).click(kQuitX, kButtonY).wait(10); }

// A press and release delivered together: seen as one click, however long
// the action it starts takes (a run takes no time on the virtual clock).
inline InputScript& tap(InputScript& s, int x, int y) { return s.move(x, y).down().up().wait(50); }

inline RgbImage loadSnapshot(const std::filesystem::path& path) {
  std::optional<RgbImage> image = readPng(path);
  EXPECT_TRUE(image.has_value()) << "no snapshot " << path;
  return image.value_or(RgbImage{});
}

// Where drawCentredText puts a message of the message box (screen coordinates).
inline int messageX(const std::string& message) {
  return 120 + roundHalfEvenDiv(400 - 8 * static_cast<int>(message.size()), 2) + 1;
}
inline constexpr int kMessageY = 340;

inline std::string shownValue(const RgbImage& picture, int row, std::size_t length) {
  return readText(picture, kValueTextX, valueTextY(row), 13, static_cast<int>(length));
}

inline void expectEndedByQuit(ProgramWorld& w, int code) {
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(w.backend.graphicsMode()) << "QUIT closes the graphics screen";
  EXPECT_FALSE(w.backend.inputExhausted()) << "the program waited for more input instead of ending at QUIT";
  EXPECT_LT(w.kit.input.pointer.visibility, 0) << "the exit action hides the pointer";
  EXPECT_TRUE(w.kit.exitActions.empty());
  EXPECT_TRUE(w.backend.failedSnapshots().empty());
}

}  // namespace korvale::testing
