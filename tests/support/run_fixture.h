// A working directory with the small test SYSTEM files, a headless screen
// and a Program, for tests that run whole generations.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "generation/generation_run.h"
#include "platform/headless_backend.h"
#include "screen/screen_kit.h"
#include "support/test_support.h"

namespace korvale::testing {

// P10_5/mmc with the decagonal matrix of the test files, small orders,
// plot of layer 0.
inline RunParameters decagonalTestRun(const std::string& dataFileName) {
  RunParameters p;
  p.spaceGroupNumber = 1;
  p.matrixNumber = 1;
  p.maxOrderText = "1 1 1 1 1";
  p.latticeA = 2.45f;
  p.latticeC = 4.08f;
  p.wavelength = 1.5406f;
  p.thetaMin = 0;
  p.thetaMax = 60;
  p.qiMax = 1.5f;
  p.dataFileName = dataFileName;
  p.writeXyz = true;
  p.writePs = true;
  p.layerLevel = 0;
  return p;
}

// Pn-3-5 with the icosahedral matrix of the test files, plot of layer h6 = 0.
inline RunParameters icosahedralTestRun(const std::string& dataFileName) {
  RunParameters p = decagonalTestRun(dataFileName);
  p.spaceGroupNumber = 3;
  p.matrixNumber = 2;
  p.maxOrderText = "1 1 1 1 1 1";
  p.latticeA = 7.0f;
  p.latticeC = 1.0f;
  p.thetaMin = 1;
  p.thetaMax = 40;
  p.qiMax = 1.2f;
  return p;
}

class RunFixture : public ::testing::Test {
 protected:
  RunFixture() : kit(backend), program(kit) {
    namespace fs = std::filesystem;
    fs::copy(sourceDir() / "tests/fixtures/run/SYSTEM", dir.path() / "SYSTEM");
    for (const char* folder : {"DATA", "XYZ", "PS"}) fs::create_directory(dir.path() / folder);
    program.fs.root = dir.path();
    program.clock = [] { return LocalTime{9, 5, 3, 7, 1996}; };
    program.console = &console;
    loadSpaceGroupTable(program.fs, program.table);
  }

  void useDecagonal(const std::string& dataFileName) { program.params = decagonalTestRun(dataFileName); }
  void useIcosahedral(const std::string& dataFileName) { program.params = icosahedralTestRun(dataFileName); }

  // Compares a written file with its hand-checked copy in the fixtures.
  // KORVALE_UPDATE_GOLDEN=1 writes the copy instead (check it by hand after).
  void expectGolden(const std::string& written, const std::string& golden) {
    std::filesystem::path goldenPath = sourceDir() / "tests/fixtures/run/golden" / golden;
    std::string actual = dir.read(written);
    if (std::getenv("KORVALE_UPDATE_GOLDEN")) {
      std::filesystem::create_directories(goldenPath.parent_path());
      std::ofstream(goldenPath, std::ios::binary) << actual;
    }
    EXPECT_EQ(actual, readFile(goldenPath)) << written << " differs from " << goldenPath;
  }

  // Ghostscript renders the page without an error, and it is not blank.
  void expectGhostscriptRenders(const std::string& written) {
    std::filesystem::path ps = dir.path() / written;
    std::filesystem::path pgm = dir.path() / "render.pgm";
    std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r30 -sOutputFile=" + pgm.string() +
                          " " + ps.string() + " > " + (dir.path() / "gs.log").string() + " 2>&1";
    int status = std::system(command.c_str());
    ASSERT_EQ(status, 0) << "Ghostscript failed on " << written << ":\n" << dir.read("gs.log");
    std::string log = dir.read("gs.log");
    EXPECT_TRUE(log.empty()) << log;
    std::string image = dir.read("render.pgm");
    // "P5", width, height, maxval (comment lines may stand between), then one byte per pixel.
    std::istringstream header(image);
    std::string magic;
    std::vector<int> numbers;
    header >> magic;
    while (numbers.size() < 3 && header) {
      header >> std::ws;
      if (header.peek() == '#') {
        std::string comment;
        std::getline(header, comment);
        continue;
      }
      int value = 0;
      header >> value;
      numbers.push_back(value);
    }
    ASSERT_EQ(magic, "P5");
    ASSERT_EQ(numbers.size(), 3u);
    int w = numbers[0], h = numbers[1];
    ASSERT_GT(w * h, 0);
    std::size_t dataStart = image.size() - static_cast<std::size_t>(w) * h;
    bool dark = false;
    for (std::size_t i = dataStart; i < image.size() && !dark; ++i) dark = static_cast<unsigned char>(image[i]) < 128;
    EXPECT_TRUE(dark) << written << " renders blank";
    std::filesystem::remove(pgm);
    std::filesystem::remove(dir.path() / "gs.log");
  }

  void expectNoRunFiles() {
    for (const char* folder : {"DATA", "XYZ", "PS"})
      EXPECT_TRUE(std::filesystem::is_empty(dir.path() / folder)) << folder << " is not empty";
    EXPECT_FALSE(dir.exists("tmp"));
  }

  // After an interrupted run: the scratch list may stay, nothing else.
  void expectNoRunFilesBesidesScratch() {
    for (const char* folder : {"DATA", "XYZ", "PS"})
      EXPECT_TRUE(std::filesystem::is_empty(dir.path() / folder)) << folder << " is not empty";
  }

  static std::string cartesianHeader5() {
    return "   x      y       z        h1   h2   h3   h4   h5   theta     d         qi    \r\n" +
           std::string(80, '-') + "\r\n";
  }

  static long countLines(const std::string& text) {
    long lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
  }

  TempDir dir;
  HeadlessBackend backend;
  ScreenKit kit;
  Program program;
  std::ostringstream console;
};

}  // namespace korvale::testing
