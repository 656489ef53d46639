// A basis matrix ("direct lattice") or the stored inverse of one.
//
// Indexing, once for the whole program: every matrix and table of the
// matrices (BasisMatrix, WorkMatrix, TokenTable, GaussMatrix) is numbered
// from 1, as the matrix file numbers rows and columns, and element 0 is
// unused; index vectors (IndexVector, maximum orders) are numbered from 0,
// h1 being element 0.
#pragma once

#include <array>

namespace korvale {

// The typed precision of an entry given by symbols or whole numbers only.
inline constexpr int kExactEntries = 99;

// 6 x 6 reals, rows and columns numbered 1 to 6, with its dimension n.
// After a load every element outside rows and columns 1..n is 0.
struct BasisMatrix {
  std::array<std::array<double, 7>, 7> e{};  // e[i][j], i, j = 1..6; index 0 unused
  int n = 0;
  // How precisely the entry was typed: the fewest decimals among the numbers
  // of a numeric entry's rows (whole numbers are exact), kExactEntries for a
  // symbolic entry. The inverse carries its matrix's value. The lattice's
  // symmetry is found up to this precision.
  int typedDecimals = kExactEntries;

  double& at(int i, int j) { return e[i][j]; }
  double at(int i, int j) const { return e[i][j]; }
};

}  // namespace korvale
