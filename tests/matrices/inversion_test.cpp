#include "matrices/inversion.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace korvale {
namespace {

using Rows = std::vector<std::vector<double>>;

std::string numberText(double x) {
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, res.ptr);
}

// A numeric matrix file holding one entry.
std::string numericEntry(int number, const Rows& rows) {
  std::string text = "#" + std::to_string(number) + " test entry\r\nnumeric\r\n" + std::to_string(rows.size()) +
                     " 1 1\r\n";
  for (const auto& row : rows) {
    for (double x : row) text += numberText(x) + " ";
    text += "\r\n";
  }
  return text;
}

Rows identity(int n) {
  Rows m(n, std::vector<double>(n, 0));
  for (int i = 0; i < n; ++i) m[i][i] = 1;
  return m;
}

struct Inverted {
  InversionResult info;
  BasisMatrix result;
  std::string output;
};

Inverted invert(const std::string& file, int number, int n, double fill = 0) {
  Inverted inv;
  for (auto& row : inv.result.e) row.fill(fill);
  TextReader reader(file, kMatrixFileName);
  SymbolFactors factors;
  std::ostringstream out;
  inv.info = MATRIXINVERSION(reader, factors, number, n, 1, 1, inv.result, out);
  inv.output = out.str();
  return inv;
}

// sum over k of D[i][k] * stored[j][k] must be the unit matrix: stored holds the inverse transposed.
void expectProductIsIdentity(const Rows& D, const BasisMatrix& stored, double tolerance) {
  const int n = static_cast<int>(D.size());
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      double sum = 0;
      for (int k = 1; k <= n; ++k) sum += D[i - 1][k - 1] * stored.e[j][k];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, tolerance) << "product [" << i << "][" << j << "]";
    }
  }
}

TEST(MatrixInversion, IdentityGivesIdentity) {
  for (int n : {5, 6}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    Inverted inv = invert(numericEntry(3, identity(n)), 3, n);
    EXPECT_FALSE(inv.info.singular);
    EXPECT_EQ(inv.info.loadStatus, MatrixStatus::ok);
    EXPECT_EQ(inv.output, "");
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) EXPECT_EQ(inv.result.e[i][j], i == j ? 1.0 : 0.0) << i << "," << j;
  }
}

TEST(MatrixInversion, PermutationGivesTheLoadedMatrix) {
  // Orthogonal: the inverse is the transpose, so the stored transpose of it is the matrix itself.
  const Rows P = {{0, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1},
                  {0, 1, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 1, 0}};
  Inverted inv = invert(numericEntry(2, P), 2, 6);
  ASSERT_FALSE(inv.info.singular);
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 6; ++j) EXPECT_EQ(inv.result.e[i][j], P[i - 1][j - 1]) << i << "," << j;
}

TEST(MatrixInversion, NonSymmetricMatrixIsStoredTransposed) {
  // Unit upper bidiagonal: inverse[i][j] = (-1)^(j-i) for j >= i, 0 below.
  Rows D = identity(5);
  for (int i = 0; i < 4; ++i) D[i][i + 1] = 1;
  Inverted inv = invert(numericEntry(4, D), 4, 5);
  ASSERT_FALSE(inv.info.singular);
  for (int i = 1; i <= 5; ++i) {
    for (int j = 1; j <= 5; ++j) {
      const double inverseJI = i >= j ? ((i - j) % 2 == 0 ? 1.0 : -1.0) : 0.0;
      EXPECT_NEAR(inv.result.e[i][j], inverseJI, 1e-15) << "stored [" << i << "][" << j << "]";
    }
  }
  expectProductIsIdentity(D, inv.result, 1e-12);
}

TEST(MatrixInversion, GeneralNonSymmetricMatrix) {
  const Rows D = {{2, 1, 0, 0, 3, -1},  {0.5, 4, 1, 0, 0, 2},    {0, 1, 5, 2, 0, 0.25},
                  {1, 0, 0, 3, 1, -2},  {0, 2, 0, 1, 6, 0.125},  {-3, 0.5, 1.5, 0, 1, 7}};
  Inverted inv = invert(numericEntry(6, D), 6, 6);
  ASSERT_FALSE(inv.info.singular);
  expectProductIsIdentity(D, inv.result, 1e-12);
}

