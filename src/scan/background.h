// The background under a scan's peaks: a Chebyshev polynomial in 2theta,
// started from a SNIP estimate (the statistics-sensitive non-linear
// iterative peak clipping of Ryan et al., 1988).
#pragma once

#include <vector>

#include "scan/scan.h"

namespace korvale {

inline constexpr int kDefaultBackgroundOrder = 6;
inline constexpr int kMaxBackgroundOrder = 20;
// The widest FWHM in steps the windows of the background and the peak search
// follow: their work grows with the window, and a scan of more steps per
// FWHM is oversampled.
inline constexpr double kMaxWidthSteps = 200;

// sum_{k=0..N} b_k T_k(x), x = (2 * 2theta - (max + min)) / (max - min),
// min and max the scan's first and last 2theta: x runs from -1 to 1.
struct Background {
  double minTwoTheta = 0;
  double maxTwoTheta = 1;
  std::vector<double> coefficients;  // b_0 ... b_N
};

// x of a 2theta for the background's range.
double chebyshevX(const Background& background, double twoTheta);
// T_0(x) ... T_order(x) into terms (order + 1 values), for a fit's derivatives.
void chebyshevTerms(double x, int order, std::vector<double>& terms);
double backgroundAt(const Background& background, double twoTheta);
std::vector<double> backgroundCurve(const Background& background, const std::vector<double>& twoTheta);

// The FWHM in degrees 2theta of the scan's strongest peak, measured at half
// its height above a low level of the scan (its 20th percentile), at least
// two steps and at most a quarter of the range.
double estimateFwhm(const Scan& scan);

// SNIP on values at even steps: clipping on log(log(sqrt(y + 1) + 1) + 1)
// with the half-window growing from 1 to halfWindow points; near the ends
// the window is cut to the points there are. The result lies at or below
// the values.
std::vector<double> snipBackground(const std::vector<double>& values, int halfWindow);

// The background of order N (N + 1 coefficients, N from 0 to kMaxBackgroundOrder; others throw
// std::invalid_argument): SNIP on the scan smoothed over about half a FWHM,
// its window growing to about two FWHM (fwhm in degrees 2theta; 0 or less:
// estimateFwhm; at most kMaxWidthSteps steps), then the Chebyshev
// least-squares fit to that SNIP curve; then, since clipping follows the
// lower side of the noise, four fits to the scan's points that lie within
// 2.5 sigma of the background so far. The scan's sigma must be positive.
Background fitBackground(const Scan& scan, int order = kDefaultBackgroundOrder, double fwhm = 0);

}  // namespace korvale
