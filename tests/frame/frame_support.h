// A working directory with the small test SYSTEM files and a headless
// display, for tests that run the whole program; and reading screen text
// back from pixels.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "frame/korvale_program.h"
#include "params/configuration.h"
#include "platform/font.h"
#include "platform/headless_backend.h"
#include "support/run_fixture.h"
#include "support/test_support.h"

namespace korvale::testing {

// Colour index of a picture pixel (-1 for a colour outside the palette).
inline int paletteIndex(const RgbImage& image, int x, int y) {
  Rgb c = image.at(x, y);
  for (int i = 0; i < 16; ++i)
    if (kPalette[static_cast<std::size_t>(i)] == c) return i;
  return -1;
}

// Reads `length` characters of 8x8 text whose glyph pixels have `colour`,
// the first character's top left corner at (x, y). A cell that matches no
// glyph reads as '\x01'.
inline std::string readText(const std::function<int(int, int)>& colourAt, int x, int y, int colour,
                            int length) {
  auto matches = [&](int cell, int code) {
    const unsigned char* rows = glyphRows(static_cast<uint8_t>(code));
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        bool lit = colourAt(x + 8 * cell + c, y + r) == colour;
        if (lit != ((rows[r] & (0x80 >> c)) != 0)) return false;
      }
    return true;
  };
  std::string text;
  for (int cell = 0; cell < length; ++cell) {
    char found = '\x01';
    // Printable ASCII first, so that a blank cell reads as a blank.
    for (int code = 32; code < 127 && found == '\x01'; ++code)
      if (matches(cell, code)) found = static_cast<char>(code);
    for (int code = 128; code < 256 && found == '\x01'; ++code)
      if (matches(cell, code)) found = static_cast<char>(code);
    text.push_back(found);
  }
  return text;
}

inline std::string readText(const RgbImage& image, int x, int y, int colour, int length) {
  return readText([&](int px, int py) { return paletteIndex(image, px, py); }, x, y, colour, length);
}

inline std::string readText(const Graphics& g, int x, int y, int colour, int length) {
  return readText([&](int px, int py) { return pixelAt(g, px, py); }, x, y, colour, length);
}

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

}  // namespace korvale::testing
