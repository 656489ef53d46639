#include "generation/lattice_symmetry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

#include "matrices/inversion.h"
#include "support/index_vectors.h"
#include "support/test_support.h"

namespace korvale {
namespace {

using korvale::testing::iv;
using korvale::testing::text;

BasisMatrix shippedInverse(int matrix, int n) {
  SymbolFactors factors;
  BasisMatrix R;
  std::ostringstream messages;
  const DosFileSystem fs{korvale::testing::sourceDir() / "data"};
  EXPECT_FALSE(MATRIXINVERSION(fs, factors, matrix, n, 1, 1, R, messages).singular) << "matrix #" << matrix;
  return R;
}

bool parallelColumn(int n, int c) { return n == 5 ? (c == 1 || c == 2 || c == 5) : c <= 3; }

// |g(hW) . g(kW) - g(h) . g(k)| over the unit vectors, parallel and internal
// parts apart: the largest change of either metric.
double metricChange(const BasisMatrix& R, int n, const SymmetryOperation& op) {
  auto part = [&](const IndexVector& h, bool parallel) {
    std::array<double, 6> g{};
    for (int c = 1; c <= n; ++c)
      if (parallelColumn(n, c) == parallel)
        for (int j = 1; j <= n; ++j) g[c - 1] += h.h[j - 1] * R.e[j][c];
    return g;
  };
  auto product = [](const std::array<double, 6>& a, const std::array<double, 6>& b) {
    double s = 0;
    for (int k = 0; k < 6; ++k) s += a[k] * b[k];
    return s;
  };
  double worst = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      IndexVector a, b;
      a.h[i] = 1;
      b.h[j] = 1;
      const IndexVector wa = applyOperation(op, a, n), wb = applyOperation(op, b, n);
      for (bool parallel : {true, false})
        worst = std::max(worst, std::abs(product(part(wa, parallel), part(wb, parallel)) -
                                         product(part(a, parallel), part(b, parallel))));
    }
  return worst;
}

SymmetryOperation product(const SymmetryOperation& a, const SymmetryOperation& b, int n) {
  SymmetryOperation out;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) out.w[i][j] += a.w[i][k] * b.w[k][j];
  return out;
}

bool contains(const LatticePointGroup& g, const SymmetryOperation& op) {
  return std::any_of(g.operations.begin(), g.operations.end(),
                     [&](const SymmetryOperation& o) { return o.w == op.w; });
}

void expectGroup(const LatticePointGroup& g, const BasisMatrix& R, int n, double metricBound = 1e-9) {
  ASSERT_FALSE(g.operations.empty());
  SymmetryOperation identity;
  for (int i = 0; i < n; ++i) identity.w[i][i] = 1;
  EXPECT_EQ(g.operations.front().w, identity.w) << "the identity comes first";
  for (const SymmetryOperation& a : g.operations) {
    EXPECT_LT(metricChange(R, n, a), metricBound);
    for (const SymmetryOperation& b : g.operations)
      if (!contains(g, product(a, b, n))) {
        ADD_FAILURE() << "not closed under products";
        return;
      }
  }
}

TEST(LatticePointGroup, ShippedBasesGiveTheirFullPointGroups) {
  struct Case {
    const char* name;
    int matrix, n;
    std::size_t order;
  };
  const Case cases[] = {
      {"decagonal", 1, 5, 40}, {"octagonal", 2, 5, 32}, {"dodecagonal", 3, 5, 48}, {"icosahedral", 4, 6, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BasisMatrix R = shippedInverse(c.matrix, c.n);
    const LatticePointGroup g = findLatticePointGroup(R, c.n);
    EXPECT_EQ(g.n, c.n);
    EXPECT_EQ(g.operations.size(), c.order);
    expectGroup(g, R, c.n);
  }
}

TEST(LatticePointGroup, FiveDecimalsStillCarryTheSymmetry) {
  // The dodecagonal inverse with every entry rounded to five decimals.
  BasisMatrix R = shippedInverse(3, 5);
  for (auto& row : R.e)
    for (double& x : row) x = std::round(x * 1e5) / 1e5;
  R.typedDecimals = 5;
  EXPECT_EQ(findLatticePointGroup(R, 5).operations.size(), 48u);
}

TEST(LatticePointGroup, BasisWithoutSymmetryGivesPlusMinusIdentity) {
  BasisMatrix R;
  R.n = 5;
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j) R.e[i][j] = (i == j ? 1 : 0) + 0.1 * std::sin(7 * i + 3 * j);
  const LatticePointGroup g = findLatticePointGroup(R, 5);
  ASSERT_EQ(g.operations.size(), 2u);
  expectGroup(g, R, 5);
  EXPECT_EQ(applyOperation(g.operations[1], iv({1, -2, 3, 0, 4}), 5).h, iv({-1, 2, -3, 0, -4}).h);
}

