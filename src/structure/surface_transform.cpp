/*
 * Evaluates the Fourier transforms of spheres, discs and regular polygons, and their sizes.
 * surfaceTransform picks the formula by shape; for a polygon it first builds the corners with
 * polygonVertices and passes them to polygonTransform. The closed forms divide by a power of the
 * argument, so near zero the functions switch to a short series or to the plain area, which also
 * covers q = 0.
 */
#include "structure/surface_transform.h"

#include <cmath>
#include <numbers>

namespace korvale {

namespace {

constexpr double kPi = std::numbers::pi;

// sin(x) / x, 1 at 0 (the series below 1e-4, where it is exact to rounding).
double sinc(double x) {
  if (std::abs(x) < 1e-4) return 1 - x * x / 6;
  return std::sin(x) / x;
}

}  // namespace

double sphereTransform(double radius, double q) {
  const double volume = 4.0 / 3.0 * kPi * radius * radius * radius;
  const double x = 2 * kPi * std::abs(q) * radius;
  // The closed form loses its digits to cancellation for small x.
  if (x < 1e-2) return volume * (1 - x * x / 10 + x * x * x * x / 280);
  return volume * 3 * (std::sin(x) - x * std::cos(x)) / (x * x * x);
}

double discTransform(double radius, double q) {
  const double area = kPi * radius * radius;
  const double x = 2 * kPi * std::abs(q) * radius;
  // Avoids 0 / 0 when q or the radius is 0; the next term of the series, x^4 / 192, is negligible
  // here.
  if (x < 1e-4) return area * (1 - x * x / 8);
  return area * 2 * std::cyl_bessel_j(1.0, x) / x;
}

std::vector<std::array<double, 2>> polygonVertices(int sides, double radius, double firstVertexDeg) {
  std::vector<std::array<double, 2>> v;
  for (int j = 0; j < sides; ++j) {
    // The first vertex is not repeated at the end; polygonTransform closes the outline itself.
    // Four sides of radius 1 from 0 degrees give (1, 0), (0, 1), (-1, 0), (0, -1).
    const double angle = (firstVertexDeg + 360.0 * j / sides) * kPi / 180;
    v.push_back({radius * std::cos(angle), radius * std::sin(angle)});
  }
  return v;
}

std::complex<double> polygonTransform(const std::vector<std::array<double, 2>>& vertices,
                                      const std::array<double, 2>& q) {
  const std::size_t count = vertices.size();
  double area = 0;
  double size = 0;
  for (std::size_t j = 0; j < count; ++j) {
    const auto& a = vertices[j];
    const auto& b = vertices[(j + 1) % count];
    // Shoelace formula, positive for counter-clockwise vertices: the four-sided example adds 0.5
    // per edge and gives 2.
    area += (a[0] * b[1] - b[0] * a[1]) / 2;
    size = std::max(size, std::hypot(a[0], a[1]));
  }
  const double kx = 2 * kPi * q[0], ky = 2 * kPi * q[1];
  const double k2 = kx * kx + ky * ky;
  // Each edge term is of order |k| size^2 and their sum of order |k|^2
  // size^2: the relative rounding error grows as 1e-16 / (|k| size), while
  // the area alone is off by (|k| size)^2.
  if (std::sqrt(k2) * size < 1e-6) return area;
  std::complex<double> sum = 0;
  for (std::size_t j = 0; j < count; ++j) {
    const auto& a = vertices[j];
    const auto& b = vertices[(j + 1) % count];
    const double ex = b[0] - a[0], ey = b[1] - a[1];
    const double mx = (a[0] + b[0]) / 2, my = (a[1] + b[1]) / 2;
    const double cross = kx * ey - ky * ex;
    const double phase = kx * mx + ky * my;
    // The edge vectors of a closed outline add up to zero, so the leading parts of these terms
    // cancel for small k.
    sum += cross * sinc((kx * ex + ky * ey) / 2) * std::complex<double>(std::cos(phase), std::sin(phase));
  }
  return std::complex<double>(0, -1) * sum / k2;
}

double surfaceSize(const AtomicSurface& s) {
  switch (s.shape) {
    case SurfaceShape::sphere:
      return 4.0 / 3.0 * kPi * s.radius * s.radius * s.radius;
    case SurfaceShape::disc:
      return kPi * s.radius * s.radius;
    case SurfaceShape::polygon:
      // N triangles with two sides R and the angle 2 pi / N between them: N = 4 and R = 1 give 2.
      return s.sides * s.radius * s.radius * std::sin(2 * kPi / s.sides) / 2;
  }
  return 0;
}

std::complex<double> surfaceTransform(const AtomicSurface& s, const std::array<double, 3>& qPerp) {
  switch (s.shape) {
    case SurfaceShape::sphere:
      return sphereTransform(s.radius, std::sqrt(qPerp[0] * qPerp[0] + qPerp[1] * qPerp[1] + qPerp[2] * qPerp[2]));
    case SurfaceShape::disc:
      return discTransform(s.radius, std::hypot(qPerp[0], qPerp[1]));
    case SurfaceShape::polygon:
      // Builds the vertices on each call; structureFactor uses the prepared ones instead.
      return polygonTransform(polygonVertices(s.sides, s.radius, s.firstVertexDeg), {qPerp[0], qPerp[1]});
  }
  return 0;
}

}  // namespace korvale
