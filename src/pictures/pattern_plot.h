// The picture of a simulated powder pattern: the curve, a tick per class,
// the indices of the strongest classes, axes and a title; with an indexed
// pattern also the observed peaks and their residuals. One drawing gives
// both the PNG and the PDF (cairo).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "generation/reflection.h"
#include "params/run_parameters.h"
#include "powder/match.h"
#include "structure/model_powder.h"
#include "structure/pattern.h"

namespace korvale {

// An observed peak as the picture shows it.
struct ObservedPeak {
  double twoTheta = 0;
  bool indexed = false;
  double residual = 0;  // observed - calculated, degrees 2theta
};

struct PatternPicture {
  std::string title;  // the space group and lattice constants
  int n = 0;
  SimulatedPattern pattern;
  struct Tick {
    double twoTheta = 0;
    double intensity = 0;  // the class's, for choosing the labelled ones
    IndexVector indices;
  };
  std::vector<Tick> ticks;             // one per class
  std::vector<ObservedPeak> observed;  // empty without a match
};

// The picture of a model run's pattern: its title names the group and the
// constants it is drawn at (the refined ones and the zero after a match) and
// the wavelength; a tick per drawn class; after a match the observed peaks.
PatternPicture modelPatternPicture(const DrawnPattern& drawn, const RunParameters& params, int n,
                                   const MatchResult* matched);

// The ticks whose indices the picture writes on their peaks: the strongest
// classes, strongest first, up to ten of those above 5 % of the strongest.
std::vector<std::size_t> labelledTicks(const PatternPicture& picture);

// Where things go, in points of the PDF (pixels of the PNG): the pattern's
// frame, the tick strip below it and, with observed peaks, the residual strip.
struct PlotLayout {
  double width = 1000, height = 640;  // 530 without observed peaks
  double left = 80, right = 970;
  double top = 60, bottom = 440;           // the pattern's frame; the 2theta axis is at bottom
  double tickTop = 450, tickBottom = 470;  // one tick per class
  double residualTop = 500, residualBottom = 580;
  double intensityTop = 115;  // the intensity at top
  double twoThetaMin = 0, twoThetaMax = 1;
  double x(double twoTheta) const;
  double y(double intensity) const;
};
PlotLayout plotLayout(const PatternPicture& picture);

// The picture as PNG and as PDF bytes (empty when cairo fails).
std::string patternPng(const PatternPicture& picture);
std::string patternPdf(const PatternPicture& picture);

// Both, the same bytes as the two above: the PDF is drawn on a second thread
// while the PNG's finished image is compressed. stop, when given, is asked
// before each drawing and after it; true ends them with EscapeDuringRun.
struct PatternPictureFiles {
  std::string png, pdf;
};
PatternPictureFiles patternPngAndPdf(const PatternPicture& picture, const std::function<bool()>& stop = {});

}  // namespace korvale
