/*
 * Derives both angles from the arc tangent of x / sqrt(1 - x * x); the end values are handled
 * apart because the divisor is zero there.
 */
#include "matrices/numeric.h"

#include <cmath>
#include <limits>

namespace korvale {

namespace {
constexpr long double kHalfPi = 1.570796326794896619231321691639751442L;
constexpr long double kPi = 3.141592653589793238462643383279502884L;
}  // namespace

double arcSin(double x) {
  if (std::fabs(x) < 1) return std::atan(x / std::sqrt(1 - x * x));
  if (x == 1) return static_cast<double>(kHalfPi);
  if (x == -1) return static_cast<double>(-kHalfPi);
  // A NaN argument also ends here, since it fails all three comparisons.
  return std::numeric_limits<double>::quiet_NaN();
}

double arcCos(double x) {
  if (std::fabs(x) < 1) return static_cast<double>(kHalfPi - std::atan(x / std::sqrt(1 - x * x)));
  if (x == 1) return 0.0;
  if (x == -1) return static_cast<double>(kPi);
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace korvale
