// The icosahedral literature's conventions in the program's hypercubic
// basis: a published six-dimensional lattice constant a6D as the run's a,
// and the Cahn-Shechtman-Gratias pair (N, M) of an index vector.
//
// The run's a is sqrt(2) times the hypercubic edge of the six-dimensional
// cell (the rows a_i* have |a_i*|^2 = 2 at a = 1); for F groups that cell is
// the doubled F cell. So a = sqrt(2) a6D for an a6D of the same (F: doubled)
// cell and a = 2 sqrt(2) a6D for the P subcell of an F phase; the
// quasilattice (rhombohedron) edge is a_R = a / 2.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "matrices/basis_matrix.h"
#include "platform/dos_files.h"

namespace korvale {

// The edge of the direct six-dimensional cell in units of the run's a, from
// the rows of the stored inverse R (rows = a_i* at a = 1): 1 / |a_i*| when the
// six rows are mutually orthogonal and of one length, nothing otherwise.
std::optional<double> hypercubicEdge(const BasisMatrix& R);

// The run's a for a published a6D (Angstrom) with the basis whose stored
// inverse is R: a6D / edge, twice that when a6D is the P subcell of an F
// phase. Nothing when the basis is not hypercubic.
std::optional<double> latticeAFromA6d(const BasisMatrix& R, double a6d, bool pSubcellOfF);

// The same for entry matrixNumber of a matrix file read into memory, and of
// the working directory's matrix file;
// nothing when it cannot be loaded or inverted, or is not hypercubic.
std::optional<double> latticeAFromA6d(TextReader& file, int matrixNumber, double a6d, bool pSubcellOfF);
std::optional<double> latticeAFromA6d(const DosFileSystem& fs, int matrixNumber, double a6d, bool pSubcellOfF);

// s_ij = sqrt(5) a_i*par . a_j*par for i != j, each +-1, and |a_i*par| = 1:
// the icosahedral basis in which (2 + tau) |g_par|^2 a^2 = N + M tau with
// integer N, M. Nothing for any other basis (a dimension other than six, a
// product not within 1e-6 of +-1).
struct CsgSigns {
  std::array<std::array<int, 6>, 6> s{};  // s[i][j], 0-based; the diagonal 0
};
std::optional<CsgSigns> csgSigns(const BasisMatrix& R);

// N = 2 sum h_i^2 and M = sum h_i^2 + sum over i != j of s_ij h_i h_j; for a
// face-centred lattice (the doubled cell) both divided by 4, as the pairs of
// F phases are published. Nothing when a face-centred pair is not divisible
// by 4 (indices the F lattice does not hold).
struct CsgIndex {
  int64_t n = 0, m = 0;
};
std::optional<CsgIndex> csgIndex(const CsgSigns& signs, const std::array<int16_t, 6>& h, bool faceCentred);

}  // namespace korvale