// With an axis a hundred times shorter than the in-plane vectors the
// tolerance (relative to the longest) lets near misses through, e.g. a_1* +
// a_5* for a_1*; those do not form a group and are not returned.
TEST(LatticePointGroup, NearMissesOfAWideToleranceAreNotReturned) {
  BasisMatrix R = shippedInverse(1, 5);
  R.e[5][5] = 0.01;
  const LatticePointGroup g = findLatticePointGroup(R, 5);
  expectGroup(g, R, 5);
}

// A shipped basis typed by hand as a numeric entry, its rows rounded to a
// number of decimals: with its scale factor kept as the entry's scale, or
// folded into the rows (scale 1).
std::string typedEntry(int matrix, int n, const char* factorText, double factor, int decimals, bool keepFactor) {
  SymbolFactors factors;
  const DosFileSystem fs{korvale::testing::sourceDir() / "data"};
  const MatrixLoad load = loadBasisMatrix(fs, factors, matrix, 1, 1);
  std::string entry =
      "#7 typed by hand\nnumeric\n" + std::to_string(n) + " 1 " + (keepFactor ? factorText : "1.0") + "\n";
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      char number[32];
      std::snprintf(number, sizeof number, " %.*f", decimals, load.matrix.e[i][j] / (keepFactor ? factor : 1));
      entry += number;
    }
    entry += "\n";
  }
  return entry;
}

TEST(LatticePointGroup, BasesTypedWithThreeOrMoreDecimalsKeepTheirSymmetry) {
  struct Case {
    const char* name;
    int matrix, n;
    const char* factorText;
    double factor;
    std::size_t order;
  };
  const Case cases[] = {{"icosahedral", 4, 6, "0.5", 0.5, 120}, {"decagonal", 1, 5, "0.4", 0.4, 40}};
  for (const Case& c : cases)
    for (int decimals : {3, 4, 6})
      for (bool keepFactor : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(decimals) + " decimals, " +
                     (keepFactor ? "factor kept" : "scale 1"));
        TextReader file(typedEntry(c.matrix, c.n, c.factorText, c.factor, decimals, keepFactor), "qmatrix.dat");
        SymbolFactors factors;
        BasisMatrix R;
        std::ostringstream messages;
        ASSERT_FALSE(MATRIXINVERSION(file, factors, 7, c.n, 1, 1, R, messages).singular);
        EXPECT_EQ(R.typedDecimals, decimals);
        const LatticePointGroup g = findLatticePointGroup(R, c.n);
        EXPECT_EQ(g.operations.size(), c.order);
        expectGroup(g, R, c.n, 50 * std::pow(10.0, -decimals));
      }
}

// The operations of a reference group that keep both metrics of R, to 1e-9
// of the lengths compared: what an exhaustive search finds when R's group
// lies inside the reference's.
std::vector<SymmetryOperation> keepingTheMetric(const LatticePointGroup& reference, const BasisMatrix& R, int n) {
  double longest = 0;
  for (int i = 1; i <= n; ++i) {
    double length = 0;
    for (int c = 1; c <= n; ++c) length += R.e[i][c] * R.e[i][c];
    longest = std::max(longest, length);
  }
  std::vector<SymmetryOperation> kept;
  for (const SymmetryOperation& op : reference.operations)
    if (metricChange(R, n, op) < 1e-9 * longest) kept.push_back(op);
  return kept;
}

bool sameOperations(std::vector<SymmetryOperation> a, std::vector<SymmetryOperation> b) {
  auto order = [](const SymmetryOperation& x, const SymmetryOperation& y) { return x.w < y.w; };
  std::sort(a.begin(), a.end(), order);
  std::sort(b.begin(), b.end(), order);
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto& x, auto& y) { return x.w == y.w; });
}

