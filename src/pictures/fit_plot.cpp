/*
 * Builds the picture of a fit and draws it with cairo as PNG or PDF. fitPicture gathers the
 * titles, curves and ticks from the scan, the setup and the result; fitLayout then derives the
 * axis ranges from those curves, and FitLayout's methods turn angles and intensities into page
 * positions. Both outputs go through the one draw function, so a change there shows in both. The
 * callers must find cairo loaded before anything is drawn, because C() dereferences the function
 * table unchecked.
 */
#include "pictures/fit_plot.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "pictures/cairo_functions.h"
#include "pictures/drawing.h"
#include "powder/powder_geometry.h"
#include "text/format.h"

namespace korvale {

namespace {

using drawing::appendBytes;
using drawing::C;
using drawing::indicesText;
using drawing::niceStep;
using drawing::text;

// Red, green and blue from 0 to 1. The curves and the legend take their colours from these same
// constants, so a change here keeps them matched.
constexpr double kObserved[3] = {0.85, 0, 0};
constexpr double kCalculated[3] = {0, 0, 0.8};
constexpr double kBackground[3] = {0.55, 0.55, 0.55};
constexpr double kDifference[3] = {0, 0.55, 0};

void colour(cairo_t* cr, const double (&rgb)[3]) { C().set_source_rgb(cr, rgb[0], rgb[1], rgb[2]); }

// x may be longer than y but not shorter, since y sets the number of points. An empty y draws
// nothing.
void curve(cairo_t* cr, const std::vector<double>& x, const std::vector<double>& y, const FitLayout& L) {
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (i == 0)
      C().move_to(cr, L.x(x[i]), L.y(y[i]));
    else
      C().line_to(cr, L.x(x[i]), L.y(y[i]));
  }
  C().stroke(cr);
}

// The count an intensity axis mark stands for, and where.
std::vector<double> intensityMarks(const FitLayout& L, IntensityScale scale) {
  std::vector<double> marks;
  if (scale == IntensityScale::log) {
    // Powers of ten from 1 up. Their scaled values grow with c, so the loop ends once one passes
    // the top.
    for (double c = 1; scaledIntensity(c, scale) <= L.high; c *= 10)
      if (scaledIntensity(c, scale) >= L.low) marks.push_back(c);
    return marks;
  }
  // Nice steps in counts up to the top, thinned to about eight marks.
  const double top = scale == IntensityScale::sqrt ? L.high * L.high : L.high;
  // The layout's limits are square roots here, so they are squared back into counts; the margin
  // below zero is cut to 0 first, as squaring would turn it positive. With limits of 0 and 30 the
  // counts run from 0 to 900, the step is 200 and the marks are 0, 200, 400, 600 and 800.
  const double bottom = scale == IntensityScale::sqrt ? std::max(L.low, 0.0) * std::max(L.low, 0.0) : L.low;
  if (!(top > bottom)) return marks;
  const double step = niceStep(top - bottom, scale == IntensityScale::sqrt ? 5 : 8);
  // The small allowance keeps a mark that lies exactly on the top from being lost to rounding in
  // the repeated addition.
  for (double c = std::ceil(bottom / step) * step; c <= top + 1e-9 * step; c += step) marks.push_back(c);
  return marks;
}

// What is drawn later covers what came before, so the order of the blocks matters. Both clipped
// blocks sit between save and restore; without the restore, the ticks, labels and axes outside the
// frame would be cut away.
void draw(cairo_t* cr, const FitPicture& picture) {
  const FitLayout L = fitLayout(picture);
  drawing::startPage(cr);

  C().set_source_rgb(cr, 0, 0, 0);
  C().set_font_size(cr, 15);
  text(cr, L.width / 2, 14, picture.title, 0.5, 0);
  C().set_font_size(cr, 12);
  text(cr, L.width / 2, 38, picture.subtitle, 0.5, 0);

  // The curves, clipped to the frame: the background, the observed points,
  // the calculated line over them.
  C().save(cr);
  C().rectangle(cr, L.left, L.top, L.right - L.left, L.bottom - L.top);
  C().clip(cr);
  C().set_line_width(cr, 1);
  colour(cr, kBackground);
  curve(cr, picture.twoTheta, picture.background, L);
  colour(cr, kObserved);
  for (std::size_t i = 0; i < picture.observed.size(); ++i) {
    const double x = L.x(picture.twoTheta[i]), y = L.y(picture.observed[i]);
    // Moving to the circle's starting point opens a new subpath. Otherwise arc would draw a line
    // from the previous circle to this one, and the single fill after the loop would fill the
    // shapes between them.
    C().move_to(cr, x + 1.6, y);
    C().arc(cr, x, y, 1.6, 0, 2 * M_PI);
  }
  C().fill(cr);
  colour(cr, kCalculated);
  curve(cr, picture.twoTheta, picture.calculated, L);
  C().restore(cr);

  // The difference, on the frame's scale about its zero line.
  C().save(cr);
  C().rectangle(cr, L.left, L.differenceTop, L.right - L.left, L.differenceBottom - L.differenceTop);
  C().clip(cr);
  C().set_source_rgb(cr, 0.7, 0.7, 0.7);
  // Equal arguments give a zero difference, so this is the strip's middle line.
  C().move_to(cr, L.left, L.difference(0, 0));
  C().line_to(cr, L.right, L.difference(0, 0));
  C().stroke(cr);
  colour(cr, kDifference);
  for (std::size_t i = 0; i < picture.observed.size(); ++i) {
    const double x = L.x(picture.twoTheta[i]), y = L.difference(picture.observed[i], picture.calculated[i]);
    if (i == 0)
      C().move_to(cr, x, y);
    else
      C().line_to(cr, x, y);
  }
  C().stroke(cr);
  C().restore(cr);

  // Ticks, one per class, and the indices of the strongest on their lines.
  C().set_source_rgb(cr, 0, 0, 0);
  for (const FitPicture::Tick& t : picture.ticks) {
    C().move_to(cr, L.x(t.twoTheta), L.tickTop);
    C().line_to(cr, L.x(t.twoTheta), L.tickBottom);
  }
  C().stroke(cr);
  C().set_font_size(cr, 9);
  C().set_source_rgb(cr, 0.1, 0.1, 0.1);
  for (std::size_t k : labelledFitTicks(picture)) {
    const FitPicture::Tick& t = picture.ticks[k];
    double top = L.low;
    // The search needs the angles in ascending order. It finds the first scan point at or above
    // the tick, and the label then stands over the higher of the observed and calculated values
    // there.
    const auto at = std::lower_bound(picture.twoTheta.begin(), picture.twoTheta.end(), t.twoTheta);
    if (at != picture.twoTheta.end()) {
      const std::size_t i = static_cast<std::size_t>(at - picture.twoTheta.begin());
      top = std::max(picture.observed[i], picture.calculated[i]);
    }
    text(cr, L.x(t.twoTheta), std::max(L.y(top) - 6, L.top + 2), indicesText(t.indices, picture.n), 0.5, 1);
  }

  // The legend, in the frame's upper right corner.
  C().set_font_size(cr, 11);
  const char* names[] = {"observed", "calculated", "background", "observed \xE2\x88\x92 calculated"};
  // In the same order as the names; the first entry is shown as a dot, the others as a line.
  const double* colours[] = {kObserved, kCalculated, kBackground, kDifference};
  for (int k = 0; k < 4; ++k) {
    const double y = L.top + 14 + 16 * k, x = L.right - 190;
    C().set_source_rgb(cr, colours[k][0], colours[k][1], colours[k][2]);
    if (k == 0) {
      C().move_to(cr, x + 14, y);
      C().arc(cr, x + 12, y, 2, 0, 2 * M_PI);
      C().fill(cr);
    } else {
      C().set_line_width(cr, 2);
      C().move_to(cr, x, y);
      C().line_to(cr, x + 24, y);
      C().stroke(cr);
    }
    C().set_source_rgb(cr, 0, 0, 0);
    text(cr, x + 32, y, names[k], 0, 0.5);
  }

  // Axes: 2theta below the difference strip, intensity on the left.
  C().set_source_rgb(cr, 0, 0, 0);
  C().set_line_width(cr, 1.5);
  C().rectangle(cr, L.left, L.top, L.right - L.left, L.bottom - L.top);
  C().stroke(cr);
  C().set_line_width(cr, 1);
  C().rectangle(cr, L.left, L.differenceTop, L.right - L.left, L.differenceBottom - L.differenceTop);
  C().stroke(cr);
  C().set_font_size(cr, 11);
  const double xStep = niceStep(L.twoThetaMax - L.twoThetaMin, 10);
  // Starts at the first multiple of the step inside the range: from 12.3 with a step of 5 the
  // first mark is 15. The allowance at the end again catches a last mark shifted by rounding.
  for (double v = std::ceil(L.twoThetaMin / xStep) * xStep; v <= L.twoThetaMax + 1e-6 * xStep; v += xStep) {
    for (double edge : {L.bottom, L.differenceBottom}) {
      C().move_to(cr, L.x(v), edge);
      C().line_to(cr, L.x(v), edge - 5);
    }
    text(cr, L.x(v), L.differenceBottom + 6, formatFixed(v, 0, xStep < 1 ? 1 : 0), 0.5, 0);
  }
  // From here the marks collect in one path, which showing text does not clear, and the stroke
  // after the loop draws them together. The move inside text also keeps them unconnected.
  C().move_to(cr, L.left - 5, L.difference(0, 0));
  C().line_to(cr, L.left, L.difference(0, 0));
  text(cr, L.left - 8, L.difference(0, 0), "0", 1, 0.5);
  for (double c : intensityMarks(L, picture.scale)) {
    const double y = L.y(c);
    C().move_to(cr, L.left - 5, y);
    C().line_to(cr, L.left, y);
    text(cr, L.left - 8, y, formatFixed(c, 0, 0), 1, 0.5);
  }
  C().stroke(cr);
  C().set_font_size(cr, 13);
  text(cr, (L.left + L.right) / 2, L.differenceBottom + 24, "2\xCE\xB8 (degrees)", 0.5, 0);
  const std::string axis =
      picture.scale == IntensityScale::linear ? "counts" : "counts (" + intensityScaleName(picture.scale) + " scale)";
  // The turn makes the words run upwards. After it, the relative move goes along the writing
  // direction, so half the text's width back centres the words on the frame's height. The restore
  // ends the turn.
  C().save(cr);
  C().move_to(cr, 22, (L.top + L.bottom) / 2);
  C().rotate(cr, -M_PI / 2);
  cairo_text_extents_t e;
  C().text_extents(cr, axis.c_str(), &e);
  C().rel_move_to(cr, -e.width / 2, 0);
  C().show_text(cr, axis.c_str());
  C().restore(cr);
}

// The caller owns the returned surface and must destroy it. Destroying the context gives up just
// the context's own hold on it.
cairo_surface_t* drawnImage(const FitPicture& picture) {
  const FitLayout L = fitLayout(picture);
  cairo_surface_t* surface =
      C().image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(L.width), static_cast<int>(L.height));
  cairo_t* cr = C().create(surface);
  draw(cr, picture);
  C().destroy(cr);
  return surface;
}

}  // namespace

