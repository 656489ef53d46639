// Indexing an observed powder pattern against the merged reflection list and
// refining the lattice constants and the zero shift.
#pragma once

#include <string>
#include <vector>

#include "powder/merge.h"
#include "powder/peaks.h"

namespace korvale {

struct PeakMatch {
  double observed = 0;
  bool indexed = false;
  std::size_t classIndex = 0;  // into MergedList::classes
  double calculated = 0;       // 2theta at the refined constants, zero shift included
  int otherCandidates = 0;
};

struct MatchResult {
  bool ok = false;
  std::string problem;  // when not ok: too few matched peaks, or a singular refinement
  bool axial = false;   // a and c refined (n = 5); a alone otherwise
  double a = 0, c = 0, zero = 0;
  double suA = 0, suC = 0, suZero = 0;
  double meanAbsResidual = 0;
  int rounds = 0;       // refinements done
  bool stable = false;  // the last assignment repeated the one before
  int indexedCount = 0;
  std::vector<PeakMatch> peaks;
};

// Assigns each peak the best class within tolerance (degrees 2theta) of it:
// smallest qi, then nearest, then first in the table; refines a (and c for
// n = 5) and the zero shift by least squares with unit weights, starting from
// a, c and zero 0; repeats with the refined values until the assignment stays
// the same, at most 20 refinements.
MatchResult matchPeaks(const MergedList& merged, const PeakList& peaks, double a, double c, double wavelength,
                       double tolerance);

// "a VALUE SU", ["c VALUE SU",] "zero VALUE SU", "mean_abs_residual VALUE",
// then one line per peak; CR LF.
std::string matchReport(const MergedList& merged, const MatchResult& result);

}  // namespace korvale
