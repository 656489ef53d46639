/*
 * Draws the spots of a ZonePattern as discs within the circle |g| = gMax and returns the picture
 * as PNG or PDF bytes. zoneLayout fixes the scale from gMax, and zoneSpotRadii turns intensities
 * into radii that draw pairs with the spots by index. One draw serves both formats. As with the
 * other bytes returned here, an empty string means that cairo was not available or failed.
 */
#include "pictures/zone_plot.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "pictures/cairo_functions.h"
#include "pictures/drawing.h"
#include "text/format.h"

namespace korvale {

namespace {

using drawing::appendBytes;
using drawing::C;
using drawing::indicesText;
using drawing::niceStep;
using drawing::text;

constexpr double kLargestDisc = 9;   // points, the strongest spot with a model
constexpr std::size_t kLabels = 12;  // the strongest spots labelled at most
const char* const kAngstrom = "\xC3\x85";

// The text brings its own leading space, so the title can append it as it is, and without a direct
// axis it adds nothing.
std::string directText(const ZonePattern& p) {
  if (!p.axis.hasDirect) return "";
  std::string s = " [";
  // Whole components are written without decimals and others with three, as in [1 0 0.618].
  for (int k = 0; k < p.n; ++k)
    s += (k ? " " : "") + formatFixed(p.axis.direct[k], 0, p.axis.direct[k] == std::round(p.axis.direct[k]) ? 0 : 3);
  return s + "]";
}

// Components that are 0 but for rounding are written 0.000, not -0.000.
std::string component(double v) { return formatFixed(std::abs(v) < 5e-4 ? 0.0 : v, 0, 3); }

std::string vectorText(const PhysicalVector& v) {
  return "(" + component(v[0]) + ", " + component(v[1]) + ", " + component(v[2]) + ")";
}

std::string legend(const ZonePattern& p, IntensityScale scale) {
  if (!p.withModel) return "no model: disc radius 5 (1 - qi/qi max) + 0.1 pt, as the layer plot";
  std::string s = "kinematic |F|\xC2\xB2, electron factors (Mott-Bethe)";
  // The literal is split after the plus-minus sign because a hex escape takes in all hex digits
  // that follow it, here the 2 and 0 of 20.
  if (p.thickness > 0)
    s += ", thickness " + formatFixed(p.thickness, 0, 0) + " " + kAngstrom +
         " \xC2\xB1"
         "20 %";
  switch (scale) {
    case IntensityScale::linear:
      return s + "; disc area \xE2\x88\x9D I";
    case IntensityScale::sqrt:
      return s + "; disc area \xE2\x88\x9D \xE2\x88\x9AI";
    case IntensityScale::log:
      return s + "; disc area \xE2\x88\x9D log(1 + I/I min)";
  }
  return s;
}

// Needs a context of the size zoneLayout gives. Spots are painted first and labels later, so that
// discs do not cover the text.
void draw(cairo_t* cr, const ZonePattern& p, IntensityScale scale) {
  const ZoneLayout L = zoneLayout(p);
  const std::vector<double> radii = zoneSpotRadii(p, scale);
  drawing::startPage(cr);
  C().set_source_rgb(cr, 0, 0, 0);
  C().set_font_size(cr, 16);
  text(cr, L.width / 2, 14, zoneTitle(p), 0.5, 0);
  C().set_font_size(cr, 12);
  text(cr, L.width / 2, 38, zoneSubtitle(p), 0.5, 0);

  // The limit |g| = gMax and the spots inside it.
  C().set_source_rgb(cr, 0.75, 0.75, 0.75);
  C().set_line_width(cr, 1);
  // Each circle starts at its own first point, not with a line from the text's end.
  C().move_to(cr, L.centreX + L.radius, L.centreY);
  C().arc(cr, L.centreX, L.centreY, L.radius, 0, 2 * M_PI);
  C().stroke(cr);
  C().set_source_rgb(cr, 0, 0, 0);
  for (std::size_t i = 0; i < p.spots.size(); ++i) {
    // Passes over radii of 0, and NaN as well, which fails the comparison.
    if (!(radii[i] > 0)) continue;
    C().move_to(cr, L.x(p.spots[i].gx) + radii[i], L.y(p.spots[i].gy));
    C().arc(cr, L.x(p.spots[i].gx), L.y(p.spots[i].gy), radii[i], 0, 2 * M_PI);
    C().fill(cr);
  }
  // The direct beam: a ring about the centre.
  C().set_source_rgb(cr, 0.8, 0, 0);
  C().set_line_width(cr, 2);
  // Drawn after the spots, so that a disc at the centre cannot hide the ring.
  C().move_to(cr, L.centreX + 7, L.centreY);
  C().arc(cr, L.centreX, L.centreY, 7, 0, 2 * M_PI);
  C().stroke(cr);

  // The indices of the strongest spots beside them, none over another.
  std::vector<std::size_t> order(p.spots.size());
  std::iota(order.begin(), order.end(), 0);
  // A stable sort keeps equal radii in spot order, so the same pattern gets the same labels each
  // time.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return radii[a] > radii[b]; });
  C().set_font_size(cr, 8);
  C().set_source_rgb(cr, 0, 0, 0.6);
  struct Box {
    double x0, y0, x1, y1;
  };
  std::vector<Box> boxes;
  // Counts the labels placed, not those tried: a label skipped below leaves its place to the next
  // strongest spot.
  for (std::size_t r = 0; r < order.size() && boxes.size() < kLabels; ++r) {
    const std::size_t i = order[r];
    // Radii fall along the order, so after the first empty one no later spot has a disc to label.
    if (!(radii[i] > 0)) break;
    const std::string label = indicesText(p.spots[i].indices, p.n);
    cairo_text_extents_t e;
    // Measured at the font size set above; changing the size between here and the drawing would
    // make the boxes wrong.
    C().text_extents(cr, label.c_str(), &e);
    const double x0 = L.x(p.spots[i].gx) + radii[i] + 2, y0 = L.y(p.spots[i].gy) - e.height / 2;
    const Box box{x0, y0, x0 + e.width, y0 + e.height};
    // A label that would run off the right edge is dropped, not moved, and reserves no box.
    if (box.x1 > L.width) continue;
    const bool overlaps = std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) {
      // Two boxes overlap only if their spans meet on both axes. The comparisons are strict, so
      // boxes that merely touch are both kept.
      return box.x0 < b.x1 && b.x0 < box.x1 && box.y0 < b.y1 && b.y0 < box.y1;
    });
    if (overlaps) continue;
    boxes.push_back(box);
    text(cr, x0, y0, label, 0, 0);
  }

