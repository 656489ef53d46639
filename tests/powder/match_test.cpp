// Choosing a peak's reflection and refining from hand-made classes.
#include "powder/match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "text/format.h"

namespace korvale::testing {
namespace {

// A six-dimensional class of spacing d at a = 1.
PowderClass at(double d, double qi, std::size_t first) {
  PowderClass pc;
  pc.parts.plane = 1 / (d * d);
  pc.parts.qi = qi;
  pc.first = first;
  pc.multiplicity = 1;
  return pc;
}

double position(double d) { return 2 * braggTheta(d, 1.0); }

TEST(Match, SmallestQiFirstThenNearestThenFirstInTheTable) {
  MergedList merged;
  merged.n = 6;
  // Three exact peaks fix a and the zero shift; the first peak is contested.
  merged.classes = {at(2.0, 0.5, 0), at(1.998, 0.2, 1), at(1.5, 1, 2),   at(1.2, 1, 3),
                    at(1.0, 1, 4),   at(1.201, 1, 5),   at(1.0005, 1, 6)};
  PeakList peaks{{position(2.0), position(1.5), position(1.2) + 0.004, position(1.0)}};
  MatchResult r = matchPeaks(merged, peaks, 1.0, 1.0, 1.0, 0.1);
  ASSERT_TRUE(r.ok) << r.problem;
  ASSERT_EQ(r.peaks.size(), 4u);
  EXPECT_EQ(r.peaks[0].classIndex, 1u) << "the smaller qi wins over the nearer class";
  EXPECT_EQ(r.peaks[0].otherCandidates, 1);
  EXPECT_EQ(r.peaks[1].classIndex, 2u);
  EXPECT_EQ(r.peaks[1].otherCandidates, 0);
  EXPECT_EQ(r.peaks[2].classIndex, 3u) << "equal qi: the nearer class";
  EXPECT_EQ(r.peaks[3].classIndex, 4u);
  EXPECT_TRUE(r.stable);

  // Two classes at one position with one qi: the first in the table.
  merged.classes = {at(2.0, 0.5, 3), at(2.0, 0.5, 1), at(1.5, 1, 0), at(1.2, 1, 2)};
  peaks.twoTheta = {position(2.0), position(1.5), position(1.2)};
  r = matchPeaks(merged, peaks, 1.0, 1.0, 1.0, 0.1);
  ASSERT_TRUE(r.ok) << r.problem;
  // ... are one line: the peak names both, first the earlier in the table, and adds their multiplicities.
  EXPECT_EQ(r.peaks[0].classIndex, 1u);
  EXPECT_EQ(r.peaks[0].classes, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(r.peaks[0].multiplicity, 2);
  EXPECT_EQ(r.peaks[0].otherCandidates, 0);
}

TEST(Match, RefinesAFromExactPeaks) {
  MergedList merged;
  merged.n = 6;
  for (double d : {3.0, 2.2, 1.7, 1.3, 1.1}) merged.classes.push_back(at(d, 0.3, merged.classes.size()));
  // The pattern of a = 1.002 and zero -0.05, indexed from a = 1.
  PeakList peaks;
  for (double d : {3.0, 2.2, 1.7, 1.3, 1.1}) peaks.twoTheta.push_back(position(d * 1.002) - 0.05);
  peaks.twoTheta.push_back(150);  // nothing there
  MatchResult r = matchPeaks(merged, peaks, 1.0, 1.0, 1.0, 0.5);
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_NEAR(r.a, 1.002, 1e-9);
  EXPECT_NEAR(r.zero, -0.05, 1e-7);
  EXPECT_NEAR(r.suA, 0, 1e-9);
  EXPECT_EQ(r.indexedCount, 5);
  EXPECT_FALSE(r.peaks[5].indexed);
  const std::string report = matchReport(merged, r);
  EXPECT_EQ(report.rfind("status doubtful: 1 unindexed\r\na 1.00200 0.00000\r\nzero -0.0500 0.0000\r\n"
                         "mean_abs_residual 0.0000\r\nM_N ",
                         0),
            0u)
      << report;
  EXPECT_NE(report.find(" N 5 N_calc 5 qi_max 0.00000\r\nF_N "), std::string::npos) << report;
  EXPECT_NE(report.find("\r\nunindexed_count 1\r\n"), std::string::npos) << report;
  // observed, indices, multiplicity, calculated, residual (+-0), qi, other candidates
  char first[120];
  std::snprintf(first, sizeof first, "\r\n%9.4f   0   0   0   0   0   0    1%10.4f", peaks.twoTheta[0],
                peaks.twoTheta[0]);
  const std::size_t line = report.find(first);
  ASSERT_NE(line, std::string::npos) << report;
  const std::string rest =
      report.substr(line + std::strlen(first), report.find("\r\n", line + 2) - line - std::strlen(first));
  EXPECT_TRUE(rest == "   0.0000   0.30000   0" || rest == "  -0.0000   0.30000   0") << rest;
  EXPECT_NE(report.find(" 150.0000  unindexed\r\n"), std::string::npos) << report;
}

// Anchors: classes far from the contested ones with a peak exactly on each,
// so that the refinement keeps a at 1.
void addAnchors(MergedList& merged, PeakList& peaks) {
  for (double d : {1.3, 1.1, 1.0, 0.9, 0.8, 0.75}) {
    merged.classes.push_back(at(d, 0.3, 100 + merged.classes.size()));
    peaks.twoTheta.push_back(position(d));
  }
}

TEST(Match, EachClassGoesToOnePeakAtMost) {
  struct Case {
    const char* name;
    std::vector<PowderClass> classes;  // before the anchors
    std::vector<double> peaks;         // before the anchors
    double tolerance;
    std::vector<double> intensity;  // empty: qi decides
    std::vector<int> expected;      // class of each peak, -1 unindexed
  };
  const double x = position(2.0), y = position(1.99);
  const Case cases[] = {
      {"two peaks near one class at a wide tolerance",
       {at(2.0, 0.1, 0), at(1.5, 0.2, 1)},
       {x, x + 0.6, position(1.5)},
       1.0,
       {},
       {0, -1, 1}},
      {"the most peaks before the smallest qi", {at(2.0, 0.1, 0), at(1.99, 0.5, 1)}, {y, x - 0.3}, 0.4, {}, {1, 0}},
      {"two peaks, two classes: the nearer pairs",
       {at(2.0, 0.2, 0), at(1.99, 0.2, 1)},
       {x + 0.02, y - 0.02},
       0.5,
       {},
       {0, 1}},
      {"a given intensity: the larger wins over the smaller qi",
       {at(2.0, 0.1, 0), at(1.99, 0.5, 1)},
       {y},
       0.5,
       {1, 10},
       {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MergedList merged;
    merged.n = 6;
    merged.classes = c.classes;
    PeakList peaks{c.peaks, {}};
    addAnchors(merged, peaks);
    MatchOptions options;
    options.tolerance = c.tolerance;
    options.fixedZero = 0;
    if (!c.intensity.empty()) {
      options.intensity = c.intensity;
      options.intensity.resize(merged.classes.size(), 1);
    }
    const MatchResult r = matchPeaks(merged, peaks, 1.0, 1.0, 1.0, options);
    ASSERT_TRUE(r.ok) << r.problem;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      SCOPED_TRACE("peak " + std::to_string(i));
      EXPECT_EQ(r.peaks[i].indexed, c.expected[i] >= 0);
      if (c.expected[i] >= 0 && r.peaks[i].indexed) {
        EXPECT_EQ(r.peaks[i].classIndex, static_cast<std::size_t>(c.expected[i]));
      }
    }
    for (std::size_t i = 0; i < r.peaks.size(); ++i)
      for (std::size_t j = i + 1; j < r.peaks.size(); ++j)
        if (r.peaks[i].indexed && r.peaks[j].indexed) EXPECT_NE(r.peaks[i].classIndex, r.peaks[j].classIndex);
  }
}

// A pattern of a = 1.002 with its zero shift and noise; classes of a = 1.
struct NoisyPattern {
  MergedList merged;
  PeakList peaks;
  std::vector<double> d;
  NoisyPattern() {
    merged.n = 6;
    d = {3.0, 2.2, 1.7, 1.3, 1.1};
    const double noise[] = {0.01, -0.02, 0.015, -0.005, 0.0};
    for (std::size_t i = 0; i < d.size(); ++i) {
      merged.classes.push_back(at(d[i], 0.3, i));
      peaks.twoTheta.push_back(position(d[i] * 1.002) - 0.05 + noise[i]);
    }
  }
};

TEST(Match, StandardUncertaintiesAreThoseOfTheLeastSquaresFit) {
  NoisyPattern p;
  const MatchResult r = matchPeaks(p.merged, p.peaks, 1.0, 1.0, 1.0, 0.5);
  ASSERT_TRUE(r.ok) << r.problem;
  ASSERT_EQ(r.indexedCount, 5);
  // By hand: the design matrix (d 2theta / da, 1) at the fitted values, the
  // residuals' sum of squares over N - p = 5 - 2, times the inverse of J'J.
  auto calc = [&](double d, double a) { return 2 * std::asin(1.0 / (2 * d * a)) * 180 / M_PI + r.zero; };
  double jaa = 0, jaz = 0, jzz = 0, squares = 0;
  for (std::size_t i = 0; i < p.d.size(); ++i) {
    const double h = 1e-6;
    const double da = (calc(p.d[i], r.a + h) - calc(p.d[i], r.a - h)) / (2 * h);
    jaa += da * da;
    jaz += da;
    jzz += 1;
    const double residual = p.peaks.twoTheta[i] - calc(p.d[i], r.a);
    squares += residual * residual;
  }
  const double variance = squares / (5 - 2), det = jaa * jzz - jaz * jaz;
  EXPECT_NEAR(r.suA, std::sqrt(variance * jzz / det), 1e-4 * r.suA);
  EXPECT_NEAR(r.suZero, std::sqrt(variance * jaa / det), 1e-4 * r.suZero);
  EXPECT_GT(r.suA, 0);
}

TEST(Match, AFixedZeroIsKeptAndHasNoUncertainty) {
  NoisyPattern p;
  MatchOptions options;
  options.tolerance = 0.5;
  options.fixedZero = -0.03;
  const MatchResult r = matchPeaks(p.merged, p.peaks, 1.0, 1.0, 1.0, options);
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_TRUE(r.zeroFixed);
  EXPECT_EQ(r.zero, -0.03);
  EXPECT_EQ(r.suZero, 0);
  EXPECT_NE(matchReport(p.merged, r).find("\r\nzero -0.0300 0.0000\r\n"), std::string::npos);
  // A large fixed zero is the user's, not a finding: no "zero" reason.
  options.fixedZero = -0.2;
  options.tolerance = 1.0;
  const MatchResult large = matchPeaks(p.merged, p.peaks, 1.0, 1.0, 1.0, options);
  ASSERT_TRUE(large.ok) << large.problem;
  EXPECT_TRUE(large.reasons.empty()) << large.reasons.front();
  // A refined zero beyond 0.1 degrees and three SUs is a reason for doubt.
  PeakList shifted = p.peaks;
  for (double& t : shifted.twoTheta) t -= 0.3;
  const MatchResult moved = matchPeaks(p.merged, shifted, 1.0, 1.0, 1.0, 1.0);
  ASSERT_TRUE(moved.ok) << moved.problem;
  ASSERT_EQ(moved.reasons.size(), 1u);
  EXPECT_EQ(moved.reasons[0].rfind("zero -0.3", 0), 0u) << moved.reasons[0];
  EXPECT_EQ(matchStatusLine(moved), "status doubtful: " + moved.reasons[0]);
  // Refined, the zero comes out near the pattern's -0.05.
  const MatchResult free = matchPeaks(p.merged, p.peaks, 1.0, 1.0, 1.0, 0.5);
  EXPECT_NEAR(free.zero, -0.05, 0.02);
}

TEST(Match, PeaksOutsideTheToleranceAtTheStartAreTakenInALaterRound) {
  // a = 1.006: the low peaks lie within 0.25 degrees of their classes at
  // a = 1, the high ones (0.29 to 0.46 degrees off) only after a refinement.
  MergedList merged;
  merged.n = 6;
  PeakList peaks;
  for (double d : {3.0, 2.2, 1.7, 1.3, 1.1, 0.9}) {
    merged.classes.push_back(at(d, 0.3, merged.classes.size()));
    peaks.twoTheta.push_back(position(d * 1.006));
  }
  const MatchResult r = matchPeaks(merged, peaks, 1.0, 1.0, 1.0, 0.25);
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(r.indexedCount, 6);
  EXPECT_GE(r.rounds, 2);
  EXPECT_TRUE(r.stable);
  EXPECT_NEAR(r.a, 1.006, 1e-9);
}

TEST(Match, FiguresOfMeritCountDistinctSpacingsUpToTheLastIndexedPeak) {
  MergedList merged;
  merged.n = 6;
  // Up to Q_N = 1 (d = 1.0) five distinct spacings: 2.0, 1.5 (two classes
  // of different qi), 1.2, 1.1 (not observed) and 1.0; 0.9 lies beyond.
  for (auto [d, qi] : std::vector<std::pair<double, double>>{
           {2.0, 0.2}, {1.5, 0.2}, {1.5, 0.9}, {1.2, 0.3}, {1.1, 0.5}, {1.0, 0.3}, {0.9, 0.3}})
    merged.classes.push_back(at(d, qi, merged.classes.size()));
  const std::vector<double> d = {2.0, 1.5, 1.2, 1.0};
  const double offsets[] = {0.02, -0.01, -0.015, 0.01};
  PeakList peaks;
  for (std::size_t i = 0; i < d.size(); ++i) peaks.twoTheta.push_back(position(d[i]) + offsets[i]);
  peaks.twoTheta.push_back(150);  // unindexed: not in the figures
  MatchOptions options;
  options.fixedZero = 0;
  options.tolerance = 0.1;
  const MatchResult r = matchPeaks(merged, peaks, 1.0, 1.0, 1.0, options);
  ASSERT_TRUE(r.ok) << r.problem;
  ASSERT_EQ(r.indexedCount, 4);
  EXPECT_EQ(r.nCalc, 5);
  double qN = 0, sumQ = 0, sumT = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const double s = std::sin(peaks.twoTheta[i] / 2 * M_PI / 180);
    const double qObs = 4 * s * s, qCalc = 1 / (d[i] * r.a * d[i] * r.a);
    qN = std::max(qN, qObs);
    sumQ += std::abs(qObs - qCalc);
    sumT += std::abs(peaks.twoTheta[i] - 2 * std::asin(1 / (2 * d[i] * r.a)) * 180 / M_PI);
  }
  EXPECT_NEAR(r.qN, qN, 1e-8);
  EXPECT_NEAR(r.mN, qN / (2 * (sumQ / 4) * 5), 1e-4 * r.mN);
  EXPECT_NEAR(r.fN, 4 / ((sumT / 4) * 5), 1e-4 * r.fN);
  EXPECT_EQ(r.reasons, std::vector<std::string>{"1 unindexed"});
}

TEST(Match, TheSearchFindsAStartThreePerCentOff) {
  // A six-dimensional pattern of a = 1 with a zero shift; the run's constant 3 % off.
  MergedList merged;
  merged.n = 6;
  PeakList peaks;
  const double spacings[] = {2.61, 2.38, 2.02, 1.83, 1.64, 1.51, 1.37, 1.29, 1.21, 1.12, 1.05, 0.97};
  for (double d : spacings) {
    merged.classes.push_back(at(d, 0.3, merged.classes.size()));
    peaks.twoTheta.push_back(position(d) + 0.04);
  }
  MatchOptions options;
  const MatchResult local = matchPeaks(merged, peaks, 1.03, 1.03, 1.0, options);
  EXPECT_FALSE(local.ok && local.indexedCount == 12 && std::abs(local.a - 1) < 1e-6) << "the case needs the search";
  options.searchPercent = 5;
  const MatchResult r = matchPeaks(merged, peaks, 1.03, 1.03, 1.0, options);
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(r.indexedCount, 12);
  EXPECT_NEAR(r.a, 1.0, 1e-6);
  EXPECT_NEAR(r.zero, 0.04, 1e-5);
  EXPECT_TRUE(r.reasons.empty()) << r.reasons.front();
}

// The search scores each start by the peaks with a line within twice the
// tolerance: a zero shift between one and two tolerances must not hide the
// true start among the many that lines of other classes (decoys, at spacings
// of a fixed pseudo-random sequence) offer.
TEST(Match, TheSearchSeesAZeroShiftOfUpToTwiceTheTolerance) {
  struct Case {
    int decoys;
    unsigned seed;
    double tolerance, shift;
  };
  const Case cases[] = {{40, 10, 0.5, 0.95}, {60, 1, 0.5, 0.85}, {60, 2, 0.4, 0.76}, {80, 10, 0.5, 0.95}};
  const double spacings[] = {2.61, 2.38, 2.02, 1.83, 1.64, 1.51, 1.37, 1.29, 1.21, 1.12, 1.05, 0.97};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.decoys) + " decoys, seed " + std::to_string(c.seed) + ", shift " +
                 std::to_string(c.shift));
    MergedList merged;
    merged.n = 6;
    for (double d : spacings) merged.classes.push_back(at(d, 0.3, merged.classes.size()));
    unsigned x = c.seed * 2654435761u;
    for (int k = 0; k < c.decoys; ++k) {
      x = x * 1103515245u + 12345u;
      const double d = 0.95 + 1.7 * ((x >> 8) & 0xffff) / 65536.0;
      merged.classes.push_back(at(d, 0.5 + 0.01 * k, merged.classes.size()));
    }
    PeakList peaks;
    for (double d : spacings) peaks.twoTheta.push_back(position(d) + c.shift);
    MatchOptions options;
    options.tolerance = c.tolerance;
    options.searchPercent = 5;
    const MatchResult r = matchPeaks(merged, peaks, 1.04, 1.04, 1.0, options);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.indexedCount, 12);
    EXPECT_NEAR(r.a, 1.0, 1e-6);
    EXPECT_NEAR(r.zero, c.shift, 1e-5);
  }
}

