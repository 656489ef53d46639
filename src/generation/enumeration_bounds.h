// The ellipsoid in index space that holds every reflection a run can accept,
// factorised so that each index loop, given the outer indices, gets the
// interval of values worth visiting.
#pragma once

#include <array>

#include "matrices/basis_matrix.h"
#include "params/run_parameters.h"

namespace korvale {

// Q(h) = 1/d^2 / dMax2 + qi^2 / qiMax^2 written as
//   Q(h) = sum over k of pivot[k] * (h_k + sum over i < k of coupling[i][k] * h_i)^2
// (k = 0 is h1), so the k-th term depends on h1..hk only and h1 can be the
// outermost loop. An accepted reflection has 1/d^2 <= dMax2 and qi <= qiMax,
// hence Q <= 2; limit is 2 with the safety margin added.
struct EnumerationBounds {
  bool usable = false;  // false: the form is not positive definite, enumerate every vector
  int n = 0;            // indices h1..hn are bounded, the others run their whole range
  std::array<double, 6> pivot{};
  std::array<std::array<double, 6>, 6> coupling{};  // coupling[i][k], i < k
  double limit = 0;
};

// The bounds for a run of dimension n with the stored inverse R and the run's
// limits. Not usable when the limits or the matrix do not give a positive
// definite, reasonably conditioned form: dimension not 5 or 6, wavelength,
// thetaMax or qiMax not above 0, a lattice constant that enters the run 0,
// any value not finite, a singular or nearly singular inverse.
EnumerationBounds enumerationBounds(const BasisMatrix& R, int n, const RunParameters& params);

// The integer interval [lo, hi] of index k (0-based) that the ellipsoid allows
// given the outer indices h[0..k-1] and the part of Q they use up, cut to
// [-m, m]; empty (lo > hi) when none. For k >= n the whole range.
// center is the value of h_k that adds nothing to Q.
struct IndexInterval {
  int lo = 0;
  int hi = -1;
  double center = 0;
};
IndexInterval allowedInterval(const EnumerationBounds& b, int k, const std::array<int, 6>& h, double used, int m);

// The part of Q that the value hk of index k adds (0 for k >= n).
inline double usedByIndex(const EnumerationBounds& b, int k, int hk, const IndexInterval& interval) {
  if (k >= b.n) return 0;
  const double offset = hk - interval.center;
  return b.pivot[k] * offset * offset;
}

}  // namespace korvale
