// Peak files as people write them: line ends, a byte order mark, a decimal
// comma, d values.
#include "powder/peaks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "powder/powder_geometry.h"

namespace korvale::testing {
namespace {

// Checks that one table gives the same three positions under each line end, with or without a byte
// order mark. The rows also mix a space, a tab and a comma between the fields, and two of the
// texts vary more: one has no line end after its last row, another has no second fields.
TEST(Peaks, LineEndsAndAByteOrderMarkAreAccepted) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"LF", "# 2theta\n36.583 716\n\n42.983\t99\n44.4,424\n"},
      {"CR LF", "# 2theta\r\n36.583 716\r\n\r\n42.983\t99\r\n44.4,424\r\n"},
      {"CR", "# 2theta\r36.583 716\r\r42.983\t99\r44.4,424\r"},
      {"a byte order mark", "\xEF\xBB\xBF# 2theta\n36.583 716\n\n42.983\t99\n44.4,424"},
      {"a byte order mark before a number",
       "\xEF\xBB\xBF"
       "36.583 716\r\n42.983\r\n44.4\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeakList peaks;
    const auto problem = parsePeaks(c.text, "peaks.txt", peaks);
    ASSERT_FALSE(problem) << problem->message;
    // The doubles are compared exactly, so a mark or a stray CR that leaked into a field would
    // show up as a refusal or a different list.
    EXPECT_EQ(peaks.twoTheta, (std::vector<double>{36.583, 42.983, 44.4}));
  }
  // Line numbers count CR LF once and a lone CR as a line end.
  PeakList peaks;
  const auto problem = parsePeaks("30\r\n31\r32\r\nx\n", "p.txt", peaks);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->message, "p.txt line 4: \"x\" is not a number");
}

