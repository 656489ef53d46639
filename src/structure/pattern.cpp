#include "structure/pattern.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "generation/program.h"
#include "text/format.h"

namespace korvale {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kEta = 0.5;
constexpr double kCutoffWidths = 20;

}  // namespace

bool widthIsPositive(const PeakWidth& width) {
  if (!(width.w > 0) || !std::isfinite(width.u) || !std::isfinite(width.v) || !std::isfinite(width.w)) return false;
  if (width.v >= 0 && width.u >= 0) return true;
  // The quadratic in t = tan theta >= 0 keeps its sign when it has no root
  // at t > 0.
  if (width.u == 0) return width.v >= 0;
  if (width.u < 0) return false;  // negative for large tan theta
  return width.v * width.v < 4 * width.u * width.w;
}

CheckedValue<double> checkPatternStep(double degrees) { return checked(degrees, degrees >= 1e-4 && degrees <= 10); }

CheckedValue<PeakWidth> checkPeakWidth(const PeakWidth& width) { return checked(width, widthIsPositive(width)); }

double fullWidth(const PeakWidth& width, double thetaDeg) {
  const double t = std::tan(thetaDeg * kPi / 180);
  return std::sqrt(width.u * t * t + width.v * t + width.w);
}

std::size_t patternPoints(double thetaMinDeg, double thetaMaxDeg, double stepDeg) {
  const double span = 2 * (thetaMaxDeg - thetaMinDeg);
  if (!(span >= 0) || !(stepDeg > 0)) return 0;
  // Compared as a real first: a huge span must not reach the conversion.
  const double steps = std::floor(span / stepDeg + 1e-9);
  if (!(steps < static_cast<double>(kMaxPatternPoints))) return kMaxPatternPoints + 1;
  return static_cast<std::size_t>(steps) + 1;
}

namespace {

std::string shown(double value) {
  std::ostringstream text;
  text.precision(10);
  text << value;
  return text.str();
}

// The narrowest FWHM for theta from thetaMin to thetaMax: U t^2 + V t + W is
// a parabola in t = tan theta, least at an end or at its vertex.
double narrowestWidth(const PeakWidth& width, double thetaMinDeg, double thetaMaxDeg, double& atThetaDeg) {
  const double low = std::clamp(thetaMinDeg, 0.0, 90.0), high = std::clamp(thetaMaxDeg, 0.0, 90.0);
  std::vector<double> thetas{low, high};
  if (width.u > 0) {
    const double vertex = std::atan(-width.v / (2 * width.u)) * 180 / kPi;
    if (vertex > low && vertex < high) thetas.push_back(vertex);
  }
  double narrowest = std::numeric_limits<double>::infinity();
  for (double theta : thetas) {
    const double fwhm = fullWidth(width, theta);
    if (!(fwhm >= narrowest)) narrowest = fwhm, atThetaDeg = theta;
  }
  return narrowest;
}

}  // namespace

std::optional<std::string> patternProblem(double thetaMinDeg, double thetaMaxDeg, double stepDeg,
                                          const PeakWidth& width) {
  const std::string range = "theta range " + shown(thetaMinDeg) + "-" + shown(thetaMaxDeg);
  if (!std::isfinite(thetaMinDeg) || !std::isfinite(thetaMaxDeg)) return range + " is not finite";
  if (!(stepDeg > 0) || !std::isfinite(stepDeg)) return "step " + shown(stepDeg) + " is not positive";
  if (thetaMaxDeg <= thetaMinDeg) return range + " is empty: no pattern to simulate";
  if (patternPoints(thetaMinDeg, thetaMaxDeg, stepDeg) > kMaxPatternPoints)
    return range + " in steps of " + shown(stepDeg) + " degrees 2theta would make more than " +
           std::to_string(kMaxPatternPoints) + " points";
  if (!widthIsPositive(width)) return "peak width U,V,W is not positive at every angle";
  double at = 0;
  const double narrowest = narrowestWidth(width, thetaMinDeg, thetaMaxDeg, at);
  if (narrowest < stepDeg)
    return "FWHM " + shown(narrowest) + " (at theta " + shown(at) + ") is narrower than the step " + shown(stepDeg) +
           ": the pattern's points would miss the peaks";
  return std::nullopt;
}

