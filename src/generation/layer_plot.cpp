/*
 * Draws one reciprocal layer as a single PostScript page. writePlotPage has to run first: it opens
 * the file, defines the drawing procedures, prints the run's parameters and shifts the origin.
 * plotReflection then adds discs to the same writer, placed relative to that origin and sized by
 * discRadius. Closing the writer is left to the caller.
 */
#include "generation/layer_plot.h"

#include "text/format.h"

namespace korvale {

namespace {

constexpr double kDiscScale = 50;  // points per reciprocal-space unit

}  // namespace

void writePlotPage(PsWriter& ps, const DosFileSystem& fs, const std::string& fileName, const RunParameters& p,
                   const RunPlan& run, const SpaceGroupEntry& group, const std::string& timeStamp) {
  const std::string layerPrefix = run.axialOrder == 1 ? "h[6]=" : "h[5]=";

  ps.open(fs, fileName, " Created By Janik Orlek's KORVALE", timeStamp);
  ps.defineFdisc();
  ps.defineTdisc();
  ps.defineCircle();
  ps.setFont("Times-BoldItalic", 20);
  ps.printZip(100, 780, -2, 0.5, 0.96, "KORVALE: " + group.symbol);
  ps.setFont("Times-Roman", 10);
  ps.textAt(100, 745, 0, "matrix number (direct lattice) : " + intToTextBlank(p.matrixNumber));
  ps.textAt(100, 730, 0, "wavelength : " + realToTextBlank(p.wavelength, 6, 3));
  ps.textAt(100, 715, 0,
              "theta minimum-maximum : " + realToTextBlank(p.thetaMin, 6, 3) + "-" +
                  realToTextBlank(p.thetaMax, 6, 3));
  ps.textAt(100, 700, 0, "maximum internal component [qi] : " + realToTextBlank(p.qiMax, 5, 2));
  ps.textAt(100, 685, 0, "maximum order : " + p.maxOrderText);
  ps.textAt(100, 670, 0, "extinction rule : " + group.ruleText);
  ps.setFont("Times-Bold", 15);
  ps.centredText(0, 600, 30, 0, "layer: " + layerPrefix + intToText(p.layerLevel));
  ps.setFont("Times-Roman", 5);
  ps.centredText(0, 600, 20, 0, timeStamp);
  // The header is placed in page coordinates, so the shift comes after it; the discs count from
  // (300, 380) as their centre.
  ps.translate(300, 380);
  ps.line("");
  ps.line("%you may change the next line to edit the scaling in X- and Y-direction!");
  ps.scale(1, 1);
  ps.line("");
}

void plotReflection(PsWriter& ps, const RunParameters& p, int n, const BasisMatrix& R, const IndexVector& h,
                    float qi) {
  int layerIndex = n == 5 ? 4 : n == 6 ? 5 : -1;
  // The test for -1 stands first, so another dimension returns before the index is used.
  if (layerIndex < 0 || h.h[layerIndex] != p.layerLevel) return;
  std::array<double, 6> g = reciprocalVector(R, n, h);
  ps.fdisc(kDiscScale * g[0], kDiscScale * g[1], discRadius(qi, p.qiMax), 0);
}

double discRadius(double qi, float qiMax) {
  // Keeps 0 / 0 out of the formula below. With qiMax 0.5, qi 0.25 gives 5 * 0.5 + 0.1 = 2.6.
  if (qiMax == 0) return 5.1;
  return 5 * (1 - qi / static_cast<double>(qiMax)) + 0.1;
}

}  // namespace korvale
