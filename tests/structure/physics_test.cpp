// The structure factor against the point set it describes: each shipped
// model's point set made by cut and project, its normalised Fourier sum at
// reflections of the list compared with |F| from the formula (f = 1, B = 0);
// its density against the surfaces' size; the Penrose tiling's own checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <unordered_map>

#include "generation/lattice_symmetry.h"
#include "generation/laue_class.h"
#include "structure/shipped_basis.h"
#include "structure/surface_transform.h"

namespace korvale::testing {
namespace {

constexpr double kPi = std::numbers::pi;

struct Point {
  std::array<double, 3> r{};  // physical
};

// Calls visit(m) for every integer vector m (k components) with
// |(m + offset) B|^2 <= bound, B's rows b_i (the Fincke-Pohst walk on the
// Cholesky factor of B B^T).
void latticePointsInEllipsoid(const std::vector<std::vector<double>>& B, const std::vector<double>& offset,
                              double bound, const std::function<void(const std::vector<int>&)>& visit) {
  const int k = static_cast<int>(B.size());
  std::vector<std::vector<double>> G(k, std::vector<double>(k, 0));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j)
      for (std::size_t c = 0; c < B[i].size(); ++c) G[i][j] += B[i][c] * B[j][c];
  // Q(y) = sum_i q[i][i] (y_i + sum_{j > i} q[i][j] y_j)^2.
  std::vector<std::vector<double>> q = G;
  for (int i = 0; i < k; ++i) {
    for (int j = i + 1; j < k; ++j) q[j][i] = q[i][j], q[i][j] /= q[i][i];
    for (int r = i + 1; r < k; ++r)
      for (int c = r; c < k; ++c) q[r][c] -= q[r][i] * q[i][c];
  }
  std::vector<int> m(k);
  std::vector<double> y(k);
  std::function<void(int, double)> walk = [&](int i, double rest) {
    double centre = 0;
    for (int j = i + 1; j < k; ++j) centre -= q[i][j] * y[j];
    const double reach = std::sqrt(std::max(rest, 0.0) / q[i][i]);
    const int lo = static_cast<int>(std::ceil(centre - reach - offset[i]));
    const int hi = static_cast<int>(std::floor(centre + reach - offset[i]));
    for (int v = lo; v <= hi; ++v) {
      m[i] = v;
      y[i] = v + offset[i];
      const double used = q[i][i] * (y[i] - centre) * (y[i] - centre);
      if (used > rest) continue;
      if (i == 0)
        visit(m);
      else
        walk(i - 1, rest - used);
    }
  };
  walk(k - 1, bound);
}

bool insidePolygon(const std::vector<std::array<double, 2>>& v, double x, double y) {
  for (std::size_t j = 0; j < v.size(); ++j) {
    const auto& a = v[j];
    const auto& b = v[(j + 1) % v.size()];
    if ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]) < 0) return false;
  }
  return true;
}