// The decagonal lattice stretched along x in the plane: with the periodic
// axis as long as a*, a thousand times longer or shorter, the same
// operations, exactly those of the decagonal group that keep the stretched
// metric. Scaling the internal space alone changes no operation either.
TEST(LatticePointGroup, TheLengthsOfTheAxesAndSpacesChangeNoOperation) {
  const BasisMatrix decagonal = shippedInverse(1, 5);
  const LatticePointGroup full = findLatticePointGroup(decagonal, 5);
  ASSERT_EQ(full.operations.size(), 40u);
  for (double stretch : {0.0, 0.01, 0.03, 0.1})
    for (double axis : {1.0, 1000.0, 0.001})
      for (double internal : {1.0, 1000.0}) {
        SCOPED_TRACE("stretch " + std::to_string(stretch) + ", c* " + std::to_string(axis) + ", internal x" +
                     std::to_string(internal));
        BasisMatrix R = decagonal;
        for (int i = 1; i <= 5; ++i) {
          R.e[i][1] *= 1 + stretch;
          R.e[i][5] *= axis;
          R.e[i][3] *= internal;
          R.e[i][4] *= internal;
        }
        const LatticePointGroup g = findLatticePointGroup(R, 5);
        expectGroup(g, R, 5, 1e-9 * std::max({1.0, axis * axis, internal * internal}));
        EXPECT_TRUE(sameOperations(g.operations, keepingTheMetric(full, R, 5)))
            << g.operations.size() << " operations found";
        if (stretch > 0) {
          EXPECT_EQ(g.operations.size(), 8u);
        }
      }
}

// A tilted axis (parallel x += 0.3 z) and a basis whose operations need
// entries of 2: the reciprocal basis (a1* + a5*, a2*, ..., a5*), whose group
// is U W U^-1 over the decagonal W, U the change of basis.
TEST(LatticePointGroup, ShearedAndRecombinedBasesGiveTheirGroups) {
  const BasisMatrix decagonal = shippedInverse(1, 5);
  const LatticePointGroup full = findLatticePointGroup(decagonal, 5);
  BasisMatrix sheared = decagonal;
  for (int i = 1; i <= 5; ++i) sheared.e[i][1] += 0.3 * sheared.e[i][5];
  const LatticePointGroup g = findLatticePointGroup(sheared, 5);
  expectGroup(g, sheared, 5);
  EXPECT_TRUE(sameOperations(g.operations, keepingTheMetric(full, sheared, 5))) << g.operations.size();
  EXPECT_GT(g.operations.size(), 2u);
  EXPECT_LT(g.operations.size(), 40u);

  BasisMatrix recombined = decagonal;
  for (int c = 1; c <= 5; ++c) recombined.e[1][c] += decagonal.e[5][c];
  // h' = h U^-1 in the new indices: W' = U W U^-1 with U = 1 + E15, U^-1 = 1 - E15.
  std::vector<SymmetryOperation> expected;
  bool needsTwo = false;
  for (const SymmetryOperation& w : full.operations) {
    SymmetryOperation u, uInverse;
    for (int i = 0; i < 5; ++i) u.w[i][i] = uInverse.w[i][i] = 1;
    u.w[0][4] = 1;
    uInverse.w[0][4] = -1;
    expected.push_back(product(product(u, w, 5), uInverse, 5));
    for (const auto& row : expected.back().w)
      for (int x : row) needsTwo = needsTwo || std::abs(x) == 2;
  }
  ASSERT_TRUE(needsTwo);
  const LatticePointGroup h = findLatticePointGroup(recombined, 5);
  expectGroup(h, recombined, 5);
  EXPECT_TRUE(sameOperations(h.operations, expected)) << h.operations.size() << " operations found";
}

TEST(LatticePointGroup, OrbitsAreTheImagesWithoutRepeats) {
  const BasisMatrix R = shippedInverse(4, 6);
  const LatticePointGroup g = findLatticePointGroup(R, 6);
  struct Case {
    IndexVector h;
    std::size_t size;
  };
  // The 12 five-fold directions, the 30 two-fold ones, the 20 three-fold
  // ones, a vector on one of the 15 mirror planes (60 images) and a general
  // vector (120).
  const Case cases[] = {{iv({1, 0, 0, 0, 0, 0}), 12},  {iv({1, 1, 0, 0, 0, 0}), 30},
                        {iv({1, 1, 1, 0, 0, 0}), 20},  {iv({3, 1, 0, 0, 0, 0}), 60},
                        {iv({3, 1, 0, 0, 0, -1}), 120}, {iv({0, 0, 0, 0, 0, 0}), 1}};
  for (const Case& c : cases) {
    const std::vector<IndexVector> orbit = orbitOf(g, c.h);
    EXPECT_EQ(orbit.size(), c.size) << text(c.h);
    EXPECT_EQ(orbit.front().h, c.h.h);
  }
}

