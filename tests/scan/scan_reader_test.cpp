// Scans as diffractometers and people write them: columns of text in their
// spellings, .xrdml files, and what is refused.
#include "scan/scan_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scan/wavelengths.h"
#include "support/test_support.h"

namespace korvale::testing {
namespace {

// Point i of the scans below: 2theta 10 + 0.05 i, counts 100 + 7 i.
double angle(int i) { return 10 + 0.05 * i; }
// Whole for every whole i, which parseScan's default counts mode requires, and never below 100 for
// i >= 0, so the expected sigma sqrt(count) stays clear of the floor of 1.
double count(int i) { return 100 + 7 * i; }

// Lines "2theta<sep>counts[<sep>sigma]" for points 0..n-1 (or n-1..0).
std::string columns(int n, const std::string& separator, bool sigma = false, bool descending = false,
                    const std::string& end = "\n") {
  std::string text;
  for (int k = 0; k < n; ++k) {
    // Descending writes the same points from the last to the first: with n = 25 the first line is
    // point 24, at 11.20, and the last is point 0, at 10.00.
    const int i = descending ? n - 1 - k : k;
    char line[96];
    // Two decimals hold a step of 0.05 exactly (point 1 is "10.05"), so rounding in the text
    // cannot use up the 1e-9 tolerance of the comparisons.
    std::snprintf(line, sizeof line, "%.2f%s%.0f", angle(i), separator.c_str(), count(i));
    text += line;
    if (sigma) {
      // Deliberately unlike sqrt(counts): point 0 gets 2.0 where the square root would give 10, so
      // a reader that ignored the third column would be caught.
      std::snprintf(line, sizeof line, "%s%.1f", separator.c_str(), 2.0 + i);
      text += line;
    }
    // The last line is ended too, so text appended by a test starts on line n + 1 and the refusals
    // can be expected at a known line.
    text += end;
  }
  return text;
}

std::string xrdml(const std::string& positions, const std::string& data,
                  const std::string& wavelength =
                      "<usedWavelength intended=\"K-Alpha\"><kAlpha1 "
                      "unit=\"Angstrom\">1.5405980</kAlpha1><kAlpha2 "
                      "unit=\"Angstrom\">1.5444260</kAlpha2><ratioKAlpha2KAlpha1>0.5000"
                      "</ratioKAlpha2KAlpha1></usedWavelength>") {
  // The Omega positions are there whatever the caller passes, so the reader has to pick the axis
  // by its name; with empty positions the file still has a positions element, but none for 2Theta.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<xrdMeasurements xmlns=\"http://www.xrdml.com/XRDMeasurement/1.5\" status=\"Completed\">\n"
         " <xrdMeasurement measurementType=\"Scan\" status=\"Completed\">\n  " +
         wavelength + "\n  <scan appendNumber=\"0\" mode=\"Continuous\" scanAxis=\"Gonio\">\n   <dataPoints>\n    " +
         positions +
         "\n    <positions axis=\"Omega\" unit=\"deg\"><startPosition>5</startPosition><endPosition>6"
         "</endPosition></positions>\n    " +
         data + "\n   </dataPoints>\n  </scan>\n </xrdMeasurement>\n</xrdMeasurements>\n";
}

// Joins f(0) to f(n-1) with single blanks, none at either end. With n = 1 it is simply one
// formatted value, which is how the start and end positions are made.
std::string numbers(int n, const std::function<double(int)>& f, bool descending = false) {
  std::string text;
  for (int k = 0; k < n; ++k) {
    char v[32];
    // Four decimals are enough for each quotient used here: counts are divided by 3 only where i %
    // 3 is 2, and there they are multiples of 3 (i = 2 gives 114 / 3 = 38); division by 2 ends in
    // .0 or .5.
    std::snprintf(v, sizeof v, "%s%.4f", k ? " " : "", f(descending ? n - 1 - k : k));
    text += v;
  }
  return text;
}

// Each case writes the same 25 points in another way, so one set of expectations serves them all.
// A new spelling needs only a new row, with sigmaGiven set if it carries a sigma column.
TEST(ScanReader, EverySpellingOfAScanReadsToTheSamePoints) {
  constexpr int n = 25;
  struct Case {
    const char* name;
    std::string text;
    bool sigmaGiven;
    ScanSigma mode = ScanSigma::counts;
  };
  const std::string listed =
      "<positions axis=\"2Theta\" unit=\"deg\"><listPositions>" + numbers(n, angle) + "</listPositions></positions>";
  // Only the ends are given, so the reader must derive the step from the number of intensities:
  // from 10.00 to 11.20 with 25 values is 1.2 / 24 = 0.05. The lambda ignores its index because
  // numbers(1, ...) would otherwise ask for point 0.
  const std::string spread = "<positions axis=\"2Theta\" unit=\"deg\"><startPosition>" + numbers(1, angle) +
                             "</startPosition><endPosition>" + numbers(1, [](int) { return angle(n - 1); }) +
                             "</endPosition></positions>";
  // 2 s per point in counts per second.
  const std::string perSecond =
      "<commonCountingTime unit=\"seconds\">2.0</commonCountingTime>"
      "<intensities unit=\"cps\">" +
      numbers(n, [](int i) { return count(i) / 2; }) + "</intensities>";
  // Rows with intensities per second must come back as counts: point 1 is written as 53.5 with a
  // time of 2 s and has to read as 107. Descending rows must come back ascending, each sigma still
  // with its own point.
  const Case cases[] = {
      {".xy with comments and blank lines", "# scan\n# 2theta counts\n\n" + columns(n, " ") + "\n# end\n", false},
      {".xye, sigma given", columns(n, "  ", true), true},
      {"CSV with a header", "2theta,counts\n" + columns(n, ","), false},
      {"CSV with blanks after the commas", "Angle, Counts, ESD\n" + columns(n, ", ", true), true},
      {"semicolons with a header and a trailing one", "Angle;Intensity;\n" + columns(n, ";", false, false, ";\n"),
       false},
      {"tabs", columns(n, "\t"), false},
      {"CR LF and a byte order mark", "\xEF\xBB\xBF# x\r\n" + columns(n, " ", false, false, "\r\n"), false},
      {"CR alone", columns(n, " ", true, false, "\r"), true},
      {"descending", columns(n, " ", true, true), true},
      {".xrdml, listPositions and counts", xrdml(listed, "<counts unit=\"counts\">" + numbers(n, count) + "</counts>"),
       false},
      {".xrdml, start and end, intensities per second and the counting time", xrdml(spread, perSecond), false},
      {".xrdml, a counting time per point",
       xrdml(listed, "<countingTimes unit=\"seconds\">" + numbers(n, [](int i) { return 1.0 + i % 3; }) +
                         "</countingTimes><intensities unit=\"cps\">" +
                         numbers(n, [](int i) { return count(i) / (1.0 + i % 3); }) + "</intensities>"),
       false},
      {".xrdml, descending list and intensities in counts",
       xrdml("<positions axis=\"2Theta\" unit=\"deg\"><listPositions>" + numbers(n, angle, true) +
                 "</listPositions></positions>",
             "<intensities unit=\"counts\">" + numbers(n, count, true) + "</intensities>"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scan scan;
    // The name is scan.xy even for the .xrdml texts, so the kind of file has to be recognised from
    // the content and not from the extension.
    const auto problem = parseScan(c.text, "scan.xy", scan, c.mode);
    ASSERT_FALSE(problem) << problem->message;
    // These sizes are asserted, not just expected, because the loop below indexes the vectors up
    // to n - 1 and would run past the end of a short one.
    ASSERT_EQ(scan.size(), std::size_t{n});
    ASSERT_EQ(scan.counts.size(), std::size_t{n});
    ASSERT_EQ(scan.sigma.size(), std::size_t{n});
    ASSERT_EQ(scan.lines.size(), std::size_t{n});
    EXPECT_EQ(scan.sigmaGiven, c.sigmaGiven);
    for (int i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      EXPECT_NEAR(scan.twoTheta[k], angle(i), 1e-9) << i;
      EXPECT_NEAR(scan.counts[k], count(i), 1e-9) << i;
      // Without a sigma column the default mode takes the square root of the counts, so point 0
      // expects 10; with one, the written value 2.0 + i has to survive.
      EXPECT_NEAR(scan.sigma[k], c.sigmaGiven ? 2.0 + i : std::sqrt(count(i)), 1e-9) << i;
    }
  }
}

TEST(ScanReader, LinesRadiationAndSigmaModesAreKept) {
  // The line of each point counts comments, the header and CR LF once.
  Scan scan;
  ASSERT_FALSE(parseScan("# a\r\n2theta counts\r\n\r\n" + columns(20, " ", false, true, "\r\n"), "s", scan));
  EXPECT_EQ(scan.lines.front(), 23);  // the last line, reversed to the front
  EXPECT_EQ(scan.lines.back(), 4);
  EXPECT_TRUE(scan.radiation.empty());

  // The .xrdml's doublet; K-Alpha 1 intended: its first line alone.
  const std::string listed =
      "<positions axis=\"2Theta\" unit=\"deg\"><listPositions>" + numbers(20, angle) + "</listPositions></positions>";
  const std::string counts = "<counts unit=\"counts\">" + numbers(20, count) + "</counts>";
  // The same Scan is parsed into again and again in this test, so each successful read must
  // replace what the last one left: the two lines of radiation found here have to shrink to one
  // further down.
  ASSERT_FALSE(parseScan(xrdml(listed, counts), "s.xrdml", scan));
  ASSERT_EQ(scan.radiation.size(), 2u);
  EXPECT_DOUBLE_EQ(scan.radiation[0].wavelength, 1.540598);
  EXPECT_DOUBLE_EQ(scan.radiation[1].wavelength, 1.544426);
  EXPECT_DOUBLE_EQ(scan.radiation[1].relativeIntensity, 0.5);
  EXPECT_EQ(scan.lines.front(), 9);  // the line of <counts>
  ASSERT_FALSE(parseScan(xrdml(listed, counts,
                               "<usedWavelength intended=\"K-Alpha 1\"><kAlpha1>1.5405980</kAlpha1><kAlpha2>1.5444260"
                               "</kAlpha2><ratioKAlpha2KAlpha1>0.5</ratioKAlpha2KAlpha1></usedWavelength>"),
                         "s.xrdml", scan));
  ASSERT_EQ(scan.radiation.size(), 1u);

  // Intensities that are not counts need a mode; unit and sqrt make sigma.
  std::string scaled;
  // A quarter is added to each whole number, so no intensity is a count and the very first line is
  // refused. to_string writes 0.250000, while the message is expected to show 0.25.
  for (int i = 0; i < 20; ++i) scaled += std::to_string(angle(i)) + " " + std::to_string(0.25 + i) + "\n";
  const auto refused = parseScan(scaled, "n.xy", scan);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, 65);
  EXPECT_EQ(refused->message.rfind("n.xy line 1: intensity 0.25 is not a count", 0), 0u) << refused->message;
  ASSERT_FALSE(parseScan(scaled, "n.xy", scan, ScanSigma::unit));
  EXPECT_EQ(scan.sigma, std::vector<double>(20, 1.0));
  ASSERT_FALSE(parseScan(scaled, "n.xy", scan, ScanSigma::sqrt));
  EXPECT_DOUBLE_EQ(scan.sigma[0], 1.0);  // sqrt(max(0.25, 1))
  EXPECT_DOUBLE_EQ(scan.sigma[19], std::sqrt(19.25));
  // Counts of zero weigh as counts of one.
  ASSERT_FALSE(parseScan(columns(20, " ") + "12 0\n", "z.xy", scan));
  EXPECT_DOUBLE_EQ(scan.sigma.back(), 1.0);
}

// Every text breaks one rule, and the refusal must name the line where it is broken, or only the
// scan when no single line is to blame, as with too few points.
TEST(ScanReader, BadScansAreRefusedNamingTheLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // the start of the message
  };
  const std::string good = columns(24, " ");  // lines 1..24
  // Twenty positions are the least a scan may have, so the .xrdml rows are refused for their own
  // defect and not for being too short.
  const std::string listed =
      "<positions axis=\"2Theta\" unit=\"deg\"><listPositions>" + numbers(20, angle) + "</listPositions></positions>";
  const Case cases[] = {
      {"unsorted steps", good + "10.5 100\n", "s line 25: 2theta 10.5 is out of order after 11.15"},
      {"a duplicated step", good + "11.15 100\n", "s line 25: 2theta 11.15 repeats after 11.15"},
      {"descending, then a step up", columns(24, " ", false, true) + "11 5\n", "s line 25: 2theta 11 is out of order"},
      {"NaN", good + "12 nan\n", "s line 25: \"nan\" is not a finite number"},
      {"infinity", good + "inf 12\n", "s line 25: \"inf\" is not a finite number"},
      {"negative counts", good + "12 -3\n", "s line 25: negative intensity -3"},
      {"a sigma of zero", columns(24, " ", true) + "12 5 0\n", "s line 25: sigma must be a positive number"},
      {"19 points", columns(19, " "), "s: 19 points; a scan needs at least 20"},
      {"2theta beyond 180", good + "181 5\n", "s line 25: 2theta 181 is outside 0-180 degrees"},
      {"a second header", "a b\n" + good + "x y\n", "s line 26: \"x\" is not a number"},
      {"a header after the points", good + "angle counts\n", "s line 25: \"angle\" is not a number"},
      {"a word for a count", good + "12 many\n", "s line 25: \"many\" is not a number"},
      {"a decimal comma with semicolons", good + "12,5;100\n", "s line 25: \"12,5\" has a decimal comma"},
      {"a decimal comma with blanks", good + "12,5 100\n", "s line 25: \"5 100\" has a decimal comma"},
      {"one field", good + "12\n", "s line 25: 1 fields; a scan has 2theta, intensity"},
      {"four fields", good + "12 1 1 1\n", "s line 25: 4 fields"},
      {"a sigma column that stops", columns(24, " ", true) + "12 100\n",
       "s line 25: 2 fields where the lines before have 3"},
      {"no points", "# nothing\n", "s: 0 points"},
      {"XML that is not well-formed", "<xrdMeasurements>\n<x>", "s line 2: not well-formed XML"},
      {"XML of another kind", "<svg></svg>", "s: an XML file but not .xrdml"},
      {".xrdml with more counts than positions",
       xrdml(listed, "<counts unit=\"counts\">" + numbers(21, count) + "</counts>"),
       "s line 7: 20 2Theta positions for 21 intensities"},
      {".xrdml with counts per second and no time",
       xrdml(listed, "<intensities unit=\"cps\">" + numbers(20, count) + "</intensities>"),
       "s line 9: intensities in counts per second without a counting time"},
      {".xrdml with a word among the counts", xrdml(listed, "<counts unit=\"counts\">1 2 x</counts>"),
       "s line 9: <counts> holds \"x\""},
      {".xrdml with a negative count", xrdml(listed, "<counts unit=\"counts\">" + numbers(19, count) + " -1</counts>"),
       "s line 9: negative intensity -1"},
      {".xrdml without 2Theta", xrdml("", "<counts unit=\"counts\">" + numbers(20, count) + "</counts>"),
       "s line 5: the scan has no 2Theta positions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scan scan;
    const auto problem = parseScan(c.text, "s", scan);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->code, 65);
    // rfind from position 0 can match only at the start, so this is a prefix test: the message may
    // go on after the expected words, and the full message is printed on failure.
    EXPECT_EQ(problem->message.rfind(c.message, 0), 0u) << problem->message;
    EXPECT_EQ(scan.size(), 0u);  // nothing half-read is handed on
  }
}

TEST(ScanReader, MoreThanTenMillionPointsAreRefusedAtTheLineBeyond) {
  std::string text;
  // Each line is 4 bytes, so the one reservation covers all kMaxScanPoints + 1 lines and the text
  // does not regrow while some 40 MB are appended.
  text.reserve(kMaxScanPoints * 4 + 16);
  for (std::size_t i = 0; i <= kMaxScanPoints; ++i) text += "1 1\n";
  Scan scan;
  const auto problem = parseScan(text, "big.xy", scan);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->message, "big.xy line 10000001: more than 10000000 points: not a scan");
}

TEST(ScanReader, FilesAreReadByExactPathAndDevicesRefused) {
  TempDir dir;
  const auto file = dir.write("scan.xy", columns(30, " "));
  Scan scan;
  ASSERT_FALSE(readScan(file.string(), scan));
  EXPECT_EQ(scan.size(), 30u);
  struct Case {
    std::string path;
    int code;
    std::string message;
  };
  // Paths that cannot be read as a file give code 66, where bad content gives 65. /dev/zero never
  // ends, so it has to be refused before any attempt to read it through.
  const Case cases[] = {
      {(dir.path() / "none.xy").string(), 66, (dir.path() / "none.xy").string() + ": no such file"},
      {"/dev/zero", 66, "/dev/zero: is a device, not a file"},
      {dir.path().string(), 66, dir.path().string() + ": is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto problem = readScan(c.path, scan);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->code, c.code);
    EXPECT_EQ(problem->message, c.message);
  }
  // A pipe is read to its end.
  const std::string pipe = (dir.path() / "pipe.xy").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Opening a pipe for writing blocks until someone opens it for reading, so the writer needs its
  // own thread; on this one it would wait for a readScan that is never reached.
  std::thread writer([&] {
    FILE* out = std::fopen(pipe.c_str(), "w");
    if (out == nullptr) return;
    const std::string text = columns(40, "\t");
    std::fwrite(text.data(), 1, text.size(), out);
    // Closing flushes the text and gives the reader its end of file; without it readScan would go
    // on waiting for more.
    std::fclose(out);
  });
  const auto problem = readScan(pipe, scan);
  // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole program.
  writer.join();
  ASSERT_FALSE(problem) << problem->message;
  EXPECT_EQ(scan.size(), 40u);
}

TEST(Wavelengths, NamesGiveTheirLinesAndDoublets) {
  struct Case {
    const char* name;
    std::vector<double> wavelengths;
  };
  // The mixed case in the first row shows that names match whatever their case. A name without the
  // final digit stands for both lines, the first one first.
  const Case cases[] = {
      {"CuKa1", {1.540593}}, {"cuka2", {1.544427}}, {"CUKA", {1.540593, 1.544427}},
      {"MoKa1", {0.709317}}, {"MoKa2", {0.713607}}, {"MoKa", {0.709317, 0.713607}},
      {"CoKa1", {1.788996}}, {"CoKa2", {1.792835}}, {"CoKa", {1.788996, 1.792835}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = radiationNamed(c.name);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), c.wavelengths.size());
    for (std::size_t i = 0; i < lines->size(); ++i) {
      EXPECT_DOUBLE_EQ((*lines)[i].wavelength, c.wavelengths[i]);
      // Intensities are relative to the first line returned, so CuKa2 asked for alone has 1.0 and
      // only the second line of a doublet has 0.5.
      EXPECT_DOUBLE_EQ((*lines)[i].relativeIntensity, i == 0 ? 1.0 : 0.5);
    }
  }
  EXPECT_FALSE(radiationNamed("CuKb"));
  // Begins with a valid name and goes on, so matching a prefix is not enough.
  EXPECT_FALSE(radiationNamed("CuKa12"));
  EXPECT_EQ(radiationNames(), "CuKa1, CuKa2, CuKa, MoKa1, MoKa2, MoKa, CoKa1, CoKa2, CoKa");
}

}  // namespace
}  // namespace korvale::testing
