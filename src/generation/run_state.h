// What one generation run loads and derives, kept from one run to the next.
#pragma once

#include <cstdint>

#include "generation/equivalence.h"
#include "generation/lattice_symmetry.h"
#include "matrices/basis_matrix.h"
#include "matrices/symbols.h"
#include "spacegroups/run_preparation.h"

namespace korvale {

// The enumeration's own counters: how far through the box of index vectors
// it is. They start at 0 with each enumeration.
struct EnumerationProgress {
  double loopTotal = 0;   // the plan's loop total
  int64_t loopsDone = 0;  // vectors of the box passed, looked at or skipped (wide: big runs pass 2^31)

  // 100 * loopsDone / loopTotal, without overflow over the counter's range.
  double percentDone() const;
};

struct RunState {
  BasisMatrix basis;             // the run's basis matrix D, loaded with a = c = 1
  BasisMatrix inverse;           // R: the transposed inverse of D; row j is a_j*
  int n = 0;                     // dimension of the run (5 or 6)
  RunPlan plan;                  // axial order, loop limits, base name, mirror steps
  // Derived once per run by prepareGeneration and carried to every later
  // step (extinctions, merging, matching, ranking) so none derives it again:
  LatticePointGroup pointGroup;  // of the lattice of inverse
  Equivalence equivalence;       // of the space group's Laue class on that lattice
  EnumerationProgress progress;  // the last enumeration's counters
  SymbolFactors symbolFactors;   // the factors of "/a" and "c" of symbolic loads
};

}  // namespace korvale
