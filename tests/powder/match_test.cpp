// Choosing a peak's reflection and refining from hand-made classes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "powder/match.h"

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
  merged.classes = {at(2.0, 0.5, 0), at(1.998, 0.2, 1), at(1.5, 1, 2), at(1.2, 1, 3), at(1.0, 1, 4),
                    at(1.201, 1, 5), at(1.0005, 1, 6)};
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
  EXPECT_EQ(r.peaks[0].classIndex, 1u);
  EXPECT_EQ(r.peaks[0].otherCandidates, 1);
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
  EXPECT_EQ(report.rfind("a 1.00200 0.00000\r\nzero -0.0500 0.0000\r\nmean_abs_residual 0.0000\r\n", 0), 0u) << report;
  // observed, indices, multiplicity, calculated, residual (+-0), qi, other candidates
  char first[120];
  std::snprintf(first, sizeof first, "\r\n%9.4f   0   0   0   0   0   0    1%10.4f", peaks.twoTheta[0], peaks.twoTheta[0]);
  const std::size_t line = report.find(first);
  ASSERT_NE(line, std::string::npos) << report;
  const std::string rest = report.substr(line + std::strlen(first), report.find("\r\n", line + 2) - line - std::strlen(first));
  EXPECT_TRUE(rest == "   0.0000   0.30000   0" || rest == "  -0.0000   0.30000   0") << rest;
  EXPECT_NE(report.find(" 150.0000  unindexed\r\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace korvale::testing
