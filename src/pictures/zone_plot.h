// The picture of a zone-axis pattern: the spots as filled discs about the
// direct beam, the indices of the strongest, a scale bar in 1/nm and a title
// with the axis, group, constants, high voltage and qi limit. One drawing
// gives both the PNG and the PDF (cairo).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zone/zone_pattern.h"

namespace korvale {

// How a spot's intensity sets its disc: its area proportional to I, to
// sqrt I, or to log(1 + I / I_min) (I_min the weakest spot above 0, at least
// 1e-6 of the strongest).
enum class IntensityScale { linear, sqrt, log };
std::optional<IntensityScale> parseIntensityScale(std::string_view text);  // "linear", "sqrt", "log"
std::string intensityScaleName(IntensityScale scale);

// Where things go, in points of the PDF (pixels of the PNG).
struct ZoneLayout {
  double width = 820, height = 900;
  double centreX = 410, centreY = 450;  // the direct beam
  double radius = 370;                  // |g| = gMax
  double pixelsPerInverseAngstrom = 0;
  double barInverseNm = 0;  // the scale bar's length in 1/nm
  double barLength = 0;     // and in points
  double barLeft = 40, barY = 866;
  double x(double gx) const { return centreX + gx * pixelsPerInverseAngstrom; }
  double y(double gy) const { return centreY - gy * pixelsPerInverseAngstrom; }
};
ZoneLayout zoneLayout(const ZonePattern& pattern);

// Each spot's disc radius in points, in the pattern's order: without a model
// the layer plot's disc radius for its qi, with one at most 9 points for the
// strongest (0: not drawn).
std::vector<double> zoneSpotRadii(const ZonePattern& pattern, IntensityScale scale);

// The title's two lines.
std::string zoneTitle(const ZonePattern& pattern);
std::string zoneSubtitle(const ZonePattern& pattern);

// The picture as PNG and as PDF bytes (empty when cairo fails).
std::string zonePng(const ZonePattern& pattern, IntensityScale scale);
std::string zonePdf(const ZonePattern& pattern, IntensityScale scale);

}  // namespace korvale
