/*
 * Pins the exact text that the number, trimming and time helpers produce, so any change in
 * rounding, padding or sign shows up as a string mismatch. The fixed-point cases run from a table
 * through one loop, with a separate test for values stored just below a decimal half. The
 * remaining tests check the smaller text helpers by direct calls or a short table of pairs.
 */
#include "text/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvale {
namespace {

struct FixedCase {
  double value;
  // Minimum width: shorter text is padded with blanks on the left, longer text is never cut, so
  // 600.0 at 5:2 still gives the six characters of "600.00".
  int width;
  // Digits after the point; in the exponent form they count for the mantissa, as in "1.00E+36".
  int decimals;
  const char* expected;
};

// A nonzero negative keeps its minus even when every digit rounds to zero (-0.00001 gives
// "-0.0000"), while -0.0 prints without one.
TEST(FormatFixed, FollowsTheFixedPointRule) {
  const double inf = std::numeric_limits<double>::infinity();
  const FixedCase cases[] = {
      {0.03125, 0, 4, "0.0313"},
      {-0.03125, 0, 4, "-0.0313"},
      {-0.00001, 0, 4, "-0.0000"},
      {99.6, 0, 0, "100"},
      {5.4f, 8, 5, " 5.40000"},  // a float formatted from its exact value
      {5.4f, 0, 9, "5.400000095"},
      {12.5, 8, 5, "12.50000"},
      {123.456789, 8, 5, "123.45679"},
      // 2.675 is stored as 2.67499999999999982236431605997495353221893310546875:
      // at 18 digits it reads 2.67499999999999982, so it rounds down.
      {2.675, 0, 2, "2.67"},
      // 0.125 is exact: a true half goes away from zero, unlike round-half-even.
      {0.125, 0, 2, "0.13"},
      {-0.125, 0, 2, "-0.13"},
      {0.45, 0, 1, "0.5"},
      {9.9999, 6, 3, "10.000"},
      {0.5, 0, 4, "0.5000"},
      {0.0, 8, 5, " 0.00000"},
      {-0.0, 8, 5, " 0.00000"},
      {1e-30, 8, 5, " 0.00000"},
      {-1e-17, 8, 5, "-0.00000"},
      {0.6, 0, 0, "1"},
      {0.4, 0, 0, "0"},
      {-2.0, 6, 3, "-2.000"},
      {780.0, 6, 3, "780.000"},
      {1.0, 6, 3, " 1.000"},
      {600.0, 5, 2, "600.00"},
      {16807.0, 10, 0, "     16807"},
      {123456789012.5, 0, 0, "123456789013"},
      {1e36, 0, 2, "1.00E+36"},
      {-2.5e40, 12, 3, "  -2.500E+40"},
      {std::nan(""), 6, 2, "   NAN"},
      {inf, 0, 2, "INF"},
      {-inf, 5, 2, " -INF"},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so the trace is what ties a failure to its
    // row.
    SCOPED_TRACE(::testing::Message() << "value " << c.value << " as " << c.width << ":" << c.decimals);
    EXPECT_EQ(formatFixed(c.value, c.width, c.decimals), c.expected);
  }
}

// Rounding to 15 digits first would turn 0.285 into an apparent half and give "0.29".
TEST(FormatFixed, HalfAtEighteenDigitsIsDecidedOnTheDecimalText) {
  // 0.285 is stored as 0.284999999999999975575093458246556110680103302001953125;
  // taken to 18 digits it is 0.284999999999999976 and rounds down at 2 decimals.
  EXPECT_EQ(formatFixed(0.285, 0, 2), "0.28");
  // 1.005 is stored slightly below 1.005 as well.
  EXPECT_EQ(formatFixed(1.005, 0, 2), "1.00");
  // 1.375 is exact and goes up.
  EXPECT_EQ(formatFixed(1.375, 0, 2), "1.38");
}

TEST(TextHelpers, ProduceTheProgramsTexts) {
  EXPECT_EQ(intToTextBlank(-32768), "-32768 ");
  EXPECT_EQ(intToTextBlank(12), "12 ");
  EXPECT_EQ(intToText(-7), "-7");
  // The result carries no left padding, even where the number is shorter than the width: 50 at
  // width 4 gives "50 ".
  EXPECT_EQ(realToTextBlank(5.4f, 6, 4), "5.4000 ");
  EXPECT_EQ(realToTextBlank(50.0f, 4, 0), "50 ");
  EXPECT_EQ(realToTextBlank(0.03125f, 6, 4), "0.0313 ");
  EXPECT_EQ(realToTextBlank(99.6f, 4, 0), "100 ");
  EXPECT_EQ(formatInt(-5, 3), " -5");
  EXPECT_EQ(formatInt(1234, 3), "1234");
}

// Only the space character counts as blank; a tab stays and also shields spaces inside it.
TEST(TextHelpers, TrimBlanksRemovesOnlyOuterBlanks) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"    ", ""}, {"A B", "A B"}, {"  A  B  ", "A  B"}, {"\tA ", "\tA"}, {" x\t", "x\t"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(trimBlanks(in), out);
  }
}

TEST(TextHelpers, TwoDigitTextAndTimeStamp) {
  EXPECT_EQ(twoDigitText(7), "07");
  EXPECT_EQ(twoDigitText(0), "00");
  EXPECT_EQ(twoDigitText(12), "12");
  EXPECT_EQ(twoDigitText(123), "123");
  // Hour and minute are padded to two digits, day and month are not.
  EXPECT_EQ(timeStampText(LocalTime{9, 5, 3, 7, 1996}), "(09:05/3.7.1996)");
  EXPECT_EQ(timeStampText(LocalTime{23, 59, 31, 12, 2026}), "(23:59/31.12.2026)");
}

}  // namespace
}  // namespace korvale
