// The icosahedral conventions against the shipped basis: the hypercubic edge
// from the direct matrix's rows, the Cahn-Shechtman-Gratias pairs of the
// strongest lines of a face-centred phase, and Elser's index setting.
#include "matrices/icosahedral_conventions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "matrices/inversion.h"
#include "matrices/matrix_file.h"
#include "matrices/symbols.h"
#include "support/test_support.h"

namespace korvale::testing {
namespace {

constexpr double kTau = std::numbers::phi;

std::string shippedMatrices() {
  return readFile(std::filesystem::path(KORVALE_SOURCE_DIR) / "data/SYSTEM/qmatrix.dat");
}

// Entry `number` of the shipped file: its direct rows and the stored inverse.
struct Shipped {
  MatrixLoad load;
  BasisMatrix inverse;
};
Shipped shipped(int number) {
  Shipped s;
  SymbolFactors factors;
  TextReader file(shippedMatrices(), "SYSTEM\\qmatrix.dat");
  s.load = loadBasisMatrix(file, factors, number, 1, 1);
  s.inverse.n = s.load.dimension;
  std::ostringstream quiet;
  EXPECT_FALSE(MATRIXINVERSION(s.load, s.load.dimension, s.inverse, quiet).singular);
  return s;
}

std::array<double, 6> reciprocal(const BasisMatrix& R, const std::array<int16_t, 6>& h) {
  std::array<double, 6> g{};
  for (int j = 1; j <= 6; ++j)
    for (int i = 1; i <= 6; ++i) g[i - 1] += h[j - 1] * R.at(j, i);
  return g;
}

double length(const std::array<double, 6>& g, int from, int to) {
  double sum = 0;
  for (int k = from; k < to; ++k) sum += g[k] * g[k];
  return std::sqrt(sum);
}

TEST(IcosahedralConventions, APublishedA6dBecomesTheRunsAByTheEdgeOfTheShippedCell) {
  const Shipped ico = shipped(4);
  ASSERT_EQ(ico.load.dimension, 6);
  // The edge of the direct cell, from the loaded rows themselves.
  for (int i = 1; i <= 6; ++i) {
    double square = 0;
    for (int k = 1; k <= 6; ++k) square += ico.load.matrix.at(i, k) * ico.load.matrix.at(i, k);
    EXPECT_NEAR(std::sqrt(square), 1 / std::sqrt(2.0), 1e-12) << "row " << i;
  }
  ASSERT_TRUE(hypercubicEdge(ico.inverse).has_value());
  EXPECT_NEAR(*hypercubicEdge(ico.inverse), 1 / std::sqrt(2.0), 1e-12);
  struct Case {
    double a6d;
    bool subcell;
    double a;
  };
  for (const Case& tc : {Case{6.31, false, std::sqrt(2.0) * 6.31}, Case{6.31, true, 2 * std::sqrt(2.0) * 6.31},
                         Case{12.62, false, std::sqrt(2.0) * 12.62}}) {
    const std::optional<double> a = latticeAFromA6d(ico.inverse, tc.a6d, tc.subcell);
    ASSERT_TRUE(a.has_value());
    EXPECT_NEAR(*a, tc.a, 1e-9) << tc.a6d << (tc.subcell ? " subcell" : "");
  }
  // A basis that is not hypercubic has no a6D.
  EXPECT_FALSE(latticeAFromA6d(shipped(1).inverse, 6.31, false).has_value());
  BasisMatrix skewed = ico.inverse;
  skewed.at(1, 1) += 0.1;
  EXPECT_FALSE(hypercubicEdge(skewed).has_value());
}

TEST(IcosahedralConventions, CsgPairsSatisfyTheirDefinitionAndNameTheStrongestLinesOfAnFPhase) {
  const Shipped ico = shipped(4);
  const std::optional<CsgSigns> signs = csgSigns(ico.inverse);
  ASSERT_TRUE(signs.has_value());
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_EQ(std::abs(signs->s[i][j]), i == j ? 0 : 1) << i << " " << j;
  EXPECT_FALSE(csgSigns(shipped(1).inverse).has_value());

  // (2 + tau) |g_par|^2 a^2 = N + M tau, a = 1 here; F divides both by 4.
  struct Case {
    std::array<int16_t, 6> h;
    bool faceCentred;
    int64_t n, m;
  };
  const Case cases[] = {
      {{1, 0, 0, 0, 0, 0}, false, 2, 1},
      {{1, 1, 0, 0, 0, 0}, false, 4, 4},
      {{1, 1, 1, 1, 1, 1}, false, 12, 16},  // s_1j = +1; among 2..6, 5 pairs +1 and 5 pairs -1
      {{1, 0, -1, 0, 2, 1}, false, 14, 21},
      // The strongest lines of i-AlCuFe, as published (F, doubled cell).
      {{-3, -1, -1, -1, -1, -1}, true, 7, 11},
      {{-4, -2, -2, -2, -2, -2}, true, 18, 29},
      {{-4, -4, -2, 0, 0, -2}, true, 20, 32},
      {{-6, -6, -4, 0, 0, -4}, true, 52, 84},
  };
  for (const Case& tc : cases) {
    const std::optional<CsgIndex> pair = csgIndex(*signs, tc.h, tc.faceCentred);
    ASSERT_TRUE(pair.has_value());
    const double square = std::pow(length(reciprocal(ico.inverse, tc.h), 0, 3), 2);
    const double scale = tc.faceCentred ? 4 : 1;
    EXPECT_NEAR((2 + kTau) * square, scale * (pair->n + pair->m * kTau), 1e-9);
    EXPECT_EQ(pair->n, tc.n);
    EXPECT_EQ(pair->m, tc.m);
  }
  // At a = 2 sqrt(2) x 6.31 (the P subcell's a6D of i-AlCuFe) the two
  // strongest lines fall at 2theta 42.9 and 45.2 degrees (Cu K-alpha1).
  const double a = *latticeAFromA6d(ico.inverse, 6.31, true);
  for (auto [h, twoTheta] : {std::pair{std::array<int16_t, 6>{-4, -2, -2, -2, -2, -2}, 42.90},
                             {std::array<int16_t, 6>{-4, -4, -2, 0, 0, -2}, 45.22}}) {
    const double d = a / length(reciprocal(ico.inverse, h), 0, 3);
    EXPECT_NEAR(2 * std::asin(1.540593 / (2 * d)) * 180 / std::numbers::pi, twoTheta, 0.01);
  }
  // A face-centred pair that is not divisible by 4 is no F reflection.
  EXPECT_FALSE(csgIndex(*signs, {1, 0, 0, 0, 0, 0}, true).has_value());
}

// Elser's setting: the six five-fold axes (1, tau, 0), (tau, 0, 1),
// (0, 1, tau), (-1, tau, 0), (tau, 0, -1), (0, -1, tau) in parallel space and
// their conjugates (tau -> -1/tau) in internal space, both normalised. Its
// index vector h_E is this basis's h_E U with U = (h1 h2 h3 h4 -h6 h5): a
// signed permutation that keeps both Gram matrices, so d and qi stay.
TEST(IcosahedralConventions, ElserIndicesConvertWithTheirSpacingAndInternalLength) {
  const Shipped ico = shipped(4);
  const double par[6][3] = {{1, kTau, 0}, {kTau, 0, 1}, {0, 1, kTau}, {-1, kTau, 0}, {kTau, 0, -1}, {0, -1, kTau}};
  const double u = -1 / kTau;
  const double perp[6][3] = {{1, u, 0}, {u, 0, 1}, {0, 1, u}, {-1, u, 0}, {u, 0, -1}, {0, -1, u}};
  const std::array<int16_t, 6> elser[] = {
      {1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0},  {0, 0, 0, 0, 0, 1}, {1, 1, 0, 0, 0, 0},
      {1, 0, 0, 0, 1, 0}, {2, 1, -1, 0, 0, 1}, {1, 1, 1, 1, 1, 1}, {3, -2, 1, 0, -1, 2},
  };
  for (const auto& hE : elser) {
    std::array<double, 3> gPar{}, gPerp{};
    for (int i = 0; i < 6; ++i)
      for (int k = 0; k < 3; ++k) {
        gPar[k] += hE[i] * par[i][k] / std::sqrt(2 + kTau);
        gPerp[k] += hE[i] * perp[i][k] / std::sqrt(3 - kTau);
      }
    const std::array<int16_t, 6> h{hE[0], hE[1], hE[2], hE[3], static_cast<int16_t>(-hE[5]), hE[4]};
    const std::array<double, 6> g = reciprocal(ico.inverse, h);
    EXPECT_NEAR(length(g, 0, 3), std::hypot(gPar[0], gPar[1], gPar[2]), 1e-12);
    EXPECT_NEAR(length(g, 3, 6), std::hypot(gPerp[0], gPerp[1], gPerp[2]), 1e-12);
  }
}

}  // namespace
}  // namespace korvale::testing
