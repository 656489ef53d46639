// The matrix file reader on arbitrary bytes as SYSTEM\qmatrix.dat.
// Byte 0 picks the entry number (1..16), byte 1 the lattice constants, the
// rest is the file. The load goes through every dimension loader and the
// symbolic tokens the file holds; MATRIXINVERSION then loads the entry again
// and inverts it as a run would.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>

#include "fuzz_support.h"
#include "matrices/inversion.h"
#include "matrices/matrix_file.h"
#include "platform/runtime_error.h"

using namespace korvale;

namespace {

struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
};

bool allZero(const BasisMatrix& m) {
  for (const auto& row : m.e)
    for (double v : row)
      if (v != 0) return false;
  return true;
}

bool zeroOutside(const BasisMatrix& m, int n) {
  for (int i = 0; i <= 6; ++i)
    for (int j = 0; j <= 6; ++j)
      if ((i == 0 || j == 0 || i > n || j > n) && m.e[i][j] != 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static constexpr double kLattice[4] = {1.0, 5.4, 0.0, -2.5};
  const int number = 1 + data[0] % 16;
  const double a = kLattice[data[1] % 4];
  const double c = kLattice[(data[1] / 4) % 4];
  TextReader file(fuzz::bytesAsText(data + 2, size - 2), kMatrixFileName);

  try {
    SymbolFactors factors;
    MatrixLoad load = loadBasisMatrix(file, factors, number, a, c);
    if (load.status == MatrixStatus::ok) {
      fuzz::expect(load.matrix.n >= 3 && load.matrix.n <= 6 && load.matrix.n == load.dimension,
                   "a loaded matrix has its dimension 3..6");
      fuzz::expect(zeroOutside(load.matrix, load.matrix.n), "elements outside 1..n are 0");
    } else {
      fuzz::expect(load.matrix.n == 0 && allZero(load.matrix), "a failed load hands back the zero matrix");
    }

    // The run's second load: its dimension must come from the first one, and
    // only 5 or 6 reach the inversion in a run; try every n the file allows.
    const int n = load.status == MatrixStatus::ok ? load.dimension : 1 + data[0] % 6;
    NullBuffer nowhere;
    std::ostream out(&nowhere);
    BasisMatrix inverse;
    InversionResult inv = MATRIXINVERSION(file, factors, number, n, a, c, inverse, out);
    fuzz::expect(inv.loadStatus == load.status && inv.loadedDimension == load.dimension,
                 "the second load reads what the first one read");
    fuzz::expect(inverse.n == n, "the inverse has the requested dimension");
    fuzz::expect(zeroOutside(inverse, n), "the inverse leaves the other elements alone");
  } catch (const RuntimeError&) {
    // The readers report faults as statuses; a run-time error is still a
    // defined end of the program.
  }
  return 0;
}
