// How a run's reflections are taken as equivalent: the operations of the
// space group's Laue class that the lattice holds, chosen once per run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "generation/lattice_symmetry.h"
#include "generation/laue_class.h"
#include "matrices/basis_matrix.h"

namespace korvale {

// How reflections are taken as equivalent: the orbits under the operations of
// the Laue class, or, when the lattice lacks that symmetry, equal d and qi.
struct Equivalence {
  LaueClass laue;
  bool bySymmetry = false;
  std::vector<SymmetryOperation> operations;  // the Laue class in index space
  std::size_t latticeOperations = 0;          // of the class's operations, those the lattice has
  std::size_t neededOperations = 0;           // by the Laue class: 120, 4N or 2N (0 for none)
};

// When the lattice lacks the Laue class's symmetry, what that means for the
// run, e.g. "the basis has 8 of the 120 operations of m-3-5: extinctions on
// the representative axes only, classes by d and qi"; empty otherwise.
std::string missingSymmetryText(const Equivalence& equivalence);

// Picks the operations of the Laue class from the point group of the lattice
// of the run's inverse R:
// m-3-5 needs all 120; N/mmm needs 4N operations with the inversion and a
// rotation by 360/N degrees about the axis; N/m takes those whose in-plane
// parallel action is a rotation and needs 2N of them. Otherwise, and for a
// class that does not fit the dimension, bySymmetry stays false.
Equivalence chooseEquivalence(const LaueClass& laue, const LatticePointGroup& latticeGroup, const BasisMatrix& R,
                              int n);

}  // namespace korvale