TEST(Match, AnotherSolutionInTheSearchRangeIsNamed) {
  // Twelve peaks of a = 1. With twin classes at d / 1.03, a = 1.03 indexes
  // them all with the same residuals (one class more up to Q_N: M_N 23/24
  // of the best); without them the solution is clear.
  const double spacings[] = {2.61, 2.38, 2.02, 1.83, 1.64, 1.51, 1.37, 1.29, 1.21, 1.12, 1.05, 0.97};
  const double noise[] = {0.004, -0.003, 0.002, -0.004, 0.001, 0.003, -0.002, 0.004, -0.001, -0.003, 0.002, 0.0};
  struct Case {
    const char* name;
    bool twins;
  };
  for (const Case& c : {Case{"twin classes at d / 1.03", true}, Case{"a clear solution", false}}) {
    SCOPED_TRACE(c.name);
    MergedList merged;
    merged.n = 6;
    PeakList peaks;
    for (std::size_t i = 0; i < std::size(spacings); ++i) {
      merged.classes.push_back(at(spacings[i], 0.3, merged.classes.size()));
      if (c.twins) merged.classes.push_back(at(spacings[i] / 1.03, 0.3, merged.classes.size()));
      peaks.twoTheta.push_back(position(spacings[i]) + 0.04 + noise[i]);
    }
    MatchOptions options;
    options.searchPercent = 5;
    options.qiMax = 1;
    const MatchResult r = matchPeaks(merged, peaks, 1.015, 1.015, 1.0, options);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.indexedCount, 12);
    EXPECT_NEAR(r.a, 1.0, 1e-3) << "the fewer calculated lines win";
    const std::string report = matchReport(merged, r);
    if (!c.twins) {
      EXPECT_TRUE(r.alternatives.empty());
      EXPECT_EQ(report.find("alternative"), std::string::npos) << report;
      EXPECT_EQ(matchStatusLine(r), "status ok");
      continue;
    }
    EXPECT_EQ(matchStatusLine(r), "status doubtful: alternative");
    ASSERT_EQ(r.alternatives.size(), 1u) << report;
    const Alternative& x = r.alternatives[0];
    EXPECT_NEAR(x.a, 1.03 * r.a, 1e-9);
    EXPECT_NEAR(x.zero, r.zero, 1e-9);
    EXPECT_EQ(x.indexedCount, 12);
    EXPECT_NEAR(x.mN, r.mN * r.nCalc / (r.nCalc + 1), 1e-6 * r.mN);
    // Its line after unindexed_count: a c zero M_N indexed.
    const std::string line = "alternative " + formatFixed(x.a, 0, 5) + " " + formatFixed(x.a, 0, 5) + " " +
                             formatFixed(r.zero, 0, 4) + " " + figureOfMerit(x.mN) + " 12\r\n";
    EXPECT_NE(report.find("\r\nunindexed_count 0\r\n" + line), std::string::npos) << report;
  }
}

