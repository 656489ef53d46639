// Times the peak search of a measured scan: the background (SNIP, the
// Chebyshev fit and its refinement) and the peaks, on a synthetic scan of
// 10,000 points with 40 pseudo-Voigt peaks, Poisson noise from a fixed
// seed, once as one line and once with the CuKa doublet (each peak then
// fitted as a pair of lines). The yardstick: under 50 ms. Exits 1 when a
// median is above it.
// Run: cmake --build <dir> --target bench (or <dir>/bench/scan_peaks_bench).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "scan/peak_search.h"
#include "scan/wavelengths.h"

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

// The median of runs of the search, in seconds; found: the peaks of the last.
double medianSeconds(const Scan& scan, const PeakSearchOptions& options, int runs, std::size_t& found) {
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    const PeakSearch search = findPeaks(scan, options);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    found = search.peaks.size();
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

int main() {
  constexpr int kPoints = 10000, kPeaks = 40, kRuns = 21;
  constexpr double kYardstick = 0.050;
  const Scan scan = syntheticScan(kPoints, kPeaks);
  bool met = true;
  for (const bool doublet : {false, true}) {
    PeakSearchOptions options;
    // The doublet's pair fits on a scan of one line: their cost is the same.
    if (doublet) options.radiation = *radiationNamed("CuKa");
    std::size_t found = 0;
    const double median = medianSeconds(scan, options, kRuns, found);
    met = met && median < kYardstick;
    std::printf(
        "peak search%s, %d points, %d peaks made (%zu found): median %.2f ms of %d runs; yardstick %.0f ms: %s\n",
        doublet ? " with the CuKa doublet" : "", kPoints, kPeaks, found, 1e3 * median, kRuns, 1e3 * kYardstick,
        median < kYardstick ? "met" : "MISSED");
  }
  return met ? 0 : 1;
}
