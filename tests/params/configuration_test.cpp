/*
 * Checks that run parameters survive being written to and read from a text file of labelled
 * values. Each label line carries a marker from #1 to #11 and its value stands on a line below;
 * the reader looks for the markers in numerical order and ignores the rest of the wording. A
 * missing file or marker leaves the remaining fields alone, whereas a bad or absent value raises
 * RuntimeError and changes no field. The tests run on text in memory through readText, or on a
 * real file in a temporary directory.
 */
#include "params/configuration.h"

#include <gtest/gtest.h>

#include "platform/runtime_error.h"
#include "support/test_support.h"

namespace korvale {
namespace {

using korvale::testing::crlf;
using korvale::testing::TempDir;

// The values sit at awkward spots: a negative matrix number, a lattice constant too wide for its
// column, a qiMax that rounds to zero at five decimals, and the lowest 16-bit integer as layer
// level. Several tests use these values to see that a field was left alone.
RunParameters sample() {
  RunParameters p;
  p.spaceGroupNumber = 12;
  p.matrixNumber = -3;
  p.maxOrderText = "4 4 4 4 3";
  p.latticeA = 5.4f;
  p.latticeC = 123.456789f;
  p.wavelength = 1.5406f;
  p.thetaMin = 0;
  p.thetaMax = -12.5f;
  p.qiMax = 0.000004f;
  p.dataFileName = "DECAGON.DAT";
  p.writeXyz = true;
  p.writePs = false;
  p.layerLevel = -32768;
  return p;
}

// The start values are passed by copy, so the caller's object stays as it was and fields the
// reader does not reach come back with their start values.
RunParameters readText(const std::string& text, RunParameters start = {}) {
  TextReader r(text, "SYSTEM\\korvale.cfg");
  readConfiguration(r, start);
  return start;
}

TEST(Configuration, WritesTheTwentyThreeLines) {
  RunParameters p = sample();
  // Replaces the wide value of sample(), which the round trip below covers, to show the usual
  // column layout.
  p.latticeC = 5.4f;
  EXPECT_EQ(configurationText(p),
            crlf({"[#1 spacegroup number]", "12",
                  "[#2 number of matrix in \"qmatrix.dat\" {direct lattice}]", "-3",
                  "[#3 maximum order for reflections]", "4 4 4 4 3", "[#4 lattice constants a,c]",
                  " 5.40000   5.40000", "[#5 wavelength of X-ray radiation]", " 1.54060",
                  "[#6 theta range  {th_min th_max}]", " 0.00000   -12.50000",
                  "[#7 maximum internal space component {qi_max}]", " 0.00000", "[#8 data filename]",
                  "DECAGON.DAT", "[#9 generate file with cartesian components {xyz}]", "1",
                  "[#10 generate file for PostScript]", "0", "[#11 layer level for PostScript (h5/h6)]",
                  "-32768", ""}));
}

TEST(Configuration, RoundTripKeepsEveryFieldRealsToFiveDecimals) {
  TempDir dir;
  // The file is named SYSTEM\korvale.cfg, so its directory is made before anything is written.
  std::filesystem::create_directory(dir.path() / "SYSTEM");
  DosFileSystem fs{dir.path()};
  RunParameters written = sample();
  writeConfiguration(fs, written);
  RunParameters back;
  ASSERT_TRUE(readConfiguration(fs, back));
  EXPECT_EQ(back.spaceGroupNumber, 12);
  EXPECT_EQ(back.matrixNumber, -3);
  EXPECT_EQ(back.maxOrderText, "4 4 4 4 3");
  // 5.4f is not exactly 5.4, but "5.40000" reads back as the same float, so exact comparison
  // works.
  EXPECT_EQ(back.latticeA, 5.4f);
  EXPECT_EQ(back.latticeC, 123.45679f);  // wider than 8 characters, no leading blank
  EXPECT_EQ(back.wavelength, 1.5406f);
  EXPECT_EQ(back.thetaMin, 0.0f);
  EXPECT_EQ(back.thetaMax, -12.5f);
  EXPECT_EQ(back.qiMax, 0.0f);  // rounded to five decimals
  EXPECT_EQ(back.dataFileName, "DECAGON.DAT");
  EXPECT_TRUE(back.writeXyz);
  EXPECT_FALSE(back.writePs);
  EXPECT_EQ(back.layerLevel, -32768);

  RunParameters empty;
  writeConfiguration(fs, empty);
  // Starting from filled fields shows that the empty texts and the false flag come from the file
  // and are not left over from defaults.
  RunParameters again = sample();
  ASSERT_TRUE(readConfiguration(fs, again));
  EXPECT_EQ(again.maxOrderText, "");
  EXPECT_EQ(again.dataFileName, "");
  EXPECT_FALSE(again.writeXyz);
}

TEST(Configuration, MissingFileChangesNothing) {
  TempDir dir;
  RunParameters p = sample();
  // A missing file is reported by the return value, not by an exception.
  EXPECT_FALSE(readConfiguration(DosFileSystem{dir.path()}, p));
  EXPECT_EQ(p.dataFileName, "DECAGON.DAT");
}

TEST(Configuration, OnlyOneSwitchesAFlagOn) {
  const std::string full = configurationText(sample());
  for (const char* value : {"2", "-1", "0", "01", "+1", "1"}) {
    SCOPED_TRACE(value);
    std::string text = full;
    // The second label ends right after "PostScript]", which the #11 label does not, so only the
    // #10 value is found.
    for (const char* label : {"{xyz}]\r\n", "PostScript]\r\n"}) {
      std::size_t at = text.find(label) + std::string(label).size();
      // Replaces the single character "1" or "0" that sample() writes for a flag.
      text.replace(at, 1, value);
    }
    RunParameters p = readText(text);
    // The value is compared as a number, so "01" and "+1" count as 1 while 2 and -1 leave the flag
    // off.
    bool on = std::string(value) == "1" || std::string(value) == "01" || std::string(value) == "+1";
    EXPECT_EQ(p.writeXyz, on);
    EXPECT_EQ(p.writePs, on);
  }
}

TEST(Configuration, MarkersCountNotWordingOrderOrSpacing) {
  // Line ends are bare LF here, and #10 stands before #3 and #1, so each search must cover the
  // whole text. Blank lines before a number are skipped, words after it are ignored, and a tab
  // separates as well as a space.
  RunParameters p = readText(
      "comment line\n"
      "[#10 PostScript wanted]\n1\n"
      "[#3 maxima, reworded]\n" + std::string(300, '7') + "\n"
      "[#1 the group]\n\n\n   14   trailing words\n"
      "[#4 a and c]\n\t2.45\t4.08 Angstrom\n"
      "[#11 layer]\n-2\n"
      "[#2 matrix]\n1\n[#5 x]\n1.5406\n[#6 t]\n1 60\n[#7 q]\n1\n[#8 name]\nrun 1.dat\n[#9 xyz]\n0\n");
  EXPECT_TRUE(p.writePs);
  // Texts are cut to 255 characters, here from 300.
  EXPECT_EQ(p.maxOrderText, std::string(255, '7'));
  EXPECT_EQ(p.spaceGroupNumber, 14);
  EXPECT_EQ(p.latticeA, 2.45f);
  EXPECT_EQ(p.latticeC, 4.08f);
  EXPECT_EQ(p.layerLevel, -2);
  EXPECT_EQ(p.thetaMax, 60.0f);
  EXPECT_EQ(p.dataFileName, "run 1.dat");
}

TEST(Configuration, TextsHoldingMarkersStillReadBack) {
  // Typed texts may hold any marker; they must not be taken for labels.
  RunParameters p = sample();
  p.maxOrderText = "#1 #4 #11";
  p.dataFileName = "[#11 X]#9 #5 #10";
  RunParameters back;
  TextReader r(configurationText(p), "SYSTEM\\korvale.cfg");
  readConfiguration(r, back);
  EXPECT_EQ(back.maxOrderText, p.maxOrderText);
  EXPECT_EQ(back.dataFileName, p.dataFileName);
  // These fields belong to #1, #5, #9 and #11, markers that also occur in the two texts; a search
  // that stopped inside a text would take the wrong line as the value.
  EXPECT_EQ(back.spaceGroupNumber, p.spaceGroupNumber);
  EXPECT_EQ(back.wavelength, p.wavelength);
  EXPECT_EQ(back.writeXyz, p.writeXyz);
  EXPECT_EQ(back.layerLevel, p.layerLevel);
}

TEST(Configuration, MarkerOneIsNotFoundInTenOrEleven) {
  RunParameters start;
  start.spaceGroupNumber = 5;
  RunParameters p = readText("[#10 x]\n1\n[#11 y]\n3\n", start);
  EXPECT_EQ(p.spaceGroupNumber, 5);  // no "#1 " line: reading stops, everything kept
  // The value under #10 is 1, yet the flag stays off, because the search gives up at the missing
  // #1 and never gets to #10.
  EXPECT_FALSE(p.writePs);
}

TEST(Configuration, MissingMarkerKeepsThatFieldAndTheRest) {
  RunParameters start = sample();
  // Valid #4 and #5 entries follow the gap, and their values 1, 2 and 3 must not be taken.
  RunParameters p = readText("[#1 g]\n7\n[#2 m]\n9\n[#4 a,c]\n1 2\n[#5 w]\n3\n", start);
  EXPECT_EQ(p.spaceGroupNumber, 7);
  EXPECT_EQ(p.matrixNumber, 9);
  // #3 is missing: #3 and everything after it keep their values.
  EXPECT_EQ(p.maxOrderText, "4 4 4 4 3");
  EXPECT_EQ(p.latticeA, 5.4f);
  EXPECT_EQ(p.wavelength, 1.5406f);
}

TEST(Configuration, BadNumbersEndWithRuntimeErrorAndChangeNothing) {
  // 70000 does not fit into 16 bits and 1e99 does not fit into a float; both count as format
  // errors, like malformed text.
  struct Case {
    const char* text;
    int code;
  } cases[] = {
      {"[#1 g]\n1,5\n", kInvalidNumericFormat},
      {"[#1 g]\n70000\n", kInvalidNumericFormat},
      {"[#1 g]\n3\n[#2 m]\n1\n[#3 o]\n1\n[#4 a,c]\n2.45 x\n", kInvalidNumericFormat},
      {"[#1 g]\n3\n[#2 m]\n1\n[#3 o]\n1\n[#4 a,c]\n.\n", kInvalidNumericFormat},
      {"[#1 g]\n3\n[#2 m]\n1\n[#3 o]\n1\n[#4 a,c]\n1e99\n", kInvalidNumericFormat},
      {"[#1 g]\n", kReadError},  // the value line is not there
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RunParameters p = sample();
    try {
      TextReader r(c.text, "SYSTEM\\korvale.cfg");
      readConfiguration(r, p);
      // Reached only when nothing was thrown.
      FAIL() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.fileName, "SYSTEM\\korvale.cfg");
    }
    // In the cases with #4, the group number 3 has already been read when the error occurs. The
    // old 12 must still be there, so values may be stored only once the whole text has been read.
    EXPECT_EQ(p.spaceGroupNumber, 12);
  }
}

}  // namespace
}  // namespace korvale