TEST(Match, AnIcosahedralSettingsAlternativeLineGoesOnWithItsPowerOfTauQiRangeAndLargestIndex) {
  MergedList merged;
  merged.n = 6;
  MatchResult r;
  r.ok = true;
  r.a = r.c = 6.4509;
  r.qiMax = 4;
  r.alternatives.push_back({6.6, 6.6, 0.01, 40.2, 7});
  r.alternatives.push_back({1.522853, 1.522853, 0.0351, 850.4, 7, -3, 1.973432, 3.641559, 2});
  const std::string report = matchReport(merged, r);
  EXPECT_NE(report.find("\r\nunindexed_count 0\r\nalternative 6.60000 6.60000 0.0100 40.2 7\r\n"
                        "alternative 1.52285 1.52285 0.0351 850.4 7 -3 1.97343 3.64156 2\r\n"),
            std::string::npos)
      << report;
}

TEST(Match, ACancelEndsTheMatch) {
  NoisyPattern p;
  MatchOptions options;
  options.searchPercent = 5;
  int polls = 0;
  options.stop = StopToken{[&] { return ++polls >= 3; }};
  const MatchResult r = matchPeaks(p.merged, p.peaks, 1.0, 1.0, 1.0, options);
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(polls, 3);
}

// One dense part of the candidate graph: every peak has several lines within
// tolerance and every line several peaks, so the assignment is one problem
// of all the peaks. The stop is asked within it, not only between rounds:
// a cancel that answers true on its k-th call ends the match at that call
// wherever k falls, and a match to its end asks at least once per peak.
TEST(Match, TheAssignmentAsksForAStopAtEachPeak) {
  MergedList merged;
  merged.n = 6;
  PeakList peaks;
  constexpr int kPeaks = 300;
  for (int i = 0; i < 2 * kPeaks; ++i) merged.classes.push_back(at(2.0 - 0.0004 * i, 0.1, i));
  for (int i = 0; i < kPeaks; ++i) peaks.twoTheta.push_back(position(2.0 - 0.0008 * i) + 0.001);
  MatchOptions options;
  options.searchPercent = 0;
  options.tolerance = 0.1;
  int calls = 0;
  options.stop = StopToken{[&] { return ++calls < 0; }};
  const MatchResult whole = matchPeaks(merged, peaks, 1.0, 1.0, 1.0, options);
  ASSERT_TRUE(whole.ok) << whole.problem;
  EXPECT_GE(calls, whole.rounds * kPeaks);
  const int all = calls;
  for (int k : {1, 2, kPeaks / 2, kPeaks + 1, all / 2, all}) {
    int asked = 0;
    options.stop = StopToken{[&] { return ++asked >= k; }};
    const MatchResult r = matchPeaks(merged, peaks, 1.0, 1.0, 1.0, options);
    EXPECT_TRUE(r.cancelled) << k;
    EXPECT_EQ(asked, k);
  }
}

