/*
 * Checks arcSin and arcCos at the ends of [-1, 1], inside the interval, and outside it, where both
 * must give NaN.
 */
#include "matrices/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace korvale {
namespace {

TEST(ArcSinArcCos, EndValuesAreExact) {
  // EXPECT_EQ has no tolerance, so a result one rounding step away from pi / 2 fails.
  EXPECT_EQ(arcSin(1), std::numbers::pi / 2);
  EXPECT_EQ(arcSin(-1), -std::numbers::pi / 2);
  EXPECT_EQ(arcSin(0), 0.0);
  EXPECT_EQ(arcCos(1), 0.0);
  EXPECT_EQ(arcCos(-1), std::numbers::pi);
  EXPECT_EQ(arcCos(0), std::numbers::pi / 2);
}

TEST(ArcSinArcCos, InsideTheRange) {
  struct Case {
    double x;
    double asinExpected;
    double acosExpected;
  };
  const std::vector<Case> cases = {
      {0.5, std::numbers::pi / 6, std::numbers::pi / 3},
      {-0.5, -std::numbers::pi / 6, 2 * std::numbers::pi / 3},
      {std::sqrt(0.5), std::numbers::pi / 4, std::numbers::pi / 4},
      {0.999999, std::asin(0.999999), std::acos(0.999999)},
      {-0.1, std::asin(-0.1), std::acos(-0.1)},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE("x = " + std::to_string(tc.x));
    EXPECT_NEAR(arcSin(tc.x), tc.asinExpected, 1e-12);
    EXPECT_NEAR(arcCos(tc.x), tc.acosExpected, 1e-12);
  }
}

TEST(ArcSinArcCos, OutsideTheRangeIsNotANumber) {
  // 1.0000001 shows that an argument just past 1 is not pulled back to 1. The cast gives the list
  // a single element type, since INFINITY is a float.
  for (double x : {1.0000001, -1.5, 2.0, static_cast<double>(INFINITY)}) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(std::isnan(arcSin(x)));
    EXPECT_TRUE(std::isnan(arcCos(x)));
  }
}

}  // namespace
}  // namespace korvale
