// The Fourier transforms of atomic surfaces against their closed forms and
// against numerical integration over the surface.
#include "structure/surface_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace korvale::testing {
namespace {

constexpr double kPi = std::numbers::pi;
using Vertices = std::vector<std::array<double, 2>>;

// Gauss-Legendre nodes and weights on [0, 1] (Newton on the Legendre polynomial).
void gaussLegendre(int m, std::vector<double>& x, std::vector<double>& w) {
  x.resize(m);
  w.resize(m);
  for (int i = 0; i < m; ++i) {
    double z = std::cos(kPi * (i + 0.75) / (m + 0.5)), dp = 0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1, p1 = z;
      for (int k = 2; k <= m; ++k) {
        const double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = m * (z * p1 - p0) / (z * z - 1);
      const double dz = p1 / dp;
      z -= dz;
      if (std::abs(dz) < 1e-16) break;
    }
    x[i] = (1 - z) / 2;
    w[i] = 1 / ((1 - z * z) * dp * dp);  // 2 / ((1 - z^2) p'^2), halved for [0, 1]
  }
}

// The integral of exp(2 pi i q.y) over the polygon, as triangles from its
// first vertex, each by a collapsed square (Duffy) with m x m Gauss points.
std::complex<double> integrateNumerically(const Vertices& v, const std::array<double, 2>& q, int m = 40) {
  std::vector<double> x, w;
  gaussLegendre(m, x, w);
  std::complex<double> sum = 0;
  for (std::size_t t = 1; t + 1 < v.size(); ++t) {
    const auto& a = v[0];
    const auto& b = v[t];
    const auto& c = v[t + 1];
    const double jac = std::abs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]));
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) {
        const double u = x[i], s = x[j] * (1 - u);
        const double y0 = a[0] + u * (b[0] - a[0]) + s * (c[0] - a[0]);
        const double y1 = a[1] + u * (b[1] - a[1]) + s * (c[1] - a[1]);
        const double phase = 2 * kPi * (q[0] * y0 + q[1] * y1);
        sum += w[i] * w[j] * (1 - u) * jac * std::complex<double>(std::cos(phase), std::sin(phase));
      }
  }
  return sum;
}

double polygonArea(const Vertices& v) {
  double area = 0;
  for (std::size_t j = 0; j < v.size(); ++j) {
    const auto& a = v[j];
    const auto& b = v[(j + 1) % v.size()];
    area += (a[0] * b[1] - b[0] * a[1]) / 2;
  }
  return area;
}

