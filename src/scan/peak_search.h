// The peaks of a measured scan, found on the scan less its background, and
// the peak list text that korvale-batch --match reads.
#pragma once

#include <string>
#include <vector>

#include "scan/background.h"
#include "scan/scan.h"

namespace korvale {

struct FoundPeak {
  double twoTheta = 0;      // degrees, from the fit of the peak's top
  double height = 0;        // counts above the background at twoTheta
  double fwhm = 0;          // degrees 2theta, measured at half the height
  double significance = 0;  // the smoothed second derivative over its sigma
};

struct PeakSearchOptions {
  int backgroundOrder = kDefaultBackgroundOrder;
  double fwhm = 0;       // degrees 2theta, the widths to look for; 0 or less: estimateFwhm
  double threshold = 3;  // sigmas a peak stands above its surroundings
  // The radiation; with two lines, a weaker peak where a stronger one's
  // second line falls is that line (a K-alpha2 shoulder), not a peak, and
  // each peak is then fitted as the pair of lines (pseudo-Voigt, the second
  // at its intensity): its position, height and width are the first line's,
  // also where the two lines are closer than their width.
  std::vector<WavelengthLine> radiation{};
};

struct PeakSearch {
  Background background;
  double fwhm = 0;               // the widths looked for
  std::vector<FoundPeak> peaks;  // ascending 2theta
};

// The background (fitBackground), then the peaks of the rest: a point where
// the second derivative of a quadratic fitted over about one FWHM is most
// negative and stands threshold of its sigmas (from the points' sigma) below
// zero, whose top stands threshold sigmas above its surroundings (the mean
// of the points one to two FWHM away on either side) and above the
// background, and whose width at half height is 0.4 to 5 FWHM (narrower: a
// spike; wider: a bump of the background). Its position and height come
// from a parabola fitted to the logarithm of the top (to the top itself
// where it touches zero); the height is above the background. Candidates
// closer than half a FWHM are one peak, the higher. The scan is ascending,
// its sigma positive (as the readers hand them on).
PeakSearch findPeaks(const Scan& scan, const PeakSearchOptions& options = {});

// The peaks as a peak file: comment lines (each given line after "# "),
// then one line per peak, "2theta height FWHM", 2theta and FWHM to 4
// decimals, the height to 1.
std::string peakListText(const std::vector<FoundPeak>& peaks, const std::vector<std::string>& comments = {});

}  // namespace korvale