double scaledIntensity(double y, IntensityScale scale) {
  const double sign = y < 0 ? -1 : 1;
  switch (scale) {
    case IntensityScale::linear:
      return y;
    case IntensityScale::sqrt:
      return sign * std::sqrt(std::abs(y));
    // Adding 1 keeps a count of 0 defined, at 0; 99 gives 2 and -99 gives -2. The square root
    // likewise takes -9 to -3.
    case IntensityScale::log:
      return sign * std::log10(1 + std::abs(y));
  }
  return y;
}

double FitLayout::x(double twoTheta) const {
  return left + (twoTheta - twoThetaMin) / (twoThetaMax - twoThetaMin) * (right - left);
}

// low falls on the bottom edge and high on the top edge. The subtraction is there because page y
// grows downwards.
double FitLayout::y(double intensity) const {
  return bottom - (scaledIntensity(intensity, scale_) - low) / (high - low) * (bottom - top);
}

// Each value is scaled before subtracting, because the scale of a difference is not the difference
// of the scales. Dividing by the frame's height rather than the strip's keeps equal distances:
// with limits of 0 and 100 a difference of 10 is 37 points, drawn at 515, above the zero line at
// 552.
double FitLayout::difference(double observed, double calculated) const {
  const double delta = scaledIntensity(observed, scale_) - scaledIntensity(calculated, scale_);
  return (differenceTop + differenceBottom) / 2 - delta / (high - low) * (bottom - top);
}

