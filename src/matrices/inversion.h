// Inversion of the basis matrix by Gauss-Jordan elimination with full pivoting.
#pragma once

#include <array>
#include <ostream>

#include "matrices/basis_matrix.h"
#include "matrices/matrix_file.h"

namespace korvale {

// The elimination's own matrix: capacity 8 x 8, rows and columns 1-based.
using GaussMatrix = std::array<std::array<double, 9>, 9>;

// Replaces A[1..n][1..n] by its inverse. Returns true (singular) when a stage
// finds no nonzero pivot; A then keeps what it held at that moment. The pivot
// of a stage is the first element of largest magnitude in row-by-row order
// among rows and columns not yet used as pivot column. n outside 0..8 is
// refused as singular and A is left alone.
bool gaussJordan(GaussMatrix& A, int n);

// The pivot chosen in each stage, for callers that want to see the order.
struct PivotRecord {
  int stages = 0;                  // stages that found a pivot
  std::array<int, 9> row{};        // row[r], column[r] for r = 1..stages
  std::array<int, 9> column{};
};
bool gaussJordan(GaussMatrix& A, int n, PivotRecord& pivots);

inline constexpr const char* kDimensionMessage = "Error in MATRIXINVERSION: dimension incorrect !!";

struct InversionResult {
  bool singular = false;
  MatrixStatus loadStatus = MatrixStatus::ok;
  int loadedDimension = 0;
  bool dimensionMismatch = false;  // the message line was written
};

// Loads entry `number`, inverts its n x n part and stores the inverse
// transposed: result[i][j] = inverse[j][i] for i, j = 1..n; other elements
// keep what the caller had. A loaded dimension other than n writes the
// message line to out and the inversion goes on with n. n outside 1..6
// inverts nothing and reports singular.
InversionResult MATRIXINVERSION(const DosFileSystem& fs, SymbolFactors& factors, int number, int n, double a,
                                double c, BasisMatrix& result, std::ostream& out);
// The same with the matrix file already in memory.
InversionResult MATRIXINVERSION(TextReader& file, SymbolFactors& factors, int number, int n, double a, double c,
                                BasisMatrix& result, std::ostream& out);
// The same with the entry already loaded (a run reads it once).
InversionResult MATRIXINVERSION(const MatrixLoad& load, int n, BasisMatrix& result, std::ostream& out);

}  // namespace korvale
