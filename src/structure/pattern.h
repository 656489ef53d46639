// A simulated powder pattern: one pseudo-Voigt peak per class of the merged
// list, its area the class's intensity.
#pragma once

#include <cstddef>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "params/value_check.h"
#include "powder/merge.h"

namespace korvale {

// The peak width: FWHM^2 = U tan^2 theta + V tan theta + W, FWHM in degrees 2theta.
struct PeakWidth {
  double u = 0, v = 0, w = 0.01;
};

// Whether the width is positive at every theta from 0 to 90 degrees:
// W > 0 and U tan^2 + V tan + W > 0 for tan >= 0.
bool widthIsPositive(const PeakWidth& width);

// The rules of a simulation's options: a step from 0.0001 to 10 degrees
// 2theta (below 1e-4 the table's four decimals no longer tell the points
// apart), a width positive at every angle.
CheckedValue<double> checkPatternStep(double degrees);
CheckedValue<PeakWidth> checkPeakWidth(const PeakWidth& width);
double fullWidth(const PeakWidth& width, double thetaDeg);

// Normalised pseudo-Voigt, mixing eta of the Lorentzian, at offset x from
// the centre (same unit as the FWHM).
double pseudoVoigt(double x, double fwhm, double eta);

struct SimulatedPattern {
  double firstTwoTheta = 0;
  double step = 0;
  std::vector<double> intensity;  // highest point 100 (all 0 when nothing diffracts)
  std::string comments;           // what it was computed at and the columns' units, CR LF lines
  double twoTheta(std::size_t i) const { return firstTwoTheta + static_cast<double>(i) * step; }
};

// The longest pattern: far beyond any measured scan (2theta 0-180 in steps
// of 0.0001 is 1.8 million points), well inside memory.
inline constexpr std::size_t kMaxPatternPoints = 10'000'000;

// The number of points of the pattern from 2 thetaMin to 2 thetaMax in steps
// of stepDeg (0 for an empty range, kMaxPatternPoints + 1 for any longer one).
std::size_t patternPoints(double thetaMinDeg, double thetaMaxDeg, double stepDeg);

// What makes the pattern unusable, or nothing: a range that is empty or not
// finite, more than kMaxPatternPoints points, or a peak narrower than the
// step somewhere in the range (its points would miss it). The message names
// the values ("theta range 1-1000000 ...", "FWHM 0.001 ...").
std::optional<std::string> patternProblem(double thetaMinDeg, double thetaMaxDeg, double stepDeg,
                                          const PeakWidth& width);

// The pattern from 2theta = 2 thetaMin to 2 thetaMax in steps of stepDeg,
// each class a pseudo-Voigt (eta 0.5) of area intensities[k] cut off at 20
// FWHM from its centre, 2 theta + zeroShift (the width that of theta).
// A range of more than kMaxPatternPoints points throws std::length_error.
// stop, when given, is asked (on the calling thread) before each class's
// peak; once it answers true the pattern ends with EscapeDuringRun.
SimulatedPattern simulatePattern(const MergedList& merged, const std::vector<ClassIntensity>& intensities,
                                 double thetaMinDeg, double thetaMaxDeg, double stepDeg, const PeakWidth& width,
                                 double zeroShift = 0, const std::function<bool()>& stop = {});

// The pattern's comment lines, "two_theta,intensity" and one row per point, CR LF.
std::string patternCsv(const SimulatedPattern& pattern);

}  // namespace korvale