TEST(Match, AModelsWeakLineMarksItsPeakAndDoubtsOnlyAStrongOneOrMany) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    // Per class: d = 3.0, 2.2, 1.7, 1.7 (a second class of that line), 1.3,
    // 1.1; empty: qi decides.
    std::vector<double> intensity;
    std::vector<double> heights;  // per peak, at the five lines
    std::size_t peaks;            // the first lines with a peak
    std::vector<bool> weak;       // per peak
    const char* status;
  };
  const Case cases[] = {
      {"one weak line of five, no heights", {100, 50, 0.5, 0, 30, 20}, {}, 5, {0, 0, 1, 0, 0}, "status ok"},
      {"its observed height below ten times its share",
       {100, 50, 0.5, 0, 30, 20},
       {100, 50, 0.04, 30, 20},
       5,
       {0, 0, 1, 0, 0},
       "status ok"},
      {"observed among the strong peaks",
       {100, 50, 0.5, 0, 30, 20},
       {100, 50, 40, 30, 20},
       5,
       {0, 0, 1, 0, 0},
       "status doubtful: weak"},
      {"heights for the other peaks only",
       {100, 50, 0.5, 0, 30, 20},
       {100, 50, nan, 30, 20},
       5,
       {0, 0, 1, 0, 0},
       "status ok"},
      {"two weak of five: more than a quarter",
       {100, 0.5, 0.5, 0, 30, 20},
       {},
       5,
       {0, 1, 1, 0, 0},
       "status doubtful: weak"},
      {"one weak of four: a quarter", {100, 50, 0.5, 0, 30, 20}, {}, 4, {0, 0, 1, 0}, "status ok"},
      {"one per cent is not weak", {100, 50, 1, 0, 30, 20}, {100, 50, 40, 30, 20}, 5, {0, 0, 0, 0, 0}, "status ok"},
      {"the classes of a line add up",
       {100, 50, 0.6, 0.6, 30, 20},
       {100, 50, 40, 30, 20},
       5,
       {0, 0, 0, 0, 0},
       "status ok"},
      {"without intensities no line is weak", {}, {100, 50, 40, 30, 20}, 5, {0, 0, 0, 0, 0}, "status ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MergedList merged;
    merged.n = 6;
    for (double d : {3.0, 2.2, 1.7, 1.7, 1.3, 1.1}) merged.classes.push_back(at(d, 0.3, merged.classes.size()));
    PeakList peaks;
    for (double d : {3.0, 2.2, 1.7, 1.3, 1.1}) peaks.twoTheta.push_back(position(d));
    peaks.twoTheta.resize(c.peaks);
    peaks.heights = c.heights;
    peaks.heights.resize(c.heights.empty() ? 0 : c.peaks);
    MatchOptions options;
    options.tolerance = 0.1;
    options.intensity = c.intensity;
    const MatchResult r = matchPeaks(merged, peaks, 1.0, 1.0, 1.0, options);
    ASSERT_TRUE(r.ok) << r.problem;
    ASSERT_EQ(r.indexedCount, static_cast<int>(c.peaks));
    EXPECT_EQ(matchStatusLine(r), c.status);

    const std::string report = matchReport(merged, r);
    std::vector<std::string> peakLines;
    for (std::size_t at = 0, end; (end = report.find("\r\n", at)) != std::string::npos; at = end + 2)
      if (report.compare(at, 2, "  ") == 0) peakLines.push_back(report.substr(at, end - at));
    ASSERT_EQ(peakLines.size(), c.peaks);
    int weak = 0;
    for (std::size_t i = 0; i < c.peaks; ++i) {
      SCOPED_TRACE("peak " + std::to_string(i));
      EXPECT_EQ(r.peaks[i].weak, c.weak[i]);
      // After the columns, before the other classes of the line.
      const std::size_t mark = peakLines[i].find("  weak");
      const bool marked = mark != std::string::npos;
      if (marked) {
        const std::string rest = peakLines[i].substr(mark + 6);
        EXPECT_TRUE(rest.empty() || rest.rfind("  also", 0) == 0) << peakLines[i];
      }
      EXPECT_EQ(marked, c.weak[i]) << peakLines[i];
      weak += c.weak[i];
    }
    EXPECT_EQ(r.weakCount, weak);
    // Without a weak peak the file is the one the classes' qi would give.
    if (weak == 0) {
      options.intensity.clear();
      EXPECT_EQ(report, matchReport(merged, matchPeaks(merged, peaks, 1.0, 1.0, 1.0, options)));
    }
  }
}

TEST(Match, AFailedMatchReportsItsStatusAndThePeaks) {
  MergedList merged;
  merged.n = 6;
  merged.classes = {at(2.0, 0.2, 0)};
  PeakList peaks{{position(2.0), 100.0}, {}};
  const MatchResult r = matchPeaks(merged, peaks, 1.0, 1.0, 1.0, 0.1);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(matchReport(merged, r),
            "status failed: 1 matched peaks are too few to refine 2 parameters\r\n"
            "# observed h1 h2 h3 h4 h5 h6 multiplicity calculated residual qi other_candidates (2theta in degrees, qi "
            "in units of 1/a)\r\n"
            "  " +
                formatFixed(position(2.0), 7, 4) +
                "  unindexed\r\n"
                " 100.0000  unindexed\r\n");
}

}  // namespace
}  // namespace korvale::testing
