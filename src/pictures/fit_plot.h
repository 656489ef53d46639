// The picture of a whole-pattern fit, as Rietveld and Le Bail plots are
// drawn: the observed points, the calculated curve and its background, the
// difference below on the same scale, a tick per class, the indices of the
// strongest, a legend, and Rwp and the constants in the title. One drawing
// gives both the PNG and the PDF (cairo).
#pragma once

#include <string>
#include <vector>

#include "fit/le_bail.h"
#include "generation/reflection.h"
#include "pictures/zone_plot.h"

namespace korvale {

struct FitPicture {
  std::string title;     // the group, the constants and the wavelength
  std::string subtitle;  // the R factors and the profile
  int n = 5;
  IntensityScale scale = IntensityScale::linear;
  std::vector<double> twoTheta, observed, calculated, background;
  struct Tick {
    double twoTheta = 0;
    double intensity = 0;  // the class's share of its group's I_obs, for choosing the labelled ones
    IndexVector indices;
  };
  std::vector<Tick> ticks;  // one per class with its line in the scan
};

// The picture of a fit (ok or doubtful: a failed one has no curves). symbol
// names the space group in the title ("" for none).
FitPicture fitPicture(const FitScan& scan, const FitSetup& setup, const FitResult& result, const std::string& symbol,
                      IntensityScale scale);

// The ticks whose indices the picture writes: the strongest classes,
// strongest first, up to ten of those above 5 % of the strongest.
std::vector<std::size_t> labelledFitTicks(const FitPicture& picture);

// An intensity as the vertical axis carries it: y, sqrt y or log10(1 + y),
// a negative one (a difference) keeping its sign.
double scaledIntensity(double y, IntensityScale scale);

// Where things go, in points of the PDF (pixels of the PNG). The difference
// strip shows scaled(observed) - scaled(calculated) in the frame's units per
// point, centred on its zero line, so that it is the gap between the points
// and the curve above; what does not fit is clipped.
struct FitLayout {
  double width = 1000, height = 700;
  double left = 90, right = 970;
  double top = 70, bottom = 440;           // the observed and calculated curves
  double tickTop = 448, tickBottom = 466;  // one tick per class
  double differenceTop = 474, differenceBottom = 630;
  double low = 0, high = 1;  // scaled intensities at bottom and top
  double twoThetaMin = 0, twoThetaMax = 1;
  double x(double twoTheta) const;
  double y(double intensity) const;                             // in the frame
  double difference(double observed, double calculated) const;  // in the difference strip
  IntensityScale scale_ = IntensityScale::linear;
};
FitLayout fitLayout(const FitPicture& picture);

// The picture as PNG and as PDF bytes (empty when cairo fails).
std::string fitPng(const FitPicture& picture);
std::string fitPdf(const FitPicture& picture);

}  // namespace korvale
