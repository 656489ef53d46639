/*
 * Estimates the smooth level under a scan's peaks and evaluates it at given angles. fitBackground
 * takes a peak width, given or from estimateFwhm, sizes the smoothing and clipping windows from
 * it, and fits a Chebyshev series first to the clipped curve, then to the raw counts near the
 * current background. Fit and evaluation both map angles through chebyshevX, so the coefficients
 * hold only with the 2theta range stored beside them, which must be set before the first fit.
 */
#include "scan/background.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace korvale {

namespace {

double meanStep(const Scan& scan) {
  const std::size_t n = scan.size();
  return n < 2 ? 1.0 : (scan.twoTheta.back() - scan.twoTheta.front()) / static_cast<double>(n - 1);
}

// Averages over 2 * half + 1 points, fewer at the ends.
std::vector<double> boxcar(const std::vector<double>& y, int half) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(y.size());
  std::vector<double> out(y.size());
  double sum = 0;
  // The sum is carried from point to point, so the work does not grow with half. With 5 points and
  // half = 1, the first window is [0, 1] and its sum is divided by 2.
  std::ptrdiff_t lo = 0, hi = -1;  // the window [lo, hi] summed
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const std::ptrdiff_t wantLo = std::max<std::ptrdiff_t>(0, i - half);
    const std::ptrdiff_t wantHi = std::min<std::ptrdiff_t>(n - 1, i + half);
    while (hi < wantHi) sum += y[static_cast<std::size_t>(++hi)];
    while (lo < wantLo) sum -= y[static_cast<std::size_t>(lo++)];
    out[static_cast<std::size_t>(i)] = sum / static_cast<double>(hi - lo + 1);
  }
  return out;
}

}  // namespace

double chebyshevX(const Background& background, double twoTheta) {
  const double span = background.maxTwoTheta - background.minTwoTheta;
  // A scan of one point has no span; x = 0 avoids the division by zero. For a range of 10 to 90,
  // 70 gives (140 - 100) / 80 = 0.5. Angles outside the range are not clamped and give x beyond -1
  // to 1.
  if (!(span > 0)) return 0;
  return (2 * twoTheta - (background.maxTwoTheta + background.minTwoTheta)) / span;
}

void chebyshevTerms(double x, int order, std::vector<double>& terms) {
  terms.assign(static_cast<std::size_t>(order + 1), 0.0);
  terms[0] = 1;
  if (order >= 1) terms[1] = x;
  for (int k = 2; k <= order; ++k)
    terms[static_cast<std::size_t>(k)] =
        2 * x * terms[static_cast<std::size_t>(k - 1)] - terms[static_cast<std::size_t>(k - 2)];
}

double backgroundAt(const Background& background, double twoTheta) {
  // Clenshaw's recurrence.
  const double x = chebyshevX(background, twoTheta);
  double b1 = 0, b2 = 0;
  // Runs from the highest coefficient down to 1; b_0 is left for the end because it takes x * b1,
  // not 2 * x * b1. For coefficients 1, 2, 3 and x = 0.5, b1 goes 3, 5 and b2 ends at 3, giving 1
  // + 2.5 - 3 = 0.5.
  for (std::size_t k = background.coefficients.size(); k-- > 1;) {
    const double b0 = 2 * x * b1 - b2 + background.coefficients[k];
    b2 = b1;
    b1 = b0;
  }
  const double c0 = background.coefficients.empty() ? 0 : background.coefficients[0];
  return c0 + x * b1 - b2;
}

std::vector<double> backgroundCurve(const Background& background, const std::vector<double>& twoTheta) {
  std::vector<double> out(twoTheta.size());
  for (std::size_t i = 0; i < twoTheta.size(); ++i) out[i] = backgroundAt(background, twoTheta[i]);
  return out;
}

double estimateFwhm(const Scan& scan) {
  const std::size_t n = scan.size();
  const double step = meanStep(scan);
  if (n < 3) return 2 * step;
  const std::vector<double> y = boxcar(scan.counts, 1);
  // nth_element reorders its input, so it works on a copy; the walk from the top needs y in scan
  // order.
  std::vector<double> sorted = y;
  const std::size_t low = n / 5;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(low), sorted.end());
  const double base = sorted[low];
  const std::size_t top = static_cast<std::size_t>(std::max_element(y.begin(), y.end()) - y.begin());
  const double half = (y[top] + base) / 2;
  const double range = scan.twoTheta.back() - scan.twoTheta.front();
  // std::clamp needs its lower bound not above its upper one, and under 9 points a quarter of the
  // range is less than two steps, hence the inner max.
  auto clamp = [&](double w) { return std::clamp(w, 2 * step, std::max(2 * step, range / 4)); };
  if (!(y[top] > base)) return clamp(0);
  std::size_t l = top, r = top;
  while (l > 0 && y[l - 1] > half) --l;
  while (r + 1 < n && y[r + 1] > half) ++r;
  // The crossings of the half level, between the last point above it and the next.
  auto cross = [&](std::size_t inside, std::size_t outside) {
    // The inside point is above half and the outside one is not, so the divisor is positive.
    // Values 8 and 2 with half = 5 give t = 0.5, midway between the points.
    const double t = (y[inside] - half) / (y[inside] - y[outside]);
    return scan.twoTheta[inside] + t * (scan.twoTheta[outside] - scan.twoTheta[inside]);
  };
  // A peak still above half at the scan's end is measured only as far as that end.
  const double left = l > 0 ? cross(l, l - 1) : scan.twoTheta.front();
  const double right = r + 1 < n ? cross(r, r + 1) : scan.twoTheta.back();
  return clamp(right - left);
}

