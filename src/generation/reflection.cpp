#include "generation/reflection.h"

#include <cmath>

#include "matrices/numeric.h"

namespace korvale {

namespace {

// Degrees per radian are formed with this ten-digit value of pi; the listed
// angles are defined with it, not with pi at full precision.
constexpr double kPiTenDigits = 3.141592654;

// A squared length over a squared lattice constant. A zero length contributes
// nothing whatever the constant, so a vector without that part does not
// depend on it (and a lattice constant of 0 gives no 0/0).
double scaledSquare(double lengthSquared, double latticeConstant) {
  if (lengthSquared == 0) return 0;
  return lengthSquared / (latticeConstant * latticeConstant);
}

// Rounding room of the limits: far above the rounding of theta and qi, far
// below any real difference between two reflections.
constexpr double kLimitRelativeSlack = 1e-9;
constexpr double kQiAbsoluteSlack = 1e-12;

}  // namespace

AcceptanceLimits acceptanceLimits(const RunParameters& p) {
  AcceptanceLimits limits;
  limits.thetaMinDeg = static_cast<double>(p.thetaMin) * (1 - kLimitRelativeSlack);
  limits.thetaMaxDeg = static_cast<double>(p.thetaMax) * (1 + kLimitRelativeSlack);
  limits.qiMax = static_cast<double>(p.qiMax) * (1 + kLimitRelativeSlack) + kQiAbsoluteSlack;
  return limits;
}

AcceptanceTest acceptanceTest(const RunParameters& p) {
  AcceptanceTest test;
  test.limits = acceptanceLimits(p);
  // A millionth of a degree beyond each limit is far above the rounding of
  // the angle (under 1e-11 degrees up to 89.9 degrees) and of the sine;
  // above 89.9 degrees no shortcut is taken.
  constexpr double kGuardDeg = 1e-6;
  constexpr double kHighestGuardedDeg = 89.9;
  const double low = test.limits.thetaMinDeg - kGuardDeg;
  if (low > 0 && low < kHighestGuardedDeg) test.sineBelow = std::sin(low * kPiTenDigits / 180);
  const double high = test.limits.thetaMaxDeg + kGuardDeg;
  if (high > 0 && high < kHighestGuardedDeg) test.sineAbove = std::sin(high * kPiTenDigits / 180);
  return test;
}

std::array<double, 6> reciprocalVector(const BasisMatrix& R, int n, const IndexVector& h) {
  std::array<double, 6> g{};
  if (n > 6) n = 6;
  for (int i = 1; i <= n; ++i) {
    double sum = 0;
    for (int j = 1; j <= n; ++j) sum += static_cast<double>(h.h[j - 1]) * R.e[j][i];
    g[i - 1] = sum;
  }
  return g;
}

bool computeReflection(const BasisMatrix& R, int n, const RunParameters& p, const IndexVector& h,
                       Reflection& out) {
  // The plain way, kept as the reference the exhaustive loops check against:
  // every value computed, then the limits compared.
  AcceptanceTest exact;
  exact.limits = acceptanceLimits(p);
  exact.turnAwayEarly = false;
  return computeReflection(R, n, p, exact, h, out);
}

bool computeReflection(const BasisMatrix& R, int n, const RunParameters& p, const AcceptanceTest& test,
                       const IndexVector& h, Reflection& out) {
  if (n != 5 && n != 6) return false;
  return reflectionFromVector(reciprocalVector(R, n, h), n, p, test, h, out);
}

bool reflectionFromVector(const std::array<double, 6>& g, int n, const RunParameters& p, const AcceptanceTest& test,
                          const IndexVector& h, Reflection& out) {
  if (n != 5 && n != 6) return false;
  out.indices = h;

  double parallelSquared;
  double planeSquared;  // the part scaled by a
  double axisSquared;   // the part scaled by c (five dimensions only)
  if (n == 5) {
    planeSquared = g[0] * g[0] + g[1] * g[1];
    axisSquared = g[4] * g[4];
    parallelSquared = g[0] * g[0] + g[1] * g[1] + g[4] * g[4];
    out.qi = std::sqrt(g[2] * g[2] + g[3] * g[3]);
    out.x = g[0];
    out.y = g[1];
    out.z = g[4];
  } else {
    planeSquared = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
    axisSquared = 0;
    parallelSquared = planeSquared;
    out.qi = std::sqrt(g[3] * g[3] + g[4] * g[4] + g[5] * g[5]);
    out.x = g[0];
    out.y = g[1];
    out.z = g[2];
  }
  // Wholly in internal space: no lattice spacing.
  if (std::sqrt(parallelSquared) == 0) return false;
  const AcceptanceLimits& limits = test.limits;
  if (test.turnAwayEarly && !(out.qi <= limits.qiMax)) return false;

  const double a = p.latticeA;
  const double c = p.latticeC;
  out.d = 1 / std::sqrt(scaledSquare(planeSquared, a) + scaledSquare(axisSquared, c));

  const double lambda = p.wavelength;
  const double sine = lambda / (2 * out.d);
  if (test.turnAwayEarly && (sine < test.sineBelow || sine > test.sineAbove)) return false;
  // arcSin is NaN beyond 1 (no Bragg angle), and NaN fails every test below.
  out.theta = arcSin(sine) * 180 / kPiTenDigits;
  return out.theta > 0 && out.theta >= limits.thetaMinDeg && out.theta <= limits.thetaMaxDeg &&
         out.qi <= limits.qiMax;
}

}  // namespace korvale
