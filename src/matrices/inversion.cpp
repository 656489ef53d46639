/*
 * Inverts a square matrix in its own storage and, on top of that, turns a loaded matrix entry into
 * its transposed inverse. The MATRIXINVERSION forms differ in where the entry comes from and meet
 * in invertLoaded, which works on a copy of the n x n part. For n in 1..6 result is filled even
 * when singular is set, so callers must test that flag first.
 */
#include "matrices/inversion.h"

#include <cmath>
#include <utility>

namespace korvale {

bool gaussJordan(GaussMatrix& A, int n) {
  PivotRecord pivots;
  return gaussJordan(A, n, pivots);
}

bool gaussJordan(GaussMatrix& A, int n, PivotRecord& pivots) {
  pivots = PivotRecord{};
  if (n < 0 || n > 8) return true;
  std::array<bool, 9> usedColumn{};
  std::array<int, 9>& pivotRow = pivots.row;
  std::array<int, 9>& pivotColumn = pivots.column;

  for (int r = 1; r <= n; ++r) {
    double largest = 0;
    int row = 0;
    int col = 0;
    for (int j = 1; j <= n; ++j) {
      if (usedColumn[j]) continue;
      for (int k = 1; k <= n; ++k) {
        if (usedColumn[k]) continue;
        // Strictly greater, so the first of equal magnitudes wins and a zero or NaN is not picked.
        if (std::fabs(A[j][k]) > largest) {
          largest = std::fabs(A[j][k]);
          row = j;
          col = k;
        }
      }
    }
    if (row == 0) return true;

    usedColumn[col] = true;
    pivotRow[r] = row;
    pivotColumn[r] = col;
    pivots.stages = r;
    if (row != col)
      for (int l = 1; l <= n; ++l) std::swap(A[row][l], A[col][l]);

    const double p = A[col][col];
    // The inverse grows in the eliminated column's place: this 1 becomes 1/p, and the 0 set in the
    // other rows becomes -f/p.
    A[col][col] = 1;
    for (int l = 1; l <= n; ++l) A[col][l] = A[col][l] / p;

    for (int i = 1; i <= n; ++i) {
      if (i == col) continue;
      const double f = A[i][col];
      A[i][col] = 0;
      for (int l = 1; l <= n; ++l) A[i][l] = A[i][l] - A[col][l] * f;
    }
  }

  // Undoes the row swaps as column swaps, last stage first because swaps do not commute. Rows (0
  // 2), (4 0) pivot on the 4, reduce to (0.25 0), (0 0.5), and swapping columns 2 and 1 gives (0
  // 0.25), (0.5 0).
  for (int r = n; r >= 1; --r) {
    if (pivotRow[r] == pivotColumn[r]) continue;
    for (int i = 1; i <= n; ++i) std::swap(A[i][pivotRow[r]], A[i][pivotColumn[r]]);
  }
  return false;
}

namespace {

InversionResult invertLoaded(const MatrixLoad& load, int n, BasisMatrix& result, std::ostream& out) {
  InversionResult inv;
  inv.loadStatus = load.status;
  inv.loadedDimension = load.dimension;
  // Only an entry that was actually read has a dimension to compare.
  const bool entryRead = load.status != MatrixStatus::fileMissing && load.status != MatrixStatus::entryNotFound;
  if (entryRead && load.dimension != n) {
    out << kDimensionMessage << '\n';
    inv.dimensionMismatch = true;
  }
  if (n < 1 || n > 6) {
    inv.singular = true;
    return inv;
  }
  GaussMatrix A{};
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) A[i][j] = load.matrix.e[i][j];
  // A failed load left the matrix all zero, so the first stage finds no pivot and this reports
  // singular.
  inv.singular = gaussJordan(A, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) result.e[i][j] = A[j][i];
  result.n = n;
  result.typedDecimals = load.matrix.typedDecimals;
  return inv;
}

}  // namespace

InversionResult MATRIXINVERSION(const DosFileSystem& fs, SymbolFactors& factors, int number, int n, double a,
                                double c, BasisMatrix& result, std::ostream& out) {
  return invertLoaded(loadBasisMatrix(fs, factors, number, a, c), n, result, out);
}

InversionResult MATRIXINVERSION(TextReader& file, SymbolFactors& factors, int number, int n, double a, double c,
                                BasisMatrix& result, std::ostream& out) {
  return invertLoaded(loadBasisMatrix(file, factors, number, a, c), n, result, out);
}

InversionResult MATRIXINVERSION(const MatrixLoad& load, int n, BasisMatrix& result, std::ostream& out) {
  return invertLoaded(load, n, result, out);
}

}  // namespace korvale