namespace {

// A pseudo-Voigt peak of one width: the factors that do not depend on x are
// formed once for the many points of a peak (the same operations in the same
// order as for a single point).
struct PeakShape {
  PeakShape(double fwhm, double eta)
      : fwhm(fwhm), eta(eta), lorentzTop(2 / (kPi * fwhm)), gaussTop(2 / fwhm * std::sqrt(std::log(2.0) / kPi)) {}
  double operator()(double x) const {
    const double r = 2 * x / fwhm;
    const double lorentz = lorentzTop / (1 + r * r);
    const double gauss = gaussTop * std::exp(-std::log(2.0) * r * r);
    return eta * lorentz + (1 - eta) * gauss;
  }
  double fwhm, eta, lorentzTop, gaussTop;
};

}  // namespace

double pseudoVoigt(double x, double fwhm, double eta) { return PeakShape(fwhm, eta)(x); }

SimulatedPattern simulatePattern(const MergedList& merged, const std::vector<ClassIntensity>& intensities,
                                 double thetaMinDeg, double thetaMaxDeg, double stepDeg, const PeakWidth& width,
                                 double zeroShift, const std::function<bool()>& stop) {
  SimulatedPattern pattern;
  std::optional<MergedList::Limits> limits;
  if (merged.limits) limits = MergedList::Limits{thetaMinDeg, thetaMaxDeg, merged.limits->qiMax};
  pattern.comments = settingComment(merged.wavelength, limits, merged.a, merged.c) +
                     "# units: two_theta in degrees, intensity relative to the highest point (100)";
  if (zeroShift != 0) pattern.comments += "; peaks shifted by the zero " + formatFixed(zeroShift, 0, 4) + " degrees";
  pattern.comments += "\r\n";
  pattern.firstTwoTheta = 2 * thetaMinDeg;
  pattern.step = stepDeg;
  const std::size_t count = patternPoints(thetaMinDeg, thetaMaxDeg, stepDeg);
  if (count > kMaxPatternPoints)
    throw std::length_error("a simulated pattern of more than " + std::to_string(kMaxPatternPoints) + " points");
  pattern.intensity.assign(count, 0);
  // A peak may span hundreds of thousands of points: the stop is asked
  // before each one by the calling thread, which tells the other half.
  std::atomic<bool> stopped{false};
  // The points from..to - 1: every class's peak added in the classes' order.
  auto addPeaks = [&](std::size_t from, std::size_t to, bool asks) {
    for (std::size_t k = 0; k < merged.classes.size() && k < intensities.size(); ++k) {
      if (asks && stop && stop()) stopped.store(true, std::memory_order_relaxed);
      if (stopped.load(std::memory_order_relaxed)) return;
      const double centre = 2 * merged.classes[k].theta + zeroShift;
      const double fwhm = fullWidth(width, merged.classes[k].theta);
      if (!(fwhm > 0) || !std::isfinite(centre)) continue;
      const double reach = kCutoffWidths * fwhm;
      const double lo = std::ceil((centre - reach - pattern.firstTwoTheta) / stepDeg);
      const double hi = std::floor((centre + reach - pattern.firstTwoTheta) / stepDeg);
      if (hi < static_cast<double>(from) || lo > static_cast<double>(to) - 1) continue;
      const std::size_t first = static_cast<std::size_t>(std::max(lo, static_cast<double>(from)));
      const std::size_t last = static_cast<std::size_t>(std::min(hi, static_cast<double>(to) - 1));
      const PeakShape peak(fwhm, kEta);
      for (std::size_t i = first; i <= last; ++i)
        pattern.intensity[i] += intensities[k].intensity * peak(pattern.twoTheta(i) - centre);
    }
  };
  // Each point sums the same terms in the same order whichever part it is
  // in: a long pattern is computed in two halves at once.
  constexpr std::size_t kPointsPerThread = 4096;
  if (count >= 2 * kPointsPerThread) {
    std::future<void> lower = std::async(std::launch::async, addPeaks, 0, count / 2, false);
    addPeaks(count / 2, count, true);
    lower.get();
  } else {
    addPeaks(0, count, true);
  }
  if (stopped.load(std::memory_order_relaxed)) throw EscapeDuringRun{};
  const double highest = count ? *std::max_element(pattern.intensity.begin(), pattern.intensity.end()) : 0;
  if (highest > 0)
    for (double& y : pattern.intensity) y = 100 * y / highest;
  return pattern;
}

std::string patternCsv(const SimulatedPattern& pattern) {
  std::string out = pattern.comments + "two_theta,intensity\r\n";
  out.reserve(out.size() + pattern.intensity.size() * 20);
  for (std::size_t i = 0; i < pattern.intensity.size(); ++i)
    out += formatFixed(pattern.twoTheta(i), 0, 4) + "," + formatFixed(pattern.intensity[i], 0, 4) + "\r\n";
  return out;
}

}  // namespace korvale