// A comma may separate fields, so 36,583 could pass for a peak at 36 with height 583. The parser
// must refuse it, even below a header that itself uses commas, while 36.583,716 is accepted
// because its first number already has a point. The refusal quotes the field as written, with its
// own quotation marks.
TEST(Peaks, ADecimalCommaIsRefusedAndCsvIsNot) {
  struct Case {
    const char* text;
    const char* message;  // nullptr: accepted, first peak 36.583
  };
  const Case cases[] = {
      {"36,583\n", "p.txt line 1: \"36,583\" has a decimal comma; write the number with a point"},
      {"30.1\n36,583 716\n", "p.txt line 2: \"36,583\" has a decimal comma; write the number with a point"},
      {"36,583\t716\n", "p.txt line 1: \"36,583\" has a decimal comma; write the number with a point"},
      {"\"36,583\",\"716\"\n", "p.txt line 1: \"\"36,583\"\" has a decimal comma; write the number with a point"},
      {"2theta,I\n36,583\n", "p.txt line 2: \"36,583\" has a decimal comma; write the number with a point"},
      {"36.583,716\n", nullptr},
      {"36.583, 716\n", nullptr},
      {"36.583 , 716\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PeakList peaks;
    const auto problem = parsePeaks(c.text, "p.txt", peaks);
    if (c.message) {
      ASSERT_TRUE(problem);
      EXPECT_EQ(problem->code, 65);
      EXPECT_EQ(problem->message, c.message);
    } else {
      ASSERT_FALSE(problem) << problem->message;
      // at() throws on an empty list, so a parse that succeeds without a peak fails the test
      // instead of reading out of bounds.
      EXPECT_EQ(peaks.twoTheta.at(0), 36.583);
    }
  }
}

TEST(Peaks, SpreadsheetSpellingsAreRead) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<double> twoTheta;
    // A negative marker cannot clash with a real height, since the parser keeps no height below
    // zero.
    std::vector<double> heights;  // -1: none
    std::vector<int> lines;
    const char* note;  // nullptr: none
  };
  const Case cases[] = {
      {"quoted fields", "\"36.5\",\"1200\"\n\"42.983\" \"99\"\n", {36.5, 42.983}, {1200, 99}, {1, 2}, nullptr},
      {"a header row",
       "2theta,height\n36.5,1200\n42.983,99\n",
       {36.5, 42.983},
       {1200, 99},
       {2, 3},
       "p.txt line 1: \"2theta,height\" is a header row, skipped"},
      {"a quoted header after comments",
       "# exported\n\n\"Angle\";\"Height\"\r\n\"36,5\";\"1200\"\r\n",
       {36.5},
       {1200},
       {4},
       "p.txt line 3: \"\"Angle\";\"Height\"\" is a header row, skipped"},
      {"semicolons and decimal commas",
       "36,583;1200\n42,983 ; 99,5\n44;\n",
       {36.583, 42.983, 44},
       {1200, 99.5, -1},
       {1, 2, 3},
       nullptr},
      {"semicolons with points", "36.583;1200\n42.983\n", {36.583, 42.983}, {1200, -1}, {1, 2}, nullptr},
      {"a non-ASCII header",
       "2\xCE\xB8 (deg)\tI\n36.5\t1200\n",
       {36.5},
       {1200},
       {2},
       "p.txt line 1: \"2\xCE\xB8 (deg)\tI\" is a header row, skipped"},
      {"the program's pattern.csv",
       "two_theta,intensity\r\n10.0000,0.0000\r\n10.0200,100.0000\r\n",
       {10, 10.02},
       {0, 100},
       {2, 3},
       "p.txt line 1: \"two_theta,intensity\" is a header row, skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeakList peaks;
    const auto problem = parsePeaks(c.text, "p.txt", peaks);
    ASSERT_FALSE(problem) << problem->message;
    EXPECT_EQ(peaks.twoTheta, c.twoTheta);
    EXPECT_EQ(peaks.lines, c.lines);
    // The sizes must agree before the loop indexes both lists. A missing height is stored as NaN,
    // which equals nothing, itself included, and therefore needs isnan.
    ASSERT_EQ(peaks.heights.size(), c.heights.size());
    for (std::size_t i = 0; i < c.heights.size(); ++i)
      if (c.heights[i] < 0)
        EXPECT_TRUE(std::isnan(peaks.heights[i])) << i;
      else
        EXPECT_EQ(peaks.heights[i], c.heights[i]) << i;
    if (c.note)
      EXPECT_EQ(peaks.notes, (std::vector<std::string>{c.note}));
    else
      EXPECT_TRUE(peaks.notes.empty());
  }
}

// A first line is not forgiven just because it fails to parse: 36.5x 1200 has a number in its
// second field and is refused as a mistyped peak. A second row of words is refused as well, and a
// header with nothing below it leaves no peaks.
TEST(Peaks, OnlyTheFirstLineMayBeAHeaderAndAMistypedPeakStaysRefused) {
  struct Case {
    const char* text;
    const char* message;
  };
  // In 36,5,1;10 the semicolon makes the commas decimal marks, but two of them make no number.
  const Case cases[] = {
      {"2theta height\nangle counts\n36.5\n", "p.txt line 2: \"angle\" is not a number"},
      {"36.5\nangle\n", "p.txt line 2: \"angle\" is not a number"},
      {"36.5x 1200\n40\n", "p.txt line 1: \"36.5x\" is not a number"},
      {"angle;height\n36,5,1;10\n", "p.txt line 2: \"36,5,1\" is not a number"},
      {"\"36.5\"x,1\n", "p.txt line 1: \"\"36.5\"x\" is not a number"},
      {"two_theta,intensity\r\n", "p.txt: no peaks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PeakList peaks;
    const auto problem = parsePeaks(c.text, "p.txt", peaks);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->code, 65);
    EXPECT_EQ(problem->message, c.message);
  }
}