// The point set of a model: every n + x whose physical part lies within
// radius of the origin and whose internal part, negated, lies in the surface
// shifted by shift. n = 5: the layer at x5 (one period of the axis); n = 6:
// a ball.
std::vector<Point> cutAndProject(const ShippedBasis& basis, const StructureModel& model, double radius,
                                 const std::array<double, 3>& shift) {
  const int n = basis.n;
  const int lattice = n == 5 ? 4 : 6;  // the quasiperiodic part of the basis
  const std::vector<int> par = n == 5 ? std::vector<int>{1, 2} : std::vector<int>{1, 2, 3};
  const std::vector<int> perp = n == 5 ? std::vector<int>{3, 4} : std::vector<int>{4, 5, 6};
  double reachPerp = 0;
  for (const AtomicSurface& s : model.surfaces) reachPerp = std::max(reachPerp, s.radius);
  reachPerp += std::sqrt(shift[0] * shift[0] + shift[1] * shift[1] + shift[2] * shift[2]);
  std::vector<std::vector<double>> B(lattice);
  for (int i = 0; i < lattice; ++i) {
    for (int c : par) B[i].push_back(basis.direct.at(i + 1, c) / radius);
    for (int c : perp) B[i].push_back(basis.direct.at(i + 1, c) / reachPerp);
  }
  std::vector<Point> points;
  for (const AtomicSurface& s : model.surfaces) {
    const std::vector<std::array<double, 2>> polygon = polygonVertices(s.sides, s.radius, s.firstVertexDeg);
    std::vector<double> offset(s.position.begin(), s.position.begin() + lattice);
    latticePointsInEllipsoid(B, offset, 2, [&](const std::vector<int>& m) {
      std::array<double, 6> p{};
      for (int i = 0; i < lattice; ++i)
        for (int c = 1; c <= n; ++c) p[c - 1] += (m[i] + s.position[i]) * basis.direct.at(i + 1, c);
      if (n == 5) p[4] += s.position[4] * basis.direct.at(5, 5);
      double parSquared = 0;
      for (int c : par) parSquared += p[c - 1] * p[c - 1];
      if (parSquared > radius * radius) return;
      // Minus the internal part, relative to the shifted surface's centre.
      std::array<double, 3> y{};
      for (std::size_t c = 0; c < perp.size(); ++c) y[c] = -p[perp[c] - 1] - shift[c];
      const bool in = s.shape == SurfaceShape::polygon ? insidePolygon(polygon, y[0], y[1])
                                                       : y[0] * y[0] + y[1] * y[1] + y[2] * y[2] < s.radius * s.radius;
      if (!in) return;
      Point point;
      point.r = n == 5 ? std::array<double, 3>{p[0], p[1], p[4]} : std::array<double, 3>{p[0], p[1], p[2]};
      points.push_back(point);
    });
  }
  return points;
}

// The normalised Fourier sum over the points at h's physical reciprocal vector.
double fourierSum(const std::vector<Point>& points, const ShippedBasis& basis, const IndexVector& h) {
  const std::array<double, 6> g = reciprocalVector(basis.inverse, basis.n, h);
  const std::array<double, 3> k =
      basis.n == 5 ? std::array<double, 3>{g[0], g[1], g[4]} : std::array<double, 3>{g[0], g[1], g[2]};
  double re = 0, im = 0;
  for (const Point& p : points) {
    const double phase = 2 * kPi * (k[0] * p.r[0] + k[1] * p.r[1] + k[2] * p.r[2]);
    re += std::cos(phase);
    im += std::sin(phase);
  }
  return std::hypot(re, im) / static_cast<double>(points.size());
}

// 30 reflections of a run's list, one per class of equivalent ones
// (for n = 5 those in the plane, h5 = 0: h5 changes no |F| of a single layer).
std::vector<IndexVector> listedReflections(const ShippedBasis& basis, const char* symbol, const RunParameters& p,
                                           int order) {
  std::vector<IndexVector> table;
  const int n = basis.n;
  const int count = static_cast<int>(std::pow(2 * order + 1, n));
  for (int code = 0; code < count; ++code) {
    IndexVector h;
    int rest = code;
    for (int k = 0; k < n; ++k) {
      h.h[k] = static_cast<int16_t>(rest % (2 * order + 1) - order);
      rest /= 2 * order + 1;
    }
    if (n == 5 && h.h[4] != 0) continue;
    Reflection r;
    if (computeReflection(basis.inverse, n, p, h, r)) table.push_back(h);
  }
  const Equivalence eq =
      chooseEquivalence(laueClassOf(symbol), findLatticePointGroup(basis.inverse, n), basis.inverse, n);
  EXPECT_TRUE(eq.bySymmetry);
  const MergedList merged = mergeReflections(table, basis.inverse, n, p.latticeA, p.latticeC, p.wavelength, symbol, eq);
  // The 30 classes of smallest qi: the strong reflections and the weaker
  // ones around them.
  std::vector<PowderClass> classes = merged.classes;
  std::stable_sort(classes.begin(), classes.end(),
                   [](const PowderClass& x, const PowderClass& y) { return x.parts.qi < y.parts.qi; });
  std::vector<IndexVector> chosen;
  for (const PowderClass& pc : classes)
    if (chosen.size() < 30) chosen.push_back(pc.indices);
  EXPECT_EQ(chosen.size(), 30u);
  return chosen;
}