TEST(MatrixInversion, DimensionMismatch) {
  // Five loaded, six expected: the message, then a 6 x 6 inversion whose row
  // and column 6 are zero, so the sixth stage finds no pivot.
  Inverted fiveAsSix = invert(numericEntry(5, identity(5)), 5, 6);
  EXPECT_EQ(fiveAsSix.output, "Error in MATRIXINVERSION: dimension incorrect !!\n");
  EXPECT_TRUE(fiveAsSix.info.dimensionMismatch);
  EXPECT_TRUE(fiveAsSix.info.singular);
  EXPECT_EQ(fiveAsSix.info.loadedDimension, 5);

  GaussMatrix A{};
  for (int i = 1; i <= 5; ++i) A[i][i] = 1;
  PivotRecord pivots;
  EXPECT_TRUE(gaussJordan(A, 6, pivots));
  EXPECT_EQ(pivots.stages, 5);

  // Six loaded, five expected: the message, the 5 x 5 part inverted, the rest untouched.
  Inverted sixAsFive = invert(numericEntry(5, identity(6)), 5, 5, 42.0);
  EXPECT_EQ(sixAsFive.output, "Error in MATRIXINVERSION: dimension incorrect !!\n");
  EXPECT_FALSE(sixAsFive.info.singular);
  EXPECT_EQ(sixAsFive.result.e[5][5], 1.0);
  EXPECT_EQ(sixAsFive.result.e[6][6], 42.0);
  EXPECT_EQ(sixAsFive.result.e[1][6], 42.0);
}

TEST(MatrixInversion, FailedLoadsInvertNothingUsable) {
  struct Case {
    std::string name;
    std::string file;
    int number;
    MatrixStatus status;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"no entry", numericEntry(1, identity(5)), 2, MatrixStatus::entryNotFound, ""},
      {"bad dimension", "#1 x\r\nk\r\n9 1 1\r\n", 1, MatrixStatus::badDimension,
       "Error in MATRIXINVERSION: dimension incorrect !!\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Inverted inv = invert(tc.file, tc.number, 5);
    EXPECT_EQ(inv.info.loadStatus, tc.status);
    EXPECT_TRUE(inv.info.singular);
    EXPECT_EQ(inv.output, tc.output);
  }

  testing::TempDir dir;
  SymbolFactors factors;
  BasisMatrix result;
  std::ostringstream out;
  InversionResult missing = MATRIXINVERSION(DosFileSystem{dir.path()}, factors, 1, 5, 1, 1, result, out);
  EXPECT_EQ(missing.loadStatus, MatrixStatus::fileMissing);
  EXPECT_TRUE(missing.singular);
  EXPECT_EQ(out.str(), "");
}

TEST(MatrixInversion, ExpectedDimensionOutsideCapacityTouchesNothing) {
  for (int n : {0, 7, -1}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    Inverted inv = invert(numericEntry(1, identity(5)), 1, n, 3.0);
    EXPECT_TRUE(inv.info.singular);
    for (int i = 0; i <= 6; ++i)
      for (int j = 0; j <= 6; ++j) ASSERT_EQ(inv.result.e[i][j], 3.0);
  }
}

TEST(GaussJordan, PivotTiesGoToTheLowestRowThenTheLowestColumn) {
  // |-4| at [1][3] and 4 at [2][1], [2][2]: the first stage takes [1][3]
  // (lower row), the second [2][1] (lower column of the tied pair).
  GaussMatrix A{};
  const double M[3][3] = {{1, 0, -4}, {4, 4, 0}, {0, 1, 1}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) A[i][j] = M[i - 1][j - 1];
  PivotRecord pivots;
  ASSERT_FALSE(gaussJordan(A, 3, pivots));
  ASSERT_EQ(pivots.stages, 3);
  EXPECT_EQ(pivots.row[1], 1);
  EXPECT_EQ(pivots.column[1], 3);
  EXPECT_EQ(pivots.row[2], 2);
  EXPECT_EQ(pivots.column[2], 1);
  EXPECT_EQ(pivots.row[3], 2);
  EXPECT_EQ(pivots.column[3], 2);
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      double sum = 0;
      for (int k = 1; k <= 3; ++k) sum += M[i - 1][k - 1] * A[k][j];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-15) << i << "," << j;
    }
  }
}

