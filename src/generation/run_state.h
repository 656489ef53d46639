// What one generation run loads and derives, kept from one run to the next.
#pragma once

#include "matrices/basis_matrix.h"
#include "matrices/symbols.h"
#include "spacegroups/run_preparation.h"

namespace korvale {

struct RunState {
  BasisMatrix basis;            // the run's basis matrix D, loaded with a = c = 1
  BasisMatrix inverse;          // R: the transposed inverse of D; row j is a_j*
  int n = 0;                    // dimension of the run (5 or 6)
  RunValues values;             // axial order, loop limits, base name, mirror steps
  SymbolFactors symbolFactors;  // the factors of "/a" and "c" of symbolic loads
};

}  // namespace korvale