// Takes the first and last angles as the limits, so the scan must ascend. The results keep both
// ranges wider than zero, which the divisions in x, y and difference rely on.
FitLayout fitLayout(const FitPicture& picture) {
  FitLayout L;
  L.scale_ = picture.scale;
  if (!picture.twoTheta.empty()) {
    L.twoThetaMin = picture.twoTheta.front();
    L.twoThetaMax = picture.twoTheta.back();
  }
  if (!(L.twoThetaMax > L.twoThetaMin)) L.twoThetaMax = L.twoThetaMin + 1;
  double low = INFINITY, high = -INFINITY;
  for (const std::vector<double>* curve : {&picture.observed, &picture.calculated, &picture.background})
    for (double v : *curve) {
      low = std::min(low, scaledIntensity(v, picture.scale));
      high = std::max(high, scaledIntensity(v, picture.scale));
    }
  // Without any values low is still infinite and the range becomes 0 to 1; a flat curve at 50 gets
  // 50 to 51.
  if (!(high > low)) {
    low = std::isfinite(low) ? low : 0;
    high = low + 1;
  }
  // Room above the highest point for its label, a little below the lowest.
  const double span = high - low;
  // The margins are in scaled units: values from 0 to 100 give limits of -2 and 108.
  L.low = low - 0.02 * span;
  L.high = high + 0.08 * span;
  return L;
}