// An unusable second field costs only the height, never the peak: -5, 716x, nan and a trailing
// comment all leave 36.583 without one. Further fields are ignored, so 716,5 after a space gives
// 716.
TEST(Peaks, TheSecondFieldIsThePeaksHeightWhenItIsANumberOfZeroOrMore) {
  struct Case {
    const char* line;
    double height;  // NaN: none
  };
  const double none = std::nan("");
  const Case cases[] = {
      {"36.583 716", 716},   {"36.583\t99", 99},      {"36.583,716", 716},   {"36.583, 716", 716},
      {"36.583 , 716", 716}, {"36.583 716 0.2", 716}, {"36.583 0", 0},       {"36.583 +1e3", 1000},
      {"36.583 716,5", 716}, {"36.583", none},        {"36.583  ", none},    {"36.583 strong", none},
      {"36.583 -5", none},   {"36.583 # 716", none},  {"36.583 716x", none}, {"36.583 nan", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    PeakList peaks;
    // A comment line does not use up the header's place, so each case is still the first row of
    // data. This also checks that 36.583 strong is read as a peak and not skipped as a header.
    const auto problem = parsePeaks(std::string("# 2theta height\n") + c.line + "\n", "p.txt", peaks);
    ASSERT_FALSE(problem) << problem->message;
    ASSERT_EQ(peaks.twoTheta, (std::vector<double>{36.583}));
    ASSERT_EQ(peaks.heights.size(), 1u);
    if (std::isnan(c.height))
      EXPECT_TRUE(std::isnan(peaks.heights[0])) << peaks.heights[0];
    else
      EXPECT_EQ(peaks.heights[0], c.height);
  }
  // One height per peak, in the file's order, also for d values.
  PeakList peaks;
  // The spacings are deliberately out of order, and the middle one has no height. It must still
  // hold its place as NaN, or the 3 would move to the wrong peak.
  ASSERT_FALSE(parsePeaks("2.45 10\n\n# x\n1.2253\n2.1 3\n", "d.txt", peaks, PeakUnit::d));
  ASSERT_EQ(peaks.heights.size(), 3u);
  EXPECT_EQ(peaks.heights[0], 10);
  EXPECT_TRUE(std::isnan(peaks.heights[1]));
  EXPECT_EQ(peaks.heights[2], 3);
}

// Reading and converting are separate steps: parsePeaks needs no wavelength, and
// dSpacingsToTwoTheta then replaces the spacings in the same list with angles.
TEST(Peaks, DValuesBecomeTwoThetaAtTheWavelength) {
  PeakList peaks;
  ASSERT_FALSE(parsePeaks("# d\n2.45\n\n1.2253 10\n", "d.txt", peaks, PeakUnit::d));
  ASSERT_FALSE(dSpacingsToTwoTheta(peaks, 1.5406, "d.txt"));
  ASSERT_EQ(peaks.twoTheta.size(), 2u);
  EXPECT_NEAR(peaks.twoTheta[0], 36.6502, 5e-5);  // 2 asin(1.5406 / 4.9) in degrees
  // braggTheta gives theta, half the angle stored in the list, hence the factor of 2.
  EXPECT_NEAR(peaks.twoTheta[1], 2 * braggTheta(1.2253, 1.5406), 1e-12);

  // A d below half the wavelength has no Bragg angle; a d of 0 or less is no spacing.
  ASSERT_FALSE(parsePeaks("2.45\n0.7\n", "d.txt", peaks, PeakUnit::d));
  // Half of 1.5406 is 0.7703, so 0.7 would need a sine of 1.5406 / 1.4, about 1.1. Only this step
  // can notice, because the limit depends on the wavelength, and it still names the line of the
  // file.
  const auto small = dSpacingsToTwoTheta(peaks, 1.5406, "d.txt");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->code, 65);
  // rfind with position 0 tests only how the message starts, leaving the rest of its wording free.
  EXPECT_EQ(small->message.rfind("d.txt line 2: d 0.70000 is shorter than half the wavelength", 0), 0u)
      << small->message;
  // A spacing of 0 is wrong at any wavelength, so parsing already refuses it.
  const auto zero = parsePeaks("2.45\n\n0\n", "d.txt", peaks, PeakUnit::d);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->message, "d.txt line 3: d 0 is not a positive spacing");
  // 200 is a spacing, not a 2theta.
  EXPECT_FALSE(parsePeaks("200\n", "d.txt", peaks, PeakUnit::d));
}

}  // namespace
}  // namespace korvale::testing