  // The scale bar and the legend.
  C().set_source_rgb(cr, 0, 0, 0);
  C().set_line_width(cr, 3);
  C().move_to(cr, L.barLeft, L.barY);
  C().line_to(cr, L.barLeft + L.barLength, L.barY);
  C().stroke(cr);
  C().set_font_size(cr, 11);
  text(cr, L.barLeft + L.barLength / 2, L.barY - 6,
       formatFixed(L.barInverseNm, 0, L.barInverseNm < 1 ? 2 : 0) + " nm\xE2\x81\xBB\xC2\xB9", 0.5, 1);
  C().set_font_size(cr, 10);
  // Some room on the right: glyphs from a fallback font (the root sign) measure short.
  text(cr, L.width - 40, L.barY - 14, "beam " + vectorText(p.frame.beam) + ", x " + vectorText(p.frame.x), 1, 0.5);
  text(cr, L.width - 40, L.barY + 6, legend(p, scale), 1, 0.5);
}

// The caller receives the surface and must destroy it; only the context is released here.
cairo_surface_t* drawnImage(const ZonePattern& p, IntensityScale scale) {
  const ZoneLayout L = zoneLayout(p);
  cairo_surface_t* surface =
      C().image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(L.width), static_cast<int>(L.height));
  cairo_t* cr = C().create(surface);
  draw(cr, p, scale);
  C().destroy(cr);
  return surface;
}

}  // namespace

// Accepts exactly the lower-case names that intensityScaleName returns, so a new scale has to be
// added to both.
std::optional<IntensityScale> parseIntensityScale(std::string_view text) {
  if (text == "linear") return IntensityScale::linear;
  if (text == "sqrt") return IntensityScale::sqrt;
  if (text == "log") return IntensityScale::log;
  return std::nullopt;
}

std::string intensityScaleName(IntensityScale scale) {
  switch (scale) {
    case IntensityScale::linear:
      return "linear";
    case IntensityScale::sqrt:
      return "sqrt";
    case IntensityScale::log:
      return "log";
  }
  return "";
}

