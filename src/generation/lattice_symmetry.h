// The point group of a run's lattice, as integer matrices acting on index
// vectors. Whether a reflection lies on a mirror line, on a screw axis or in
// a glide plane, and which reflections are equivalent, are properties of
// integers once these matrices are known; no angle tolerance is needed.
//
// An operation W maps the index vector h to hW (h a row vector). It is a
// symmetry of the lattice exactly when it preserves both metrics of the
// reciprocal basis, the Gram matrix Gp = P P^T of the parallel components and
// Gq = Q Q^T of the internal components of the rows of R:
//   W Gp W^T = Gp  and  W Gq W^T = Gq.
// Parallel components: g1, g2, g5 for n = 5, g1, g2, g3 for n = 6; internal:
// g3, g4 for n = 5, g4, g5, g6 for n = 6.
//
// The shipped bases give 40 operations (decagonal), 32 (octagonal), 48
// (dodecagonal) and 120 (icosahedral); a basis without symmetry gives the
// identity and its negative.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "generation/reflection.h"
#include "matrices/basis_matrix.h"

namespace korvale {

// h -> hW: (hW)_c = sum over r of h_r * w[r][c]. Entries are 0-based
// [row][column]; only the top-left n x n block is used, the rest is 0.
// Row r is the image of the r-th unit index vector.
struct SymmetryOperation {
  std::array<std::array<int, 6>, 6> w{};
};

// Every operation of the lattice's point group, the identity first. The set
// is closed under products and inverses; it always contains the negative of
// the identity (h -> -h preserves every metric).
struct LatticePointGroup {
  int n = 0;
  std::vector<SymmetryOperation> operations;
};

// Finds the point group of the lattice whose reciprocal basis vectors are the
// rows of R (the run's stored inverse, 1-based), for dimension n (5 or 6; any
// other n gives the identity and its negative). Row i of W is searched among
// the index vectors with entries -2..2 whose parallel and internal lengths
// equal those of row i of R, pruned against the rows already chosen with the
// off-diagonal Gram entries. Two Gram entries of rows i and j are taken as
// equal up to the error that rounding the basis as typed can cause:
// 10 x 10^-p x cond(D0) x |a_i*| |a_j*|, p = R.typedDecimals (at least 3;
// an exact basis is compared to 1e-12 in place of 10^-p), D0 the direct
// basis with unit rows. So a basis typed with three or more decimals keeps
// its symmetry, a long axis does not loosen the in-plane comparisons, and the
// same lattice gives the same operations whatever the lengths of its axes.
// Takes milliseconds. When the matrices found do not form a group or the
// search runs past its budget, the result is the identity and its negative.
LatticePointGroup findLatticePointGroup(const BasisMatrix& R, int n);

// hW for the indices h1..hn; indices above n are 0. The result is computed in
// int and stored as 16-bit indices: callers keep |hk| small enough that the
// images fit (every |hk| <= 2730 always does, since |w| <= 2).
// Inline: the merge of a large list applies an operation to each of its rows.
inline IndexVector applyOperation(const SymmetryOperation& op, const IndexVector& h, int n) {
  IndexVector out;
  for (int c = 0; c < n; ++c) {
    int sum = 0;
    for (int r = 0; r < n; ++r) sum += h.h[r] * op.w[r][c];
    out.h[c] = static_cast<int16_t>(sum);
  }
  return out;
}

// The action A of an operation on the parallel components of reciprocal
// vectors: g(hW) = g(h) A, with g = (g1, g2, g5) for n = 5 (the periodic axis
// last) and (g1, g2, g3) for n = 6. From hW R = h R M, M = R^-1 W R acts on
// whole reciprocal vectors; A is its parallel block, which is the whole
// action on parallel space since an operation of the lattice keeps parallel
// and internal space apart. For a basis typed with five decimals, where that
// holds only nearly, A's trace stays within about 1e-10 of the exact
// rotation's (M is similar to W); a least-squares fit of A to W P = P (P the
// parallel columns of R) would be off by about 1e-6. Empty for another n or
// a singular R.
using ParallelAction = std::array<std::array<double, 3>, 3>;
std::optional<ParallelAction> parallelAction(const SymmetryOperation& op, const BasisMatrix& R, int n);

// The orders of the lattice's rotations, distinct and ascending, 1 (the
// identity) always among them: for n = 5 the rotations about the periodic
// axis (the parallel action keeps g5 and turns the plane), for n = 6 the
// rotations of parallel space (det +1). A rotation's order is the least k for
// which k times its angle is a whole number of turns: 10 for a turn by 36 or
// by 108 degrees, 5 for one by 72 or 144. So the decagonal basis gives
// 1 2 5 10, the octagonal 1 2 4 8, the dodecagonal 1 2 3 4 6 12 and the
// icosahedral 1 2 3 5. Empty for another n or a singular R.
std::vector<int> rotationOrders(const LatticePointGroup& group, const BasisMatrix& R, int n);

// The distinct images hW of h over the whole group (h itself included), in
// the order of the first operation that reaches each.
std::vector<IndexVector> orbitOf(const LatticePointGroup& group, const IndexVector& h);

}  // namespace korvale
