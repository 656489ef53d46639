#include "generation/enumeration_bounds.h"

#include <cmath>

#include "generation/reflection.h"

namespace korvale {

namespace {

// Ten-digit pi, as the Bragg angle is converted to degrees with it.
constexpr double kPiTenDigits = 3.141592654;
constexpr double kHalfPi = 1.57079632679489661923;

// Safety margin. The enumeration must never skip a vector that the exact test
// accepts, although that test, the form built here and the loop bounds are all
// rounded. Every rounding error on the way (the reciprocal vector, the
// angle, the form's entries, its factorisation in long double and the loop
// centres in double) is bounded by a few n * epsilon * limit * kappa, where
// kappa = max over i of M_ii * (M^-1)_ii measures how far the ellipsoid leans
// against the axes. Conditions worse than kMaxKappa fall back to the plain
// loops; up to it those errors stay below 1e-7 of the limit, so widening the
// limit by kRelativeMargin covers them with room to spare. The loop ends get
// kIndexSlack besides, so that a value lying on an end is kept whichever way
// its centre rounded. Both widen the visited set by a negligible shell.
constexpr double kRelativeMargin = 1e-6;
constexpr double kIndexSlack = 1e-7;
constexpr long double kMaxKappa = 1e7L;

bool finite(double x) { return std::isfinite(x); }

}  // namespace

EnumerationBounds enumerationBounds(const BasisMatrix& R, int n, const RunParameters& params) {
  EnumerationBounds b;
  if (n != 5 && n != 6) return b;
  const double lambda = params.wavelength;
  // The limits as the acceptance widens them, so that the margin below only
  // has to cover rounding.
  const AcceptanceLimits limits = acceptanceLimits(params);
  const double thetaMax = limits.thetaMaxDeg;
  const double qiMax = limits.qiMax;
  const double a = params.latticeA;
  const double c = params.latticeC;
  if (!(lambda > 0) || !(params.thetaMax > 0) || !(params.qiMax > 0) || !finite(lambda) || !finite(thetaMax) || !finite(qiMax))
    return b;
  if (!(a != 0) || !finite(a)) return b;
  if (n == 5 && (!(c != 0) || !finite(c))) return b;

  // theta <= thetaMax means lambda / 2d <= sin of thetaMax in the radians that
  // the ten-digit pi gives; beyond a right angle only lambda / 2d <= 1 is left.
  const double angle = thetaMax * kPiTenDigits / 180;
  const double sinMax = angle >= kHalfPi ? 1.0 : std::sin(angle);
  const double dMax2 = (2 * sinMax / lambda) * (2 * sinMax / lambda);  // largest 1/d^2
  if (!(dMax2 > 0) || !finite(dMax2)) return b;

  // Weight of each reciprocal coordinate g1..gn in Q.
  std::array<long double, 6> weight{};
  const long double plane = 1.0L / ((long double)a * a * dMax2);
  const long double internal = 1.0L / ((long double)qiMax * qiMax);
  if (n == 5) {
    weight = {plane, plane, internal, internal, 1.0L / ((long double)c * c * dMax2), 0};
  } else {
    weight = {plane, plane, plane, internal, internal, internal};
  }

  // M[j][k] = sum over i of weight_i * R[j][i] * R[k][i]: Q(h) = h^T M h.
  long double M[6][6] = {};
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k) {
      long double sum = 0;
      for (int i = 0; i < n; ++i) sum += weight[i] * R.e[j + 1][i + 1] * R.e[k + 1][i + 1];
      M[j][k] = sum;
    }
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k)
      if (!std::isfinite(M[j][k])) return b;

  // M = U D U^T with U unit upper triangular, factored from the last index up,
  // so the pivot of h1 is the part of Q that no choice of h2..hn can remove.
  long double U[6][6] = {};
  long double D[6] = {};
  for (int k = n - 1; k >= 0; --k) {
    long double pivot = M[k][k];
    for (int j = k + 1; j < n; ++j) pivot -= U[k][j] * U[k][j] * D[j];
    if (!(pivot > 0) || !(pivot > M[k][k] * 1e-15L)) return b;
    D[k] = pivot;
    U[k][k] = 1;
    for (int i = 0; i < k; ++i) {
      long double sum = M[i][k];
      for (int j = k + 1; j < n; ++j) sum -= U[i][j] * U[k][j] * D[j];
      U[i][k] = sum / pivot;
    }
  }

  // kappa from (M^-1)_ii = sum over k of (U^-1)[i][k]^2 / D[k].
  long double V[6][6] = {};  // U^-1, unit upper triangular
  for (int i = n - 1; i >= 0; --i) {
    V[i][i] = 1;
    for (int k = i + 1; k < n; ++k) {
      long double sum = 0;
      for (int j = i + 1; j <= k; ++j) sum += U[i][j] * V[j][k];
      V[i][k] = -sum;
    }
  }
  for (int i = 0; i < n; ++i) {
    long double inverseDiagonal = 0;
    for (int k = i; k < n; ++k) inverseDiagonal += V[i][k] * V[i][k] / D[k];
    const long double kappa = M[i][i] * inverseDiagonal;
    if (!std::isfinite(kappa) || kappa > kMaxKappa) return b;
  }

  b.n = n;
  for (int k = 0; k < n; ++k) {
    b.pivot[k] = static_cast<double>(D[k]);
    for (int i = 0; i < k; ++i) b.coupling[i][k] = static_cast<double>(U[i][k]);
  }
  b.limit = 2 * (1 + kRelativeMargin);
  b.usable = true;
  return b;
}

IndexInterval allowedInterval(const EnumerationBounds& b, int k, const std::array<int, 6>& h, double used, int m) {
  IndexInterval out;
  if (k >= b.n) {
    out.lo = -m;
    out.hi = m;
    return out;
  }
  double center = 0;
  for (int i = 0; i < k; ++i) center -= b.coupling[i][k] * h[i];
  out.center = center;
  const double rest = b.limit - used;
  if (!(rest >= 0)) return out;
  const double radius = std::sqrt(rest / b.pivot[k]) + kIndexSlack;
  const double lo = std::ceil(center - radius);
  const double hi = std::floor(center + radius);
  // Compared as doubles first: the ends may lie far outside the int range.
  if (lo > m || hi < -m) return out;
  out.lo = lo <= -m ? -m : static_cast<int>(lo);
  out.hi = hi >= m ? m : static_cast<int>(hi);
  return out;
}

}  // namespace korvale