ZoneLayout zoneLayout(const ZonePattern& pattern) {
  ZoneLayout L;
  // A gMax of 0 or less gives a scale and a bar of 0 instead of a division by zero.
  L.pixelsPerInverseAngstrom = pattern.gMax > 0 ? L.radius / pattern.gMax : 0;
  // About a quarter of the limit's diameter, in 1/nm (10 per 1/Angstrom).
  L.barInverseNm = pattern.gMax > 0 ? niceStep(pattern.gMax * 10, 4) : 0;
  // Dividing by 10 brings the bar back to 1/Angstrom: a bar of 5 per nm covers 0.5 per Angstrom
  // times the scale.
  L.barLength = L.barInverseNm / 10 * L.pixelsPerInverseAngstrom;
  return L;
}

// Gives one radius per spot, in spot order. Without a model the spot's own discRadius is used
// unchanged and scale has no effect.
std::vector<double> zoneSpotRadii(const ZonePattern& p, IntensityScale scale) {
  std::vector<double> radii(p.spots.size(), 0);
  if (!p.withModel) {
    for (std::size_t i = 0; i < p.spots.size(); ++i) radii[i] = p.spots[i].discRadius;
    return radii;
  }
  double largest = 0, weakest = 0;
  for (const ZoneSpot& s : p.spots) {
    largest = std::max(largest, s.intensity);
    // A weakest of 0 means that no positive intensity has been met yet.
    if (s.intensity > 0 && (weakest == 0 || s.intensity < weakest)) weakest = s.intensity;
  }
  if (!(largest > 0)) return radii;
  // The floor of a millionth of the largest keeps one nearly absent spot from stretching the log
  // scale. With intensities from 1e-9 to 1000, iMin is 0.001; a spot of 1 then weighs log(1001) =
  // 6.9 against 13.8 for the strongest, which gives a radius of 6.4.
  const double iMin = std::max(weakest, 1e-6 * largest);
  auto weight = [&](double i) {
    if (!(i > 0)) return 0.0;
    switch (scale) {
      case IntensityScale::linear:
        return i;
      case IntensityScale::sqrt:
        return std::sqrt(i);
      case IntensityScale::log:
        return std::log1p(i / iMin);
    }
    return 0.0;
  };
  // Positive on each of the three scales because largest is, so the division below is defined.
  const double top = weight(largest);
  // The square root makes the disc's area, not its radius, follow the weight. A quarter of the
  // largest intensity gives radius 4.5 on the linear scale; on the sqrt scale a sixteenth does.
  for (std::size_t i = 0; i < p.spots.size(); ++i)
    radii[i] = kLargestDisc * std::sqrt(weight(p.spots[i].intensity) / top);
  return radii;
}

std::string zoneTitle(const ZonePattern& p) { return p.groupSymbol + "   zone axis " + p.axis.name + directText(p); }

std::string zoneSubtitle(const ZonePattern& p) {
  std::string constants = "a = " + formatFixed(p.a, 0, 4) + " " + kAngstrom;
  // The second constant is shown only for n = 5.
  if (p.n == 5) constants += ", c = " + formatFixed(p.c, 0, 4) + " " + kAngstrom;
  return constants + "   " + formatFixed(p.kiloVolts, 0, 0) + " kV (\xCE\xBB = " + formatFixed(p.wavelength, 0, 6) +
         " " + kAngstrom + ")   qi \xE2\x89\xA4 " + formatFixed(p.qiMax, 0, 2) + "   |g| \xE2\x89\xA4 " +
         formatFixed(p.gMax, 0, 2) + " " + kAngstrom + "\xE2\x81\xBB\xC2\xB9";
}

std::string zonePng(const ZonePattern& pattern, IntensityScale scale) {
  if (!cairoFunctions()) return {};
  cairo_surface_t* image = drawnImage(pattern, scale);
  std::string bytes;
  if (C().surface_write_to_png_stream(image, appendBytes, &bytes) != CAIRO_STATUS_SUCCESS) bytes.clear();
  C().surface_destroy(image);
  return bytes;
}

std::string zonePdf(const ZonePattern& pattern, IntensityScale scale) {
  if (!cairoFunctions()) return {};
  const ZoneLayout L = zoneLayout(pattern);
  std::string bytes;
  cairo_surface_t* surface = C().pdf_surface_create_for_stream(appendBytes, &bytes, L.width, L.height);
  cairo_t* cr = C().create(surface);
  draw(cr, pattern, scale);
  C().destroy(cr);
  // The end of the PDF reaches bytes only here, so the status is checked afterwards and a failed
  // file is emptied.
  C().surface_finish(surface);
  if (C().surface_status(surface) != CAIRO_STATUS_SUCCESS) bytes.clear();
  C().surface_destroy(surface);
  return bytes;
}

}  // namespace korvale