TEST(SurfaceTransform, AtZeroEqualsTheSize) {
  struct Case {
    const char* what;
    std::complex<double> g;
    double size;
  };
  const double r = 0.7;
  const Case cases[] = {
      {"sphere", sphereTransform(r, 0), 4.0 / 3.0 * kPi * r * r * r},
      {"disc", discTransform(r, 0), kPi * r * r},
      {"pentagon", polygonTransform(polygonVertices(5, r, 36), {0, 0}), 2.5 * r * r * std::sin(2 * kPi / 5)},
      {"triangle", polygonTransform(polygonVertices(3, r, 10), {0, 0}), 0.75 * std::sqrt(3.0) * r * r},
      {"irregular", polygonTransform({{0.1, 0.2}, {1.3, 0.1}, {0.9, 0.8}, {0.2, 0.6}}, {0, 0}),
       polygonArea({{0.1, 0.2}, {1.3, 0.1}, {0.9, 0.8}, {0.2, 0.6}})},
      // Just above the point where the edge sum takes over from the area.
      {"pentagon, |q| R = 1e-5", polygonTransform(polygonVertices(5, r, 0), {1e-5 / r, 0}),
       2.5 * r * r * std::sin(2 * kPi / 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(c.g.real(), c.size, 1e-9 * c.size);
    EXPECT_NEAR(c.g.imag(), 0, 1e-9 * c.size);
  }
  AtomicSurface s;
  s.shape = SurfaceShape::polygon;
  s.sides = 5;
  s.radius = r;
  EXPECT_NEAR(surfaceSize(s), 2.5 * r * r * std::sin(2 * kPi / 5), 1e-15);
}

TEST(SurfaceTransform, ClosedFormsAtKnownPoints) {
  // The first zero of J1 is at x = 3.8317059702, of sin x - x cos x (tan x = x) at 4.4934094579.
  EXPECT_NEAR(discTransform(0.5, 3.8317059702 / (2 * kPi * 0.5)), 0, 1e-9);
  EXPECT_NEAR(sphereTransform(0.5, 4.4934094579 / (2 * kPi * 0.5)), 0, 1e-9);
  // x = 1: 2 J1(1) = 0.8801011714; 3 (sin 1 - cos 1) = 0.9035060368.
  const double q = 1 / (2 * kPi);
  EXPECT_NEAR(discTransform(1, q), kPi * 0.8801011714, 1e-9);
  EXPECT_NEAR(sphereTransform(1, q), 4.0 / 3.0 * kPi * 0.9035060368, 1e-9);
  // The series and the closed form meet without a step.
  for (double x : {0.9e-2, 1.1e-2, 0.9e-4, 1.1e-4}) {
    const double qx = x / (2 * kPi);
    EXPECT_NEAR(sphereTransform(1, qx), 4.0 / 3.0 * kPi * (1 - x * x / 10 + x * x * x * x / 280), 5e-11) << x;
    EXPECT_NEAR(discTransform(1, qx), kPi * (1 - x * x / 8 + x * x * x * x / 192), 5e-11) << x;
  }
}

TEST(SurfaceTransform, ManySidedPolygonApproachesTheDisc) {
  const double r = 0.6;
  for (double qLength : {0.0, 0.3, 1.0, 2.5}) {
    for (double angle : {0.0, 0.4, 1.1}) {
      const std::array<double, 2> q{qLength * std::cos(angle), qLength * std::sin(angle)};
      const std::complex<double> polygon = polygonTransform(polygonVertices(2000, r, 0), q);
      // The 2000-gon lacks a fraction (2 pi / 2000)^2 / 6 of the disc's area.
      EXPECT_NEAR(polygon.real(), discTransform(r, qLength), 2e-6) << qLength << " " << angle;
      EXPECT_NEAR(polygon.imag(), 0, 1e-9) << qLength << " " << angle;
    }
  }
}

TEST(SurfaceTransform, EdgeFormulaAgreesWithNumericalIntegration) {
  struct Shape {
    const char* what;
    Vertices v;
  };
  const Shape shapes[] = {
      {"pentagon", polygonVertices(5, 0.4, 36)},
      {"large pentagon", polygonVertices(5, 0.6472135955, 0)},
      {"octagon", polygonVertices(8, 0.5, 7)},
      // Not centred and not symmetric: the phase of each edge counts.
      {"irregular", {{0.1, 0.2}, {1.3, 0.1}, {0.9, 0.8}, {0.2, 0.6}}},
  };
  std::mt19937 rng(25);
  std::uniform_real_distribution<double> length(0.0, 3.0), angle(0.0, 2 * kPi);
  for (const Shape& shape : shapes) {
    std::vector<std::array<double, 2>> qs;
    for (int i = 0; i < 50; ++i) {
      const double l = length(rng), a = angle(rng);
      qs.push_back({l * std::cos(a), l * std::sin(a)});
    }
    // Perpendicular to each edge, where k.e = 0 for that edge.
    for (std::size_t j = 0; j < shape.v.size(); ++j) {
      const auto& a = shape.v[j];
      const auto& b = shape.v[(j + 1) % shape.v.size()];
      const double ex = b[0] - a[0], ey = b[1] - a[1], e = std::hypot(ex, ey);
      qs.push_back({1.7 * ey / e, -1.7 * ex / e});
      qs.push_back({-0.4 * ey / e, 0.4 * ex / e});
    }
    const double area = polygonArea(shape.v);
    for (const auto& q : qs) {
      const std::complex<double> exact = polygonTransform(shape.v, q);
      const std::complex<double> numeric = integrateNumerically(shape.v, q);
      EXPECT_NEAR(exact.real(), numeric.real(), 1e-9 * area) << shape.what << " q = " << q[0] << ", " << q[1];
      EXPECT_NEAR(exact.imag(), numeric.imag(), 1e-9 * area) << shape.what << " q = " << q[0] << ", " << q[1];
    }
  }
}

}  // namespace
}  // namespace korvale::testing