// g(hW) = g(h) A on every unit vector, A orthogonal, and the kinds of
// operation a crystallographer expects: the vertical mirrors of an axial
// basis (axis kept, plane reflected), the 15 mirror planes and 60 rotations
// of the icosahedral one.
TEST(ParallelAction, IsTheOrthogonalActionOnParallelSpace) {
  struct Case {
    const char* name;
    int matrix, n;
    int mirrors, rotations;  // det -1 with trace 1; det +1
  };
  const Case cases[] = {{"decagonal", 1, 5, 10, 20},
                        {"octagonal", 2, 5, 8, 16},
                        {"dodecagonal", 3, 5, 12, 24},
                        {"icosahedral", 4, 6, 15, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BasisMatrix R = shippedInverse(c.matrix, c.n);
    const int columns[3] = {1, 2, c.n == 5 ? 5 : 3};
    auto g = [&](const IndexVector& h) {
      std::array<double, 3> out{};
      for (int k = 0; k < 3; ++k)
        for (int j = 1; j <= c.n; ++j) out[k] += h.h[j - 1] * R.e[j][columns[k]];
      return out;
    };
    int mirrors = 0, rotations = 0;
    for (const SymmetryOperation& op : findLatticePointGroup(R, c.n).operations) {
      const std::optional<ParallelAction> a = parallelAction(op, R, c.n);
      ASSERT_TRUE(a.has_value());
      const ParallelAction& m = *a;
      for (int j = 0; j < c.n; ++j) {
        IndexVector e;
        e.h[j] = 1;
        const std::array<double, 3> image = g(applyOperation(op, e, c.n)), unit = g(e);
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(image[k], unit[0] * m[0][k] + unit[1] * m[1][k] + unit[2] * m[2][k], 1e-9);
      }
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(m[i][0] * m[k][0] + m[i][1] * m[k][1] + m[i][2] * m[k][2], i == k ? 1 : 0, 1e-9);
      const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
      const double trace = m[0][0] + m[1][1] + m[2][2];
      if (c.n == 5) {
        // The axis stays the axis: kept (vertical mirror) or flipped.
        EXPECT_NEAR(std::abs(m[2][2]), 1, 1e-9);
        if (det < 0 && std::abs(m[2][2] - 1) < 1e-9) ++mirrors;
      } else if (det < 0 && std::abs(trace - 1) < 1e-9) {
        ++mirrors;
      }
      rotations += det > 0;
    }
    EXPECT_EQ(mirrors, c.mirrors);
    EXPECT_EQ(rotations, c.rotations);
  }
}

// The dodecagonal inverse rounded to five decimals keeps parallel and
// internal space apart only nearly; the in-plane traces still match a
// rotation by a multiple of 30 degrees to far better than 1e-6.
TEST(ParallelAction, FiveDecimalBasisKeepsExactRotationTraces) {
  BasisMatrix R = shippedInverse(3, 5);
  for (auto& row : R.e)
    for (double& x : row) x = std::round(x * 1e5) / 1e5;
  R.typedDecimals = 5;
  const LatticePointGroup g = findLatticePointGroup(R, 5);
  ASSERT_EQ(g.operations.size(), 48u);
  for (const SymmetryOperation& op : g.operations) {
    const ParallelAction m = parallelAction(op, R, 5).value();
    if (m[0][0] * m[1][1] - m[0][1] * m[1][0] < 0) continue;  // reflections have trace 0
    const double trace = m[0][0] + m[1][1];
    double nearest = 4;
    for (int k = 0; k < 12; ++k) nearest = std::min(nearest, std::abs(trace - 2 * std::cos(k * M_PI / 6)));
    EXPECT_LT(nearest, 1e-8) << "trace " << trace;
  }
}

TEST(ParallelAction, NoActionForOtherDimensionsOrASingularBasis) {
  SymmetryOperation identity;
  for (int i = 0; i < 6; ++i) identity.w[i][i] = 1;
  EXPECT_FALSE(parallelAction(identity, shippedInverse(1, 5), 4).has_value());
  BasisMatrix singular = shippedInverse(1, 5);
  for (int j = 1; j <= 5; ++j) singular.e[2][j] = 2 * singular.e[1][j];
  EXPECT_FALSE(parallelAction(identity, singular, 5).has_value());
}

}  // namespace
}  // namespace korvale
