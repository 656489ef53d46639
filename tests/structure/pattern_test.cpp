// The simulated pattern: peak shape and area, width, cut-off, range and scale.
#include "structure/pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "generation/program.h"

namespace korvale::testing {
namespace {

MergedList classesAt(const std::vector<double>& thetas) {
  MergedList merged;
  merged.n = 5;
  for (double t : thetas) {
    PowderClass pc;
    pc.theta = t;
    merged.classes.push_back(pc);
  }
  return merged;
}

TEST(Pattern, PseudoVoigtHasUnitAreaAndItsWidth) {
  const double fwhm = 0.3;
  double area = 0;
  const double dx = fwhm / 2000;
  for (double x = -2000 * fwhm; x <= 2000 * fwhm; x += dx) area += pseudoVoigt(x, fwhm, 0.5) * dx;
  EXPECT_NEAR(area, 1, 2e-4);
  EXPECT_NEAR(pseudoVoigt(fwhm / 2, fwhm, 0.5), pseudoVoigt(0, fwhm, 0.5) / 2, 1e-12);
  EXPECT_NEAR(pseudoVoigt(0, fwhm, 1), 2 / (std::numbers::pi * fwhm), 1e-12);
  EXPECT_NEAR(pseudoVoigt(0, fwhm, 0), 2 / fwhm * std::sqrt(std::log(2.0) / std::numbers::pi), 1e-12);
}

TEST(Pattern, WidthsThatStayPositive) {
  struct Case {
    PeakWidth w;
    bool positive;
  };
  const Case cases[] = {
      {{0, 0, 0.01}, true},      {{0.02, -0.01, 0.01}, true}, {{0.01, -0.03, 0.01}, false}, {{0, -0.001, 0.01}, false},
      {{-0.01, 0, 0.01}, false}, {{0.01, 0.01, 0}, false},    {{0.01, 0, -0.01}, false},    {{NAN, 0, 0.01}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(widthIsPositive(c.w), c.positive) << c.w.u << "," << c.w.v << "," << c.w.w;
  EXPECT_NEAR(fullWidth({0.04, 0.02, 0.01}, 45), std::sqrt(0.07), 1e-12);
}

TEST(Pattern, PeaksHaveTheClassesAreasWidthsAndPlaces) {
  // Two classes far apart, intensities 100 and 40; the step fine against the width.
  MergedList merged = classesAt({10, 30});
  merged.wavelength = 1.5406, merged.a = 2.45, merged.c = 4.08;
  merged.limits = MergedList::Limits{1, 60, 1.5};  // the pattern's own theta range is told
  const std::vector<ClassIntensity> intensities{{0, 100}, {0, 40}};
  const PeakWidth width{0.02, 0, 0.01};
  const SimulatedPattern p = simulatePattern(merged, intensities, 5, 45, 0.002, width);
  ASSERT_EQ(p.intensity.size(), 40001u);  // 10 to 90 degrees 2theta, both ends
  EXPECT_DOUBLE_EQ(p.twoTheta(0), 10);
  EXPECT_NEAR(p.twoTheta(p.intensity.size() - 1), 90, 1e-9);
  double highest = 0, area1 = 0, area2 = 0;
  for (std::size_t i = 0; i < p.intensity.size(); ++i) {
    highest = std::max(highest, p.intensity[i]);
    (p.twoTheta(i) < 40 ? area1 : area2) += p.intensity[i] * p.step;
  }
  EXPECT_DOUBLE_EQ(highest, 100);
  // The areas keep the ratio of the intensities (the same share of each
  // peak lies beyond 20 FWHM).
  EXPECT_NEAR(area2 / area1, 0.4, 0.004);
  for (std::size_t k = 0; k < 2; ++k) {
    const double centre = 2 * merged.classes[k].theta;
    const double fwhm = fullWidth(width, merged.classes[k].theta);
    // The top at the centre, half of it at half the width either side.
    const std::size_t at = static_cast<std::size_t>(std::lround((centre - 10) / 0.002));
    EXPECT_GT(p.intensity[at], p.intensity[at - 1]);
    EXPECT_GT(p.intensity[at], p.intensity[at + 1]);
    std::size_t half = at;
    while (p.intensity[half] > p.intensity[at] / 2) ++half;
    EXPECT_NEAR(p.twoTheta(half) - centre, fwhm / 2, 0.002) << k;
    // Cut off at 20 FWHM: something inside, nothing outside.
    const auto value = [&](double twoTheta) {
      return p.intensity[static_cast<std::size_t>(std::lround((twoTheta - 10) / 0.002))];
    };
    EXPECT_GT(value(centre + 19.9 * fwhm), 0);
    EXPECT_EQ(value(centre + 20.1 * fwhm), 0);
    EXPECT_EQ(value(centre - 20.1 * fwhm), 0);
  }
  const std::string csv = patternCsv(p);
  EXPECT_EQ(csv.substr(0, csv.find("10.0040")),
            "# wavelength 1.54060 Angstrom, theta 5.00000 to 45.00000 degrees, qi limit 1.50000, a 2.45000 Angstrom, "
            "c 4.08000 Angstrom\r\n"
            "# units: two_theta in degrees, intensity relative to the highest point (100)\r\n"
            "two_theta,intensity\r\n10.0000,0.0000\r\n10.0020,0.0000\r\n");
  // A zero shift is told with the units.
  EXPECT_EQ(simulatePattern(merged, intensities, 5, 45, 0.002, width, -0.03).comments.substr(124),
            "# units: two_theta in degrees, intensity relative to the highest point (100); peaks shifted by the zero "
            "-0.0300 degrees\r\n");
}

TEST(Pattern, PeaksOutsideTheRangeAndNoIntensity) {
  // A class beyond the range adds its tail inside it; nothing diffracting gives zeros.
  const SimulatedPattern tail = simulatePattern(classesAt({20.05}), {{0, 50}}, 5, 20, 0.01, {});
  EXPECT_GT(tail.intensity.back(), 0);
  EXPECT_DOUBLE_EQ(tail.intensity.back(), 100);
  const SimulatedPattern none = simulatePattern(classesAt({10}), {{0, 0}}, 5, 20, 0.01, {});
  for (double y : none.intensity) EXPECT_EQ(y, 0);
}

// Each point is the sum over the classes, in their order, of the class's
// intensity times its peak at the point, whatever part of a long pattern
// (computed in parts at once) it lies in: peaks across the parts' border,
// at both ends and overlapping, against the sum formed here point by point.
TEST(Pattern, EveryPointSumsItsPeaksInTheClassesOrder) {
  const double thetaMin = 5, thetaMax = 60, step = 0.005;  // 22001 points
  const MergedList merged = classesAt({5.2, 17.3, 32.49, 32.5, 32.51, 47.0, 59.9});
  std::vector<ClassIntensity> intensities;
  for (std::size_t k = 0; k < merged.classes.size(); ++k) intensities.push_back({0, 10.0 + 13.0 * k});
  const PeakWidth width{0.02, 0.01, 0.05};
  const SimulatedPattern p = simulatePattern(merged, intensities, thetaMin, thetaMax, step, width);
  ASSERT_EQ(p.intensity.size(), 22001u);
  std::vector<double> expected(p.intensity.size(), 0);
  for (std::size_t i = 0; i < expected.size(); ++i)
    for (std::size_t k = 0; k < merged.classes.size(); ++k) {
      const double centre = 2 * merged.classes[k].theta, fwhm = fullWidth(width, merged.classes[k].theta);
      const double lo = std::ceil((centre - 20 * fwhm - p.firstTwoTheta) / step);
      const double hi = std::floor((centre + 20 * fwhm - p.firstTwoTheta) / step);
      if (static_cast<double>(i) >= lo && static_cast<double>(i) <= hi)
        expected[i] += intensities[k].intensity * pseudoVoigt(p.twoTheta(i) - centre, fwhm, 0.5);
    }
  const double highest = *std::max_element(expected.begin(), expected.end());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    expected[i] = 100 * expected[i] / highest;
    ASSERT_EQ(p.intensity[i], expected[i]) << "point " << i;
  }
}

TEST(Pattern, RangesStepsAndWidthsThatCannotMakeAPattern) {
  struct Case {
    double thetaMin, thetaMax, step;
    PeakWidth width;
    const char* problem;  // nullptr: usable
  };
  const Case cases[] = {
      {1, 60, 0.01, {}, nullptr},
      {0, 90, 0.0001, {0, 0, 0.0001}, nullptr},  // 1.8 million points, FWHM 0.01
      {1, 1e6, 0.01, {}, "theta range 1-1000000 in steps of 0.01 degrees 2theta would make more than 10000000"},
      {1, 1e30, 0.01, {}, "would make more than 10000000 points"},
      {1, 1e300, 0.0001, {}, "would make more than 10000000 points"},
      {-1e300, 1, 0.0001, {}, "would make more than 10000000 points"},
      {1, INFINITY, 0.01, {}, "is not finite"},
      {30, 30, 0.01, {}, "theta range 30-30 is empty"},
      {40, 30, 0.01, {}, "theta range 40-30 is empty"},
      {1, 60, 0.01, {0, 0, 0.00001}, "FWHM 0.00316227766 (at theta 1) is narrower than the step 0.01"},
      // Narrowest inside the range: FWHM^2 = 0.01 t^2 - 0.02 t + 0.01 is least near t = 1 (45 degrees).
      {1, 60, 0.01, {0.01, -0.0199, 0.01}, "FWHM 0.009987492178 (at theta 44.8564"},
      {1, 60, 0.01, {-1, 0, 0.01}, "not positive at every angle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem ? c.problem : "usable");
    const std::optional<std::string> problem = patternProblem(c.thetaMin, c.thetaMax, c.step, c.width);
    if (!c.problem) {
      EXPECT_FALSE(problem) << *problem;
      continue;
    }
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
  }
  // The length as the pattern has it, and a range too long for it never converted.
  EXPECT_EQ(patternPoints(1, 60, 0.01), 11801u);
  EXPECT_EQ(patternPoints(40, 30, 0.01), 0u);
  EXPECT_EQ(patternPoints(1, 1e30, 0.01), kMaxPatternPoints + 1);
  EXPECT_THROW(simulatePattern(classesAt({10}), {{0, 50}}, 1, 1e30, 0.01, {}), std::length_error);
}

// A stop is asked before every class's peak, in the short pattern of one
// thread and the long one of two halves: true at any of those calls ends the
// pattern; never true, the pattern is that of no stop at all.
TEST(Pattern, AStopAskedBeforeAnyPeakEndsThePattern) {
  std::vector<double> thetas;
  for (int k = 0; k < 40; ++k) thetas.push_back(6 + k);
  const MergedList merged = classesAt(thetas);
  const std::vector<ClassIntensity> intensities(thetas.size(), ClassIntensity{0, 50});
  for (double step : {0.5, 0.001}) {
    SCOPED_TRACE(step);
    const SimulatedPattern plain = simulatePattern(merged, intensities, 5, 50, step, {0, 0, 0.04});
    int calls = 0;
    const SimulatedPattern asked =
        simulatePattern(merged, intensities, 5, 50, step, {0, 0, 0.04}, 0, [&] { return ++calls < 0; });
    EXPECT_EQ(asked.intensity, plain.intensity);
    EXPECT_EQ(calls, static_cast<int>(thetas.size()));
    for (int k : {1, 20, 40}) {
      int n = 0;
      EXPECT_THROW(simulatePattern(merged, intensities, 5, 50, step, {0, 0, 0.04}, 0, [&] { return ++n >= k; }),
                   EscapeDuringRun)
          << k;
      EXPECT_EQ(n, k);
    }
  }
}

}  // namespace
}  // namespace korvale::testing