TEST(GaussJordan, SingularStopsAndKeepsTheMatrixAsItStands) {
  // All four elements tie: [1][1] is the pivot; row 2 becomes [-1, 0] and the
  // second stage finds nothing. With [1][2] as pivot the state would differ.
  GaussMatrix A{};
  A[1][1] = A[1][2] = A[2][1] = A[2][2] = 1;
  PivotRecord pivots;
  EXPECT_TRUE(gaussJordan(A, 2, pivots));
  EXPECT_EQ(pivots.stages, 1);
  EXPECT_EQ(A[1][1], 1.0);
  EXPECT_EQ(A[1][2], 1.0);
  EXPECT_EQ(A[2][1], -1.0);
  EXPECT_EQ(A[2][2], 0.0);
}

TEST(GaussJordan, ZeroRowIsSingularInTheLastStage) {
  const double M[5][5] = {{1, 2, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 1, 3, 0, 0}, {0, 0, 1, 4, 0}, {1, 0, 0, 1, 5}};
  GaussMatrix A{};
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j) A[i][j] = M[i - 1][j - 1];
  PivotRecord pivots;
  EXPECT_TRUE(gaussJordan(A, 5, pivots));
  EXPECT_EQ(pivots.stages, 4);

  GaussMatrix zero{};
  EXPECT_TRUE(gaussJordan(zero, 3, pivots));
  EXPECT_EQ(pivots.stages, 0);
}

TEST(GaussJordan, EightByEightCapacityAndBounds) {
  GaussMatrix A{};
  for (int i = 1; i <= 8; ++i) A[i][i] = i;
  A[8][1] = 1;
  ASSERT_FALSE(gaussJordan(A, 8));
  for (int i = 1; i <= 7; ++i) EXPECT_DOUBLE_EQ(A[i][i], 1.0 / i);
  EXPECT_DOUBLE_EQ(A[8][1], -1.0 / 8);
  EXPECT_DOUBLE_EQ(A[8][8], 1.0 / 8);

  GaussMatrix untouched{};
  untouched[1][1] = 2;
  EXPECT_TRUE(gaussJordan(untouched, 9));
  EXPECT_EQ(untouched[1][1], 2.0);
}

// ---- against an independent calculation: adjugate over Laplace determinants in long double

long double determinant(const std::vector<std::vector<long double>>& m) {
  const std::size_t n = m.size();
  if (n == 1) return m[0][0];
  long double det = 0;
  for (std::size_t col = 0; col < n; ++col) {
    std::vector<std::vector<long double>> minor;
    for (std::size_t r = 1; r < n; ++r) {
      std::vector<long double> row;
      for (std::size_t c = 0; c < n; ++c)
        if (c != col) row.push_back(m[r][c]);
      minor.push_back(row);
    }
    const long double term = m[0][col] * determinant(minor);
    det += (col % 2 == 0) ? term : -term;
  }
  return det;
}

std::vector<std::vector<long double>> adjugateInverse(const Rows& D) {
  const std::size_t n = D.size();
  std::vector<std::vector<long double>> m(n, std::vector<long double>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) m[i][j] = D[i][j];
  const long double det = determinant(m);
  std::vector<std::vector<long double>> inv(n, std::vector<long double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      std::vector<std::vector<long double>> minor;
      for (std::size_t r = 0; r < n; ++r) {
        if (r == i) continue;
        std::vector<long double> row;
        for (std::size_t c = 0; c < n; ++c)
          if (c != j) row.push_back(m[r][c]);
        minor.push_back(row);
      }
      const long double cofactor = ((i + j) % 2 == 0 ? 1 : -1) * determinant(minor);
      inv[j][i] = cofactor / det;
    }
  }
  return inv;
}

TEST(MatrixInversion, AgreesWithAnIndependentCalculationOnFixedRandomMatrices) {
  for (unsigned seed : {11u, 29u, 314u, 2718u}) {
    for (int n : {5, 6}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " n " + std::to_string(n));
      std::mt19937 gen(seed);
      Rows D(n, std::vector<double>(n));
      for (auto& row : D)
        for (double& x : row) x = static_cast<double>(gen()) / 4294967296.0 * 20 - 10;  // in [-10, 10)
      Inverted inv = invert(numericEntry(1, D), 1, n);
      ASSERT_FALSE(inv.info.singular);
      const auto expected = adjugateInverse(D);
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
          EXPECT_NEAR(inv.result.e[i][j], static_cast<double>(expected[j - 1][i - 1]), 1e-10)
              << "stored [" << i << "][" << j << "]";
      expectProductIsIdentity(D, inv.result, 1e-12);
    }
  }
}

}  // namespace
}  // namespace korvale