struct Check {
  const char* model;
  int matrix;
  const char* symbol;
  double radius;  // of the physical region, in a
  int order;
  float qiMax;
};

class PointSet : public ::testing::TestWithParam<Check> {};

TEST_P(PointSet, FourierSumMatchesTheStructureFactor) {
  const Check& c = GetParam();
  const ShippedBasis basis = shippedBasis(c.matrix);
  StructureModel model;
  ASSERT_FALSE(readModel((sourceDir() / "data/models" / c.model).string(), basis.n, model));
  // A small generic shift: the windows at their exact places have points on
  // their edges.
  const std::array<double, 3> shift{0.0123457, 0.0071234, basis.n == 6 ? 0.0043219 : 0};
  const std::vector<Point> points = cutAndProject(basis, model, c.radius, shift);
  ASSERT_GE(points.size(), 100000u);

  // The density: the surfaces' total size over the cell's volume.
  const PreparedModel prepared = prepareModel(model, FactorTerms{false, false});
  const double f0 = forwardStructureFactor(prepared);
  double total = 0;
  for (const AtomicSurface& s : model.surfaces) total += s.occupancy * surfaceSize(s);
  EXPECT_DOUBLE_EQ(f0, total);
  GaussMatrix cell{};
  const int lattice = basis.n == 5 ? 4 : 6;
  for (int i = 1; i <= lattice; ++i)
    for (int j = 1; j <= lattice; ++j) cell[i][j] = basis.direct.at(i, j);
  double volume = 1;  // |det| by elimination
  for (int i = 1; i <= lattice; ++i) {
    int pivot = i;
    for (int r = i + 1; r <= lattice; ++r)
      if (std::abs(cell[r][i]) > std::abs(cell[pivot][i])) pivot = r;
    std::swap(cell[i], cell[pivot]);
    volume *= std::abs(cell[i][i]);
    for (int r = i + 1; r <= lattice; ++r) {
      const double f = cell[r][i] / cell[i][i];
      for (int col = i; col <= lattice; ++col) cell[r][col] -= f * cell[i][col];
    }
  }
  const double region = basis.n == 5 ? kPi * c.radius * c.radius : 4.0 / 3.0 * kPi * std::pow(c.radius, 3);
  EXPECT_NEAR(static_cast<double>(points.size()) / region, total / volume, 0.005 * total / volume);

  RunParameters p;
  p.latticeA = basis.n == 5 ? 2.45f : 6.45f;
  p.latticeC = basis.n == 5 ? 4.08f : 6.45f;
  // A short wavelength reaches the strong reflections of large parallel part.
  p.wavelength = 0.5f;
  p.thetaMin = 1;
  p.thetaMax = 89;
  p.qiMax = c.qiMax;
  const std::vector<IndexVector> hs = listedReflections(basis, c.symbol, p, c.order);
  Diffraction setting;
  setting.inverse = basis.inverse;
  setting.n = basis.n;
  setting.a = p.latticeA;
  setting.c = p.latticeC;
  setting.wavelength = p.wavelength;
  std::vector<double> formula, sample;
  int compared = 0;
  for (const IndexVector& h : hs) {
    formula.push_back(std::abs(structureFactor(prepared, setting, h)) / f0);
    sample.push_back(fourierSum(points, basis, h));
    if (formula.back() >= 0.1) {
      ++compared;
      EXPECT_NEAR(sample.back(), formula.back(), 0.02 * formula.back())
          << "h = " << h.h[0] << " " << h.h[1] << " " << h.h[2] << " " << h.h[3] << " " << h.h[4] << " " << h.h[5];
    }
  }
  EXPECT_GE(compared, 10);
  // The strongest ten in the same order (values equal by the formula may come in either order).
  std::vector<std::size_t> order(hs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return formula[a] > formula[b]; });
  for (std::size_t i = 0; i < 10; ++i)
    for (std::size_t j = i + 1; j < 10; ++j)
      if (formula[order[i]] > formula[order[j]] * (1 + 1e-6)) {
        EXPECT_GT(sample[order[i]], sample[order[j]]) << i << " " << j;
      }
}

