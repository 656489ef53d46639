// The background and the peaks of synthetic scans, made here by a generator
// of their own: pseudo-Voigt peaks on a smooth background with Poisson noise
// from a fixed seed.
#include "scan/peak_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "powder/peaks.h"
#include "scan/background.h"
#include "scan/wavelengths.h"

namespace korvale::testing {
namespace {

struct TruePeak {
  double twoTheta;
  double height;  // counts at the maximum
};

struct Pattern {
  double from = 10, to = 90, step = 0.02;
  double fwhm = 0.1, eta = 0.5;
  std::vector<TruePeak> peaks;
  // A second line at this wavelength ratio and intensity, 0: none.
  double lambdaRatio = 0, secondIntensity = 0;
  bool noise = true;
  unsigned seed = 7;
};

// 100 counts, a slope and a bow: a background the Chebyshev terms must follow.
double trueBackground(double t) {
  const double u = (t - 50) / 40;
  return 100 + 15 * u + 20 * u * u;
}

double pseudoVoigt(double dx, double fwhm, double eta) {
  const double r = 4 * dx * dx / (fwhm * fwhm);
  return eta / (1 + r) + (1 - eta) * std::exp(-std::log(2.0) * r);
}

double secondLineOf(double twoTheta, double ratio) {
  return 360 / std::numbers::pi * std::asin(ratio * std::sin(twoTheta * std::numbers::pi / 360));
}

Scan makeScan(const Pattern& p) {
  Scan scan;
  std::mt19937_64 random(p.seed);
  const int n = static_cast<int>(std::lround((p.to - p.from) / p.step)) + 1;
  for (int i = 0; i < n; ++i) {
    const double t = p.from + p.step * i;
    double y = trueBackground(t);
    for (const TruePeak& peak : p.peaks) {
      y += peak.height * pseudoVoigt(t - peak.twoTheta, p.fwhm, p.eta);
      if (p.lambdaRatio > 0)
        y += p.secondIntensity * peak.height *
             pseudoVoigt(t - secondLineOf(peak.twoTheta, p.lambdaRatio), p.fwhm, p.eta);
    }
    double c = y;
    if (p.noise) c = static_cast<double>(std::poisson_distribution<long>(y)(random));
    scan.twoTheta.push_back(t);
    scan.counts.push_back(c);
    scan.sigma.push_back(std::sqrt(std::max(c, 1.0)));
    scan.lines.push_back(i + 1);
  }
  return scan;
}

const std::vector<TruePeak> kPeaks = {
    {21.3372, 10000}, {27.9061, 2500}, {33.5113, 6200}, {38.0421, 800}, {44.7293, 9100},
    {52.2187, 400},   {58.8809, 3300}, {65.6047, 1500}, {71.4402, 250}, {78.1231, 5200},
};

TEST(PeakSearch, PeaksAreFoundWithinAFractionOfAStep) {
  struct Case {
    const char* name;
    Pattern pattern;
    // In steps, for the peaks of 1000 counts and more; the noise of the
    // weaker tops moves them up to half a step.
    double positionTolerance;
  };
  Pattern exact;
  exact.peaks = kPeaks;
  exact.noise = false;
  Pattern noisy = exact;
  noisy.noise = true;
  Pattern lorentzian = noisy;
  lorentzian.eta = 0.9;
  lorentzian.seed = 11;
  Pattern gaussian = noisy;
  gaussian.eta = 0.1;
  gaussian.fwhm = 0.16;
  gaussian.seed = 3;
  const Case cases[] = {
      {"noise-free", exact, 0.05},
      {"Poisson noise", noisy, 0.2},
      {"nearly Lorentzian", lorentzian, 0.2},
      {"nearly Gaussian and wider", gaussian, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scan scan = makeScan(c.pattern);
    const PeakSearch search = findPeaks(scan);
    EXPECT_NEAR(search.fwhm, c.pattern.fwhm, 0.25 * c.pattern.fwhm);
    ASSERT_EQ(search.peaks.size(), c.pattern.peaks.size());
    for (std::size_t i = 0; i < search.peaks.size(); ++i) {
      const FoundPeak& found = search.peaks[i];
      const TruePeak& truth = c.pattern.peaks[i];
      SCOPED_TRACE(truth.twoTheta);
      const double tolerance = truth.height >= 1000 || !c.pattern.noise ? c.positionTolerance : 0.5;
      EXPECT_NEAR(found.twoTheta, truth.twoTheta, tolerance * c.pattern.step);
      // Three sigmas of the top's Poisson noise, and the shape's top.
      EXPECT_NEAR(found.height, truth.height, 0.03 * truth.height + 3 * std::sqrt(truth.height + 100));
      EXPECT_NEAR(found.fwhm, c.pattern.fwhm, 0.25 * c.pattern.fwhm);
      EXPECT_GT(found.significance, 3);
    }
  }
}

TEST(PeakSearch, TheBackgroundFollowsTheTrueOneUnderThePeaks) {
  // Gaussian peaks: no Lorentzian tails that reach far beyond the clipping
  // window and belong to the background there.
  Pattern p;
  p.peaks = kPeaks;
  p.eta = 0;
  const Scan scan = makeScan(p);
  const Background background = fitBackground(scan, kDefaultBackgroundOrder, 0);
  ASSERT_EQ(background.coefficients.size(), 7u);
  EXPECT_DOUBLE_EQ(background.minTwoTheta, 10);
  EXPECT_DOUBLE_EQ(background.maxTwoTheta, 90);
  // Within a few counts everywhere, under the strongest peaks too.
  for (double t = 10; t <= 90; t += 0.5) EXPECT_NEAR(backgroundAt(background, t), trueBackground(t), 6) << t;
  for (const TruePeak& peak : kPeaks)
    EXPECT_NEAR(backgroundAt(background, peak.twoTheta), trueBackground(peak.twoTheta), 6) << peak.twoTheta;
  // A lower order cannot follow the bow: the order is the one asked for.
  const Background flat = fitBackground(scan, 0, 0);
  ASSERT_EQ(flat.coefficients.size(), 1u);
  EXPECT_GT(std::abs(backgroundAt(flat, 90) - trueBackground(90)), 15);
}

TEST(PeakSearch, TheChebyshevSumIsThePolynomialOfItsTerms) {
  Background b;
  b.minTwoTheta = 20;
  b.maxTwoTheta = 60;
  b.coefficients = {3, -2, 0.5, 0.25};
  for (double t : {20.0, 27.5, 40.0, 51.0, 60.0}) {
    const double x = (2 * t - 80) / 40;
    // T0 = 1, T1 = x, T2 = 2x^2 - 1, T3 = 4x^3 - 3x.
    const double expected = 3 - 2 * x + 0.5 * (2 * x * x - 1) + 0.25 * (4 * x * x * x - 3 * x);
    EXPECT_NEAR(chebyshevX(b, t), x, 1e-15);
    EXPECT_NEAR(backgroundAt(b, t), expected, 1e-12) << t;
  }
}

TEST(PeakSearch, SnipClipsPeaksAndKeepsALine) {
  std::vector<double> line(200), peaked(200);
  for (int i = 0; i < 200; ++i) {
    line[static_cast<std::size_t>(i)] = 50 + 0.5 * i;
    peaked[static_cast<std::size_t>(i)] = line[static_cast<std::size_t>(i)] + 5000 * pseudoVoigt(i - 100, 5, 0);
  }
  const std::vector<double> clipped = snipBackground(peaked, 10);
  for (int i = 0; i < 200; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    EXPECT_LE(clipped[k], peaked[k]);
    // A straight line is nearly its own background (the clipping works on
    // a concave function of it, which bends it by less than a count), and
    // the Gaussian peak of 5000 counts is clipped down to a few counts
    // above it.
    EXPECT_NEAR(clipped[k], line[k], std::abs(i - 100) > 15 ? 1 : 5) << i;
  }
}

TEST(PeakSearch, PureBackgroundHasNoPeaks) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    Pattern p;
    p.seed = seed;
    const Scan scan = makeScan(p);
    PeakSearchOptions options;
    options.fwhm = 0.1;
    EXPECT_EQ(findPeaks(scan, options).peaks.size(), 0u);
    // The width estimated from noise alone finds none either.
    EXPECT_EQ(findPeaks(scan).peaks.size(), 0u);
  }
}

TEST(PeakSearch, ADipBesideASmallTopMakesNoPeakBelowTheBackground) {
  // Unit weights: every wiggle is many sigmas. A dip to 50 lowers the
  // surroundings of the flat top beside it; above them, yet not above the
  // background, it is no peak.
  Scan scan;
  for (int i = 0; i < 40; ++i) {
    const double t = 20 + 0.05 * i;
    double y = 100 + 2000 * std::exp(-std::pow((t - 21) / 0.08, 2));
    if (i == 37) y = 50;
    scan.twoTheta.push_back(t);
    scan.counts.push_back(std::round(y));
    scan.sigma.push_back(1);
  }
  const PeakSearch search = findPeaks(scan);
  ASSERT_FALSE(search.peaks.empty());
  for (const FoundPeak& peak : search.peaks) EXPECT_GT(peak.height, 3) << peak.twoTheta;
}

TEST(PeakSearch, AnOversampledScanUnderABroadHumpIsSearchedWithBoundedWindows) {
  // 300,001 points; the strongest feature a hump of 10 degrees (50,000
  // steps), a sharp peak of 0.06 degrees (300 steps) on its flank. The
  // windows follow at most kMaxWidthSteps steps, so the search ends soon and
  // the hump stays background.
  Scan scan;
  const int n = 300001;
  for (int i = 0; i < n; ++i) {
    const double t = 10 + 2e-4 * i;
    const double y = 100 + 5000 * std::exp(-std::pow((t - 45) / 6, 2)) + 3000 * pseudoVoigt(t - 30.0123, 0.06, 0.5);
    scan.twoTheta.push_back(t);
    scan.counts.push_back(std::round(y));
    scan.sigma.push_back(std::sqrt(std::round(y)));
  }
  const PeakSearch search = findPeaks(scan);
  EXPECT_GT(search.fwhm, 5);  // the hump's, as measured
  ASSERT_EQ(search.peaks.size(), 1u);
  EXPECT_NEAR(search.peaks[0].twoTheta, 30.0123, 2e-4);
  EXPECT_NEAR(search.peaks[0].fwhm, 0.06, 0.01);
}

TEST(PeakSearch, AKAlpha2ShoulderIsNotAPeakWhenTheDoubletIsGiven) {
  const std::vector<WavelengthLine> cuka = *radiationNamed("CuKa");
  Pattern p;
  p.from = 15;
  p.to = 100;
  // Below 40 degrees the two lines are closer than their width; from 40 on
  // K-alpha2 stands apart from K-alpha1.
  p.peaks = {{21.3372, 10000}, {27.9061, 2500}, {33.5113, 6200}, {44.7293, 9100},
             {58.8809, 3300},  {65.6047, 1500}, {78.1231, 5200}, {92.7, 4000}};
  p.lambdaRatio = cuka[1].wavelength / cuka[0].wavelength;
  p.secondIntensity = cuka[1].relativeIntensity;
  const Scan scan = makeScan(p);
  // Peaks found within half a FWHM of a K-alpha2 line that stands apart.
  auto shoulders = [&](const PeakSearch& search) {
    int count = 0;
    for (const TruePeak& peak : p.peaks)
      if (peak.twoTheta > 40)
        for (const FoundPeak& found : search.peaks)
          if (std::abs(found.twoTheta - secondLineOf(peak.twoTheta, p.lambdaRatio)) < 0.5 * p.fwhm) ++count;
    return count;
  };
  // Without the doublet the shoulders that stand apart are peaks of their own.
  const PeakSearch single = findPeaks(scan);
  EXPECT_GE(shoulders(single), 4);
  EXPECT_EQ(single.peaks.size(), p.peaks.size() + static_cast<std::size_t>(shoulders(single)));
  PeakSearchOptions options;
  options.radiation = cuka;
  const PeakSearch doublet = findPeaks(scan, options);
  EXPECT_EQ(shoulders(doublet), 0);
  ASSERT_EQ(doublet.peaks.size(), p.peaks.size());
  // Each peak is K-alpha1's: its position, height and width, where the
  // lines merge too (a single line's top there lies up to 0.8 steps off).
  for (std::size_t i = 0; i < p.peaks.size(); ++i) {
    SCOPED_TRACE(p.peaks[i].twoTheta);
    EXPECT_NEAR(doublet.peaks[i].twoTheta, p.peaks[i].twoTheta, 0.2 * p.step);
    EXPECT_NEAR(doublet.peaks[i].height, p.peaks[i].height,
                0.03 * p.peaks[i].height + 3 * std::sqrt(p.peaks[i].height));
    EXPECT_NEAR(doublet.peaks[i].fwhm, p.fwhm, 0.1 * p.fwhm);
  }
}

TEST(PeakSearch, ThePeakListIsAFileThatMatchReads) {
  const std::vector<FoundPeak> peaks = {{21.33721, 9876.54, 0.10234, 80}, {44.7, 512.06, 0.0999, 20}};
  EXPECT_EQ(peakListText(peaks, {"peaks of scan.xy", "two\nlines"}),
            "# peaks of scan.xy\n# two lines\n# 2theta height FWHM\n21.3372 9876.5 0.1023\n44.7000 512.1 0.0999\n");
  EXPECT_EQ(peakListText({}), "# 2theta height FWHM\n");
  // What --match reads of it: the positions and heights.
  PeakList read;
  const auto problem = parsePeaks(peakListText(peaks, {"x"}), "scan.peaks.txt", read);
  ASSERT_FALSE(problem) << problem->message;
  EXPECT_EQ(read.twoTheta, (std::vector<double>{21.3372, 44.7}));
  EXPECT_EQ(read.heights, (std::vector<double>{9876.5, 512.1}));
}

}  // namespace
}  // namespace korvale::testing
