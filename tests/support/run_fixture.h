// A working directory with the small test SYSTEM files, a Program and a
// plain observer, for tests that run whole generations.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "generation/generation_run.h"
#include "generation/run_observer.h"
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

// Watches a run without showing it. It asks for a cancel when the run asks
// for the cancelAtQuestion-th time (0: never), as a key pressed during the
// run would (the form takes a waiting key in at every 1024th question).
struct TestRunObserver : RunObserver {
  bool cancelRequested() override { return cancelAtQuestion > 0 && ++questions >= cancelAtQuestion; }
  // For the next run: counts the questions from 0 again.
  void cancelAt(int64_t question) {
    cancelAtQuestion = question;
    questions = 0;
  }

  int64_t cancelAtQuestion = 0;
  int64_t questions = 0;  // asked so far
};

// The pixels of a binary PPM file (P6, 8 bits a sample), red, green and blue
// row by row, or nothing when the file is not one. Ghostscript renders the
// plots so, and the tests of the runs need no image library for it.
inline std::optional<std::vector<uint8_t>> readPpmPixels(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  if (!(in >> magic) || magic != "P6") return std::nullopt;
  long header[3] = {};  // width, height, largest sample value
  for (long& value : header) {
    while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
    if (!(in >> value) || value <= 0) return std::nullopt;
  }
  if (header[2] > 255 || in.get() == EOF) return std::nullopt;  // one white space before the pixels
  std::vector<uint8_t> rgb(static_cast<std::size_t>(header[0]) * static_cast<std::size_t>(header[1]) * 3);
  if (!in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()))) return std::nullopt;
  return rgb;
}

class RunFixture : public ::testing::Test {
 protected:
  RunFixture() {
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

  // Ghostscript renders the page to an image without an error, and it is not blank.
  void expectGhostscriptRenders(const std::string& written) {
    std::filesystem::path ps = dir.path() / written;
    std::filesystem::path ppm = dir.path() / "render.ppm";
    std::filesystem::path log = dir.path() / "gs.log";
    std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r30 -sOutputFile='" + ppm.string() +
                          "' '" + ps.string() + "' > '" + log.string() + "' 2>&1";
    int status = std::system(command.c_str());
    std::string messages = readFile(log);
    std::filesystem::remove(log);
    ASSERT_EQ(status, 0) << "Ghostscript failed on " << written << ":\n" << messages;
    EXPECT_TRUE(messages.empty()) << written << ": " << messages;
    std::optional<std::vector<uint8_t>> rgb = readPpmPixels(ppm);
    std::filesystem::remove(ppm);
    ASSERT_TRUE(rgb.has_value()) << written << " gave no image";
    bool dark = false;
    for (std::size_t i = 0; i + 2 < rgb->size() && !dark; i += 3)
      dark = (*rgb)[i] < 128 && (*rgb)[i + 1] < 128 && (*rgb)[i + 2] < 128;
    EXPECT_TRUE(dark) << written << " renders blank";
  }

  // Every plot a run of the test wrote is rendered when the test ends.
  void TearDown() override {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir.path() / "PS", ec)) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path() / "PS", ec)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".PS") continue;
      SCOPED_TRACE(entry.path().string());
      expectGhostscriptRenders(std::filesystem::relative(entry.path(), dir.path()).string());
    }
  }

  void expectNoRunFiles() {
    for (const char* folder : {"DATA", "XYZ", "PS"})
      EXPECT_TRUE(std::filesystem::is_empty(dir.path() / folder)) << folder << " is not empty";
    EXPECT_FALSE(dir.exists("tmp"));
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
  TestRunObserver observer;
  Program program;
  std::ostringstream console;
};

}  // namespace korvale::testing