std::vector<std::size_t> labelledFitTicks(const FitPicture& picture) {
  std::vector<double> intensities;
  // Pushed in the order of the ticks, so the positions returned are valid indices into
  // picture.ticks.
  for (const auto& tick : picture.ticks) intensities.push_back(tick.intensity);
  return drawing::labelledStrongest(intensities);
}

FitPicture fitPicture(const FitScan& scan, const FitSetup& setup, const FitResult& result, const std::string& symbol,
                      IntensityScale scale) {
  FitPicture picture;
  picture.n = setup.n;
  picture.scale = scale;
  // Takes the value the fit reports under this name, or the setup's value if the result has none.
  auto value = [&](const char* name, double otherwise) {
    const FitValue* v = result.value(name);
    return v ? v->value : otherwise;
  };
  const double a = value("a", setup.a), c = setup.n == 5 ? value("c", setup.c) : a, zero = value("zero", setup.zero);
  picture.title = (symbol.empty() ? std::string() : symbol + "    ") + "a = " + formatFixed(a, 0, 5) + " \xC3\x85";
  if (setup.n == 5) picture.title += ", c = " + formatFixed(c, 0, 5) + " \xC3\x85";
  picture.title += ", zero = " + formatFixed(zero, 0, 4) +
                   "\xC2\xB0    \xCE\xBB = " + formatFixed(setup.wavelength, 0, 5) + " \xC3\x85";
  picture.subtitle = "Le Bail fit    Rwp = " + formatFixed(100 * result.rwp, 0, 2) +
                     " %, Rp = " + formatFixed(100 * result.rp, 0, 2) +
                     " %, Rexp = " + formatFixed(100 * result.rexp, 0, 2) +
                     " %, GOF = " + formatFixed(result.gof, 0, 3) + "    " + result.profileName;
  // The titles are already set, so a failed fit still gives a page with its heading. The length
  // check matters to draw, which uses one index for the angles and the calculated curve.
  if (!result.ok || result.calculated.size() != scan.twoTheta.size()) return picture;
  picture.twoTheta = scan.twoTheta;
  picture.observed = scan.counts;
  picture.calculated = result.calculated;
  picture.background = result.background;
  for (const FitGroup& g : result.groups) {
    // A group's observed intensity is shared out by multiplicity: 120 over classes of 8 and 4
    // gives 80 and 40. The classes outside the scan count in the sum too, so leaving out their
    // ticks does not raise the shares of the others.
    double members = 0;
    for (std::size_t k : g.classes) members += setup.classes[k].multiplicity;
    for (std::size_t k : g.classes) {
      const FitClass& fc = setup.classes[k];
      // The zero shift is added so that the tick lies on the scan's own angle axis.
      const double at = twoTheta(fc.parts, a, c, setup.wavelength).value + zero;
      // Written as a negation so that an angle that is not a number is skipped as well.
      if (!(at >= scan.twoTheta.front() && at <= scan.twoTheta.back())) continue;
      picture.ticks.push_back({at, members > 0 ? g.observed * fc.multiplicity / members : 0, fc.indices});
    }
  }
  return picture;
}

std::string fitPng(const FitPicture& picture) {
  if (!cairoFunctions()) return {};
  cairo_surface_t* image = drawnImage(picture);
  std::string bytes;
  // A failed write may leave some bytes behind, so they are dropped and the caller sees an empty
  // string.
  if (C().surface_write_to_png_stream(image, appendBytes, &bytes) != CAIRO_STATUS_SUCCESS) bytes.clear();
  C().surface_destroy(image);
  return bytes;
}

std::string fitPdf(const FitPicture& picture) {
  if (!cairoFunctions()) return {};
  const FitLayout L = fitLayout(picture);
  std::string bytes;
  cairo_surface_t* surface = C().pdf_surface_create_for_stream(appendBytes, &bytes, L.width, L.height);
  cairo_t* cr = C().create(surface);
  draw(cr, picture);
  C().destroy(cr);
  // Finishing writes out the rest of the PDF through appendBytes, so it must come before the
  // status check and before bytes is returned; the status then also covers errors from those last
  // writes.
  C().surface_finish(surface);
  if (C().surface_status(surface) != CAIRO_STATUS_SUCCESS) bytes.clear();
  C().surface_destroy(surface);
  return bytes;
}

}  // namespace korvale
