// A measured powder scan: intensities at steps of 2theta, as a diffractometer
// writes them, with the standard uncertainty of each point.
#pragma once

#include <cstddef>
#include <vector>

#include "scan/wavelengths.h"

namespace korvale {

// The points of a scan, 2theta in degrees strictly ascending; counts (not
// negative) and sigma one per point. sigma is positive and finite, so that
// 1/sigma^2 is a usable weight.
struct Scan {
  std::vector<double> twoTheta;
  std::vector<double> counts;
  std::vector<double> sigma;
  // True when the file gave sigma (a third column); false when it was
  // derived from the counts or set by the caller's choice (ScanSigma).
  bool sigmaGiven = false;
  // The file line of each point (1-based) for messages; for an XML scan the
  // line of its intensities or counts element.
  std::vector<int> lines{};
  // The radiation the file names (an .xrdml scan's K-alpha1, K-alpha2 and
  // their ratio); empty when the file says nothing. The first line is the
  // main one; a second, when present, is the K-alpha2 of a doublet.
  std::vector<WavelengthLine> radiation{};

  std::size_t size() const { return twoTheta.size(); }
};

}  // namespace korvale
