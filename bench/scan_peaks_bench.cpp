// Times the peak search of a measured scan: the background (SNIP, the
// Chebyshev fit and its refinement) and the peaks, on a synthetic scan of
// 10,000 points with 40 pseudo-Voigt peaks, Poisson noise from a fixed
// seed. The yardstick: under 50 ms. Exits 1 when the median is above it.
// Run: cmake --build <dir> --target bench (or <dir>/bench/scan_peaks_bench).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "scan/peak_search.h"

namespace {

using namespace korvale;
using Clock = std::chrono::steady_clock;

Scan syntheticScan(int points, int peaks) {
  Scan scan;
  std::mt19937_64 random(2027);
  std::uniform_real_distribution<double> where(6, 118), height(200, 10000);
  std::vector<double> at, top;
  for (int k = 0; k < peaks; ++k) {
    at.push_back(where(random));
    top.push_back(height(random));
  }
  const double from = 5, to = 120, fwhm = 0.08, eta = 0.5;
  for (int i = 0; i < points; ++i) {
    const double t = from + (to - from) * i / (points - 1);
    double y = 100 + 30 * std::exp(-(t - from) / 40);
    for (int k = 0; k < peaks; ++k) {
      const double r = 4 * (t - at[k]) * (t - at[k]) / (fwhm * fwhm);
      y += top[k] * (eta / (1 + r) + (1 - eta) * std::exp(-std::log(2.0) * r));
    }
    const double c = static_cast<double>(std::poisson_distribution<long>(y)(random));
    scan.twoTheta.push_back(t);
    scan.counts.push_back(c);
    scan.sigma.push_back(std::sqrt(std::max(c, 1.0)));
    scan.lines.push_back(i + 1);
  }
  return scan;
}

}  // namespace

int main() {
  constexpr int kPoints = 10000, kPeaks = 40, kRuns = 21;
  constexpr double kYardstick = 0.050;
  const Scan scan = syntheticScan(kPoints, kPeaks);
  std::vector<double> seconds;
  std::size_t found = 0;
  for (int run = 0; run < kRuns; ++run) {
    const Clock::time_point start = Clock::now();
    const PeakSearch search = findPeaks(scan);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    found = search.peaks.size();
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  std::printf("peak search, %d points, %d peaks made (%zu found; some overlap): median %.2f ms, fastest %.2f ms, "
              "slowest %.2f ms of %d runs; yardstick %.0f ms: %s\n",
              kPoints, kPeaks, found, 1e3 * median, 1e3 * seconds.front(), 1e3 * seconds.back(), kRuns,
              1e3 * kYardstick, median < kYardstick ? "met" : "MISSED");
  return median < kYardstick ? 0 : 1;
}