std::vector<double> snipBackground(const std::vector<double>& values, int halfWindow) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(values.size());
  std::vector<double> v(values.size()), next(values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    v[i] = std::log(std::log(std::sqrt(std::max(values[i], 0.0) + 1) + 1) + 1);
  // Each pass reads v and writes next, so a point never sees neighbours already clipped in the
  // same pass.
  for (std::ptrdiff_t p = 1; p <= halfWindow; ++p) {
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      // Near an end the window shrinks to what lies on both sides.
      const std::ptrdiff_t q = std::min({p, i, n - 1 - i});
      const std::size_t k = static_cast<std::size_t>(i);
      // A point drops to the mean of its two neighbours at distance q if it lies above it: 3, 9, 5
      // turns the 9 into 4. Straight slopes survive, and the first and last points (q = 0) never
      // change.
      next[k] =
          q == 0 ? v[k] : std::min(v[k], (v[static_cast<std::size_t>(i - q)] + v[static_cast<std::size_t>(i + q)]) / 2);
    }
    v.swap(next);
  }
  std::vector<double> out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double s = std::exp(std::exp(v[i]) - 1) - 1;
    // s * s - 1 undoes the transform. The min restores negative values, which entered the
    // logarithms as 0, and keeps rounding from lifting the result above the input.
    out[i] = std::min(values[i], s * s - 1);
  }
  return out;
}

Background fitBackground(const Scan& scan, int order, double fwhm) {
  if (order < 0 || order > kMaxBackgroundOrder) throw std::invalid_argument("background order outside 0-20");
  Background background;
  const std::size_t n = scan.size();
  background.coefficients.assign(static_cast<std::size_t>(order + 1), 0.0);
  // An empty scan gets zero coefficients on the default range, so it evaluates to 0 everywhere.
  if (n == 0) return background;
  background.minTwoTheta = scan.twoTheta.front();
  background.maxTwoTheta = scan.twoTheta.back();
  const double step = meanStep(scan);
  if (!(fwhm > 0)) fwhm = estimateFwhm(scan);
  fwhm = std::min(fwhm, kMaxWidthSteps * step);
  // With a FWHM of 0.12 and steps of 0.02, smooth is 3 (7 points averaged) and window is 12. The
  // cap above holds them to 100 and 400.
  const int smooth = std::max(1, static_cast<int>(std::lround(0.5 * fwhm / step)));
  const int window = std::max(1, static_cast<int>(std::lround(2 * fwhm / step)));
  const std::vector<double> snip = snipBackground(boxcar(scan.counts, smooth), window);
  // Normal equations: the Chebyshev terms are well conditioned on [-1, 1],
  // and a 10^7-point design matrix would not fit in memory.
  const int m = order + 1;
  std::vector<double> terms;
  // Replaces the coefficients only on success; on false the previous ones stand. At order 6 (m =
  // 7) it needs at least 14 points.
  auto fit = [&](const std::vector<double>& target, const std::vector<bool>* use) {
    Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(m, m);
    Eigen::VectorXd right = Eigen::VectorXd::Zero(m);
    std::size_t used = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (use != nullptr && !(*use)[i]) continue;
      ++used;
      chebyshevTerms(chebyshevX(background, scan.twoTheta[i]), order, terms);
      for (int a = 0; a < m; ++a) {
        right(a) += terms[static_cast<std::size_t>(a)] * target[i];
        for (int b = 0; b <= a; ++b)
          normal(a, b) += terms[static_cast<std::size_t>(a)] * terms[static_cast<std::size_t>(b)];
      }
    }
    // Too few points left to fix the terms: keep what there is.
    if (used < static_cast<std::size_t>(2 * m)) return false;
    // Only the lower triangle was summed; the solver takes the full matrix, so it is mirrored
    // first. The decomposition also copes with a rank-deficient matrix.
    normal = normal.selfadjointView<Eigen::Lower>();
    const Eigen::VectorXd b = normal.completeOrthogonalDecomposition().solve(right);
    for (int k = 0; k < m; ++k) background.coefficients[static_cast<std::size_t>(k)] = b(k);
    return true;
  };
  fit(snip, nullptr);
  // Clipping takes the lower side of the noise, so SNIP lies about a sigma
  // low where there is no peak. A few fits to the points within 2.5 sigma
  // of the background so far (no peak's top among them) take it back to the
  // middle of the noise.
  std::vector<bool> use(n);
  // The points are all chosen against the current curve before the fit changes it. With a
  // background of 100 and sigma 10, a count of 125 is used and 126 is not.
  for (int round = 0; round < 4; ++round) {
    for (std::size_t i = 0; i < n; ++i)
      use[i] = std::abs(scan.counts[i] - backgroundAt(background, scan.twoTheta[i])) <= 2.5 * scan.sigma[i];
    if (!fit(scan.counts, &use)) break;
  }
  return background;
}

}  // namespace korvale
