// One reflection: from an index vector to its reciprocal vector, lattice
// spacing, Bragg angle and internal-space length.
#pragma once

#include <array>
#include <cstdint>

#include "matrices/basis_matrix.h"
#include "params/run_parameters.h"

namespace korvale {

// Six signed 16-bit indices. h[0] is h1, ..., h[5] is h6; in a
// five-dimensional run h6 (h[5]) is always 0.
struct IndexVector {
  std::array<int16_t, 6> h{};
};

// One reflection as the run records it. theta in degrees; d in the length
// unit of a, c and the wavelength; qi, x, y, z are not scaled by a or c:
// (x, y, z) = (g1, g2, g5) for n = 5 and (g1, g2, g3) for n = 6.
struct Reflection {
  IndexVector indices;
  double theta = 0;
  double d = 0;
  double qi = 0;
  double x = 0;
  double y = 0;
  double z = 0;
};

// g[i-1] = sum over j = 1..n, ascending, of hj * R[j][i], for i = 1..n;
// components above n are 0. R is the run's stored (transposed) inverse, so row
// j of R is the reciprocal basis vector of hj.
std::array<double, 6> reciprocalVector(const BasisMatrix& R, int n, const IndexVector& h);

// The run's limits as the acceptance compares them: the single-precision
// parameters in double precision, widened by 1e-9 of themselves (qi by 1e-12
// besides), so that reflections that are equivalent on paper and differ only
// by rounding in theta or qi are kept or dropped together.
struct AcceptanceLimits {
  double thetaMinDeg = 0;  // thetaMin * (1 - 1e-9)
  double thetaMaxDeg = 0;  // thetaMax * (1 + 1e-9)
  double qiMax = 0;        // qiMax * (1 + 1e-9) + 1e-12
};
AcceptanceLimits acceptanceLimits(const RunParameters& p);

// The limits of a run prepared once for many reflections: besides the limits,
// the sines of two angles just outside the theta limits, so that a vector far
// outside them is turned away by wavelength / 2d alone, without its arc sine.
// Near a limit (and near 90 degrees, where the arc sine is ill-conditioned)
// the exact comparison decides, so the accepted set and every value stay as
// computeReflection gives them.
struct AcceptanceTest {
  AcceptanceLimits limits;
  double sineBelow = -1;  // wavelength / 2d below this: theta under thetaMin
  double sineAbove = 2;   // wavelength / 2d above this: theta over thetaMax
  bool turnAwayEarly = true;  // by qi and the sine before the angle
};
AcceptanceTest acceptanceTest(const RunParameters& p);

// Computes theta, d, qi, x, y, z of h into out (its indices included) and
// returns whether the reflection lies inside the run's limits: a non-zero
// parallel part, theta > 0 and theta and qi within acceptanceLimits.
// A vector with no Bragg angle (wavelength / 2d > 1) is not accepted.
// Dimensions other than 5 and 6 accept nothing. When false is returned the
// values in out are not meaningful.
bool computeReflection(const BasisMatrix& R, int n, const RunParameters& p, const IndexVector& h,
                       Reflection& out);
// The same with limits prepared by acceptanceTest(p); the same result and, when
// accepted, the same values. The bounded walk takes this way; the exhaustive
// loops keep the plain one above, so that they check the shortcut too.
bool computeReflection(const BasisMatrix& R, int n, const RunParameters& p, const AcceptanceTest& test,
                       const IndexVector& h, Reflection& out);
// The same from g = reciprocalVector(R, n, h) already formed (a walk over the
// index vectors forms its sums once per outer index).
bool reflectionFromVector(const std::array<double, 6>& g, int n, const RunParameters& p, const AcceptanceTest& test,
                          const IndexVector& h, Reflection& out);

}  // namespace korvale
