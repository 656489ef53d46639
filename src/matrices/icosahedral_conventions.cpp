/*
 * Tests the rows of a stored inverse by their dot products and converts between published and
 * program conventions only when they pass. The file overloads invert the numbered entry at a = c =
 * 1 and hand the result to the matrix overload, which rests on hypercubicEdge. The pair (N, M)
 * takes two steps: csgSigns derives the sign table once from the basis, then csgIndex applies it
 * to an index vector in integers.
 */
#include "matrices/icosahedral_conventions.h"

#include <cmath>
#include <sstream>

#include "matrices/inversion.h"
#include "matrices/matrix_file.h"
#include "matrices/symbols.h"

namespace korvale {

namespace {

// Symbolic entries are exact to double rounding; a numeric basis typed with
// few decimals is not hypercubic or icosahedral to this precision anyway.
constexpr double kTolerance = 1e-6;

// Columns 1..6 give the full six-dimensional product, columns 1..3 the parallel part alone.
double dot(const BasisMatrix& R, int i, int j, int from, int to) {
  double sum = 0;
  for (int k = from; k <= to; ++k) sum += R.at(i, k) * R.at(j, k);
  return sum;
}

}  // namespace

std::optional<double> hypercubicEdge(const BasisMatrix& R) {
  if (R.n != 6) return std::nullopt;
  const double square = dot(R, 1, 1, 1, 6);
  // Written as a negation so that a NaN is refused along with zero.
  if (!(square > 0)) return std::nullopt;
  for (int i = 1; i <= 6; ++i)
    for (int j = i; j <= 6; ++j) {
      const double expected = i == j ? square : 0;
      // The tolerance scales with the squared length, so the test does not depend on the size of
      // the rows.
      if (std::abs(dot(R, i, j, 1, 6) - expected) > kTolerance * square) return std::nullopt;
    }
  return 1 / std::sqrt(square);
}

std::optional<double> latticeAFromA6d(const BasisMatrix& R, double a6d, bool pSubcellOfF) {
  const std::optional<double> edge = hypercubicEdge(R);
  if (!edge) return std::nullopt;
  return a6d / *edge * (pSubcellOfF ? 2 : 1);
}

std::optional<double> latticeAFromA6d(TextReader& file, int matrixNumber, double a6d, bool pSubcellOfF) {
  // A wrong dimension must be caught here, because MATRIXINVERSION reports a mismatch but still
  // goes on with the n it was given.
  const std::optional<MatrixHeader> header = readMatrixHeader(file, matrixNumber);
  if (!header || header->n != 6) return std::nullopt;
  SymbolFactors factors;
  BasisMatrix R;
  R.n = 6;
  std::ostringstream quiet;
  const InversionResult inversion = MATRIXINVERSION(file, factors, matrixNumber, 6, 1, 1, R, quiet);
  if (inversion.singular || inversion.loadStatus != MatrixStatus::ok || inversion.dimensionMismatch)
    return std::nullopt;
  return latticeAFromA6d(R, a6d, pSubcellOfF);
}

std::optional<double> latticeAFromA6d(const DosFileSystem& fs, int matrixNumber, double a6d, bool pSubcellOfF) {
  const std::optional<int> n = configuredDimension(fs, matrixNumber);
  // An empty optional also differs from 6, so a failed load ends here too.
  if (n != 6) return std::nullopt;
  SymbolFactors factors;
  BasisMatrix R;
  R.n = 6;
  std::ostringstream quiet;
  const InversionResult inversion = MATRIXINVERSION(fs, factors, matrixNumber, 6, 1, 1, R, quiet);
  if (inversion.singular || inversion.loadStatus != MatrixStatus::ok || inversion.dimensionMismatch)
    return std::nullopt;
  return latticeAFromA6d(R, a6d, pSubcellOfF);
}

std::optional<CsgSigns> csgSigns(const BasisMatrix& R) {
  if (R.n != 6) return std::nullopt;
  CsgSigns signs;
  for (int i = 1; i <= 6; ++i) {
    if (std::abs(dot(R, i, i, 1, 3) - 1) > kTolerance) return std::nullopt;
    for (int j = 1; j <= 6; ++j) {
      if (i == j) continue;
      const double s = std::sqrt(5.0) * dot(R, i, j, 1, 3);
      const double rounded = std::round(s);
      if (std::abs(rounded) != 1 || std::abs(s - rounded) > kTolerance) return std::nullopt;
      signs.s[i - 1][j - 1] = static_cast<int>(rounded);
    }
  }
  return signs;
}

std::optional<CsgIndex> csgIndex(const CsgSigns& signs, const std::array<int16_t, 6>& h, bool faceCentred) {
  int64_t squares = 0, cross = 0;
  for (int i = 0; i < 6; ++i) {
    // Widened before multiplying; six squares of 16-bit indices can pass the range of int.
    squares += int64_t{h[i]} * h[i];
    for (int j = 0; j < 6; ++j)
      if (i != j) cross += signs.s[i][j] * int64_t{h[i]} * h[j];
  }
  // With h = (1,1,0,0,0,0) and s_12 = s_21 = 1, squares = 2 and cross = 2, giving (4, 4), or (1,
  // 1) when face-centred.
  CsgIndex index{2 * squares, squares + cross};
  if (faceCentred) {
    if (index.n % 4 != 0 || index.m % 4 != 0) return std::nullopt;
    index.n /= 4;
    index.m /= 4;
  }
  return index;
}

}  // namespace korvale
