/*
 * Splits a reciprocal vector into the squared lengths that a and c scale, then turns them into
 * spacing, Bragg angle and the angle's slopes. Keeping the parts unscaled lets a caller try new
 * lattice constants without forming the vector again.
 */
#include "powder/powder_geometry.h"

#include <cmath>

#include "matrices/numeric.h"

namespace korvale {

namespace {

constexpr double kPiTenDigits = 3.141592654;
constexpr double kDegrees = 180 / kPiTenDigits;

// A zero part skips the division, so an unused constant of 0 cannot turn the sum into NaN.
double scaledSquare(double lengthSquared, double latticeConstant) {
  if (lengthSquared == 0) return 0;
  return lengthSquared / (latticeConstant * latticeConstant);
}

}  // namespace

ReflectionParts reflectionParts(const BasisMatrix& R, int n, const IndexVector& h) {
  return reflectionParts(reciprocalVector(R, n, h), n);
}

ReflectionParts reflectionParts(const std::array<double, 6>& g, int n) {
  ReflectionParts parts;
  // For n = 5 component 4 is the axis and 2 and 3 are internal; otherwise the first three are
  // parallel and axis stays 0.
  if (n == 5) {
    parts.plane = g[0] * g[0] + g[1] * g[1];
    parts.axis = g[4] * g[4];
    parts.qi = std::sqrt(g[2] * g[2] + g[3] * g[3]);
  } else {
    parts.plane = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
    parts.qi = std::sqrt(g[3] * g[3] + g[4] * g[4] + g[5] * g[5]);
  }
  return parts;
}

double latticeSpacing(const ReflectionParts& parts, double a, double c) {
  return 1 / std::sqrt(scaledSquare(parts.plane, a) + scaledSquare(parts.axis, c));
}

double braggTheta(double d, double wavelength) { return arcSin(wavelength / (2 * d)) * 180 / kPiTenDigits; }

TwoTheta twoTheta(const ReflectionParts& parts, double a, double c, double wavelength) {
  TwoTheta t;
  const double d = latticeSpacing(parts, a, c);
  t.value = 2 * braggTheta(d, wavelength);
  // s = wavelength / 2d = (wavelength / 2) sqrt(Q), Q = plane / a^2 + axis / c^2;
  // 2theta = 2 asin(s) in degrees.
  const double s = wavelength / (2 * d);
  const double root = 1 / d;  // sqrt(Q)
  // d(2theta)/dQ holds 1 / (2 sqrt(Q)) and dQ/da is -2 plane / a^3, so the twos cancel and outer
  // needs only 1 / root. The slope grows without bound as s nears 1.
  const double outer = 2 * kDegrees / std::sqrt(1 - s * s) * (wavelength / 2) / root;
  t.byA = parts.plane == 0 ? 0 : -outer * parts.plane / (a * a * a);
  t.byC = parts.axis == 0 ? 0 : -outer * parts.axis / (c * c * c);
  return t;
}

}  // namespace korvale