INSTANTIATE_TEST_SUITE_P(ShippedModels, PointSet,
                         ::testing::Values(Check{"decagonal-penrose.model", 1, "P10/mmm", 72, 6, 1.5f},
                                           Check{"icosahedral-penrose.model", 4, "Pm-3-5", 13.6, 3, 1.5f}),
                         [](const auto& info) {
                           return std::string(info.param.matrix == 1 ? "decagonal" : "icosahedral");
                         });

TEST(PenroseTiling, OneEdgeLengthRhombusAnglesAndDensity) {
  const ShippedBasis basis = shippedBasis(1);
  StructureModel model;
  ASSERT_FALSE(readModel((sourceDir() / "data/models/decagonal-penrose.model").string(), 5, model));
  const double radius = 30;
  const std::vector<Point> points = cutAndProject(basis, model, radius, {0.0123457, 0.0071234, 0});
  const double edge = 0.4;
  // Density per square edge.
  EXPECT_NEAR(static_cast<double>(points.size()) / (kPi * radius * radius) * edge * edge, 1.2311, 0.01);

  // Neighbours by a grid of cells one edge wide.
  std::map<std::pair<int, int>, std::vector<std::size_t>> grid;
  auto cellOf = [&](const Point& p) {
    return std::make_pair(static_cast<int>(std::floor(p.r[0] / edge)), static_cast<int>(std::floor(p.r[1] / edge)));
  };
  for (std::size_t i = 0; i < points.size(); ++i) grid[cellOf(points[i])].push_back(i);
  const double shortDiagonal = 2 * edge * std::sin(kPi / 10);  // of the thin rhombus
  std::map<int, int> sectors;                                  // degrees -> count
  int vertices = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& p = points[i];
    if (std::hypot(p.r[0], p.r[1]) > radius - 2) continue;
    ++vertices;
    std::vector<double> directions;
    const auto [cx, cy] = cellOf(p);
    for (int dx = -2; dx <= 2; ++dx)
      for (int dy = -2; dy <= 2; ++dy) {
        auto found = grid.find({cx + dx, cy + dy});
        if (found == grid.end()) continue;
        for (std::size_t j : found->second) {
          if (j == i) continue;
          const double x = points[j].r[0] - p.r[0], y = points[j].r[1] - p.r[1];
          const double distance = std::hypot(x, y);
          if (distance > 1.1 * edge) continue;
          // Closer than an edge only across a thin rhombus; otherwise an edge.
          if (std::abs(distance - shortDiagonal) < 1e-9) continue;
          ASSERT_NEAR(distance, edge, 1e-9) << "points " << i << " and " << j;
          directions.push_back(std::atan2(y, x) * 180 / kPi);
        }
      }
    ASSERT_GE(directions.size(), 3u) << "point " << i;
    std::sort(directions.begin(), directions.end());
    for (std::size_t k = 0; k < directions.size(); ++k) {
      const double next = k + 1 < directions.size() ? directions[k + 1] : directions[0] + 360;
      const double angle = next - directions[k];
      const double steps = std::round(angle / 36);
      ASSERT_NEAR(angle, 36 * steps, 1e-6) << "point " << i;
      ++sectors[static_cast<int>(36 * steps)];
    }
  }
  EXPECT_GT(vertices, 5000);
  // Each sector between neighbouring edges is one rhombus corner: 36 or 144
  // degrees of a thin one, 72 or 108 of a fat one.
  for (const auto& [angle, count] : sectors)
    EXPECT_TRUE(angle == 36 || angle == 72 || angle == 108 || angle == 144) << angle;
  EXPECT_GT(sectors[36], 0);
  EXPECT_GT(sectors[72], 0);
}

}  // namespace
}  // namespace korvale::testing
