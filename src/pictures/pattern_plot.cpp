/*
 * Turns a simulated pattern into PNG and PDF bytes with cairo. A PatternPicture carries all that
 * is shown; plotLayout derives the frame and the 2theta range from it, and draw paints the same
 * content on an image or a PDF surface, so both formats share one set of coordinates. The
 * functions that return bytes ask cairoFunctions() first, because the drawing beneath them calls
 * through C() without checking. An empty string is their sign of failure.
 */
#include "pictures/pattern_plot.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <numeric>

#include "generation/program.h"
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

// Paints back to front, so later parts cover earlier ones. Colour, line width and font size stay
// set on the context, so a part that needs other values must set them before it draws. The context
// stays the caller's to destroy.
void draw(cairo_t* cr, const PatternPicture& picture) {
  const PlotLayout L = plotLayout(picture);
  C().set_source_rgb(cr, 1, 1, 1);
  C().paint(cr);
  C().select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

  // Title.
  C().set_source_rgb(cr, 0, 0, 0);
  C().set_font_size(cr, 16);
  text(cr, L.width / 2, 20, picture.title, 0.5, 0);

  // The curve, clipped to the frame.
  C().save(cr);
  C().rectangle(cr, L.left, L.top, L.right - L.left, L.bottom - L.top);
  // The restore below lifts this clip. Without it the tick strip and the axis texts, which lie
  // outside the frame, would be cut away.
  C().clip(cr);
  C().set_source_rgb(cr, 0, 0, 0.8);
  C().set_line_width(cr, 1);
  const SimulatedPattern& p = picture.pattern;
  for (std::size_t i = 0; i < p.intensity.size(); ++i) {
    const double x = L.x(p.twoTheta(i)), y = L.y(p.intensity[i]);
    if (i == 0)
      C().move_to(cr, x, y);
    else
      C().line_to(cr, x, y);
  }
  // Must come before the restore: the clip acts when the path is painted, not while it is built.
  C().stroke(cr);
  C().restore(cr);

  // The indices of the strongest classes, on their peaks.
  C().set_font_size(cr, 9);
  C().set_source_rgb(cr, 0.1, 0.1, 0.1);
  for (std::size_t k : labelledTicks(picture)) {
    const PatternPicture::Tick& t = picture.ticks[k];
    // The curve's height at the peak: the nearest point of the pattern.
    double top = 0;
    if (!p.intensity.empty() && p.step > 0) {
      // With a first angle of 10 and a step of 0.01, a tick at 25.004 gives 1500.4 and so point
      // 1500.
      const double at = std::round((t.twoTheta - p.firstTwoTheta) / p.step);
      // The range is tested on the double, since a negative one has no defined conversion to an
      // unsigned index. A tick off the grid keeps a height of 0.
      if (at >= 0 && at < static_cast<double>(p.intensity.size())) top = p.intensity[static_cast<std::size_t>(at)];
    }
    // y grows downwards, so max stops the label from rising over the frame. At intensity 100 the
    // anchor is 109.6 - 4 = 105.6; at 115 it would be 56 and is held at 62.
    text(cr, L.x(t.twoTheta), std::max(L.y(top) - 4, L.top + 2), indicesText(t.indices, picture.n), 0.5, 1);
  }

  // Ticks, one per class.
  C().set_source_rgb(cr, 0.2, 0.2, 0.2);
  C().set_line_width(cr, 1);
  for (const PatternPicture::Tick& t : picture.ticks) {
    // Nothing clips the ticks, so one outside the range would land beside the frame.
    if (t.twoTheta < L.twoThetaMin || t.twoTheta > L.twoThetaMax) continue;
    C().move_to(cr, L.x(t.twoTheta), L.tickTop);
    C().line_to(cr, L.x(t.twoTheta), L.tickBottom);
  }
  C().stroke(cr);

  // Axes: 2theta along the bottom of the frame, intensity on the left.
  C().set_source_rgb(cr, 0, 0, 0);
  C().set_line_width(cr, 1.5);
  C().move_to(cr, L.left, L.top);
  C().line_to(cr, L.left, L.bottom);
  C().line_to(cr, L.right, L.bottom);
  C().stroke(cr);
  C().set_line_width(cr, 1);
  C().set_font_size(cr, 11);
  const double xStep = niceStep(L.twoThetaMax - L.twoThetaMin, 10);
  // The numbers go below the lowest strip, at 470 without observed peaks or 580 with them, while
  // their marks stay on the frame.
  const double axisBottom = picture.observed.empty() ? L.tickBottom : L.residualBottom;
  // Starts at the first multiple of the step inside the range: from 12 with a step of 10,
  // ceil(1.2) * 10 = 20. The 1e-9 keeps a last mark that summing has pushed just past the end.
  for (double v = std::ceil(L.twoThetaMin / xStep) * xStep; v <= L.twoThetaMax + 1e-9; v += xStep) {
    C().move_to(cr, L.x(v), L.bottom);
    C().line_to(cr, L.x(v), L.bottom + 5);
    text(cr, L.x(v), axisBottom + 6, formatFixed(v, 0, xStep < 1 ? 1 : 0), 0.5, 0);
  }
  for (double v = 0; v <= 100 + 1e-9; v += 20) {
    C().move_to(cr, L.left - 5, L.y(v));
    C().line_to(cr, L.left, L.y(v));
    text(cr, L.left - 8, L.y(v), formatFixed(v, 0, 0), 1, 0.5);
  }
  C().stroke(cr);
  C().set_font_size(cr, 13);
  text(cr, (L.left + L.right) / 2, axisBottom + 24, "2\xCE\xB8 (degrees)", 0.5, 0);
  C().save(cr);
  C().move_to(cr, 22, (L.top + L.bottom) / 2);
  // The current point keeps its place on the page when the axes turn. From here the text runs
  // upwards, and the relative move by half its width goes down the page, which centres the word on
  // the frame.
  C().rotate(cr, -M_PI / 2);
  cairo_text_extents_t e;
  C().text_extents(cr, "intensity", &e);
  C().rel_move_to(cr, -e.width / 2, 0);
  C().show_text(cr, "intensity");
  C().restore(cr);

  if (picture.observed.empty()) return;
  // Observed peaks: red triangles above the curve; their residuals below.
  double largest = 0.01;
  // The largest residual sets the strip's scale. Starting from 0.01 degrees avoids a division by
  // zero when all residuals are 0 and keeps tiny ones from filling the strip.
  for (const ObservedPeak& o : picture.observed)
    if (o.indexed) largest = std::max(largest, std::abs(o.residual));
  const double mid = (L.residualTop + L.residualBottom) / 2;
  // The 4 points of margin hold the dots, of radius 3, inside the strip: half is 36 about a middle
  // of 540, so the largest positive residual sits at 504.
  const double half = (L.residualBottom - L.residualTop) / 2 - 4;
  C().set_source_rgb(cr, 0.5, 0.5, 0.5);
  C().rectangle(cr, L.left, L.residualTop, L.right - L.left, L.residualBottom - L.residualTop);
  C().move_to(cr, L.left, mid);
  C().line_to(cr, L.right, mid);
  C().stroke(cr);
  C().set_font_size(cr, 9);
  C().set_source_rgb(cr, 0, 0, 0);
  text(cr, L.left - 8, L.residualTop, "+" + formatFixed(largest, 0, 3), 1, 0);
  text(cr, L.left - 8, L.residualBottom, "-" + formatFixed(largest, 0, 3), 1, 1);
  text(cr, L.left - 8, mid, "obs-calc", 1, 0.5);
  for (const ObservedPeak& o : picture.observed) {
    if (o.twoTheta < L.twoThetaMin || o.twoTheta > L.twoThetaMax) continue;
    const double x = L.x(o.twoTheta);
    C().set_source_rgb(cr, o.indexed ? 0.8 : 0.5, 0, 0);
    C().move_to(cr, x, L.top + 10);
    C().line_to(cr, x - 4, L.top + 2);
    C().line_to(cr, x + 4, L.top + 2);
    C().close_path(cr);
    C().fill(cr);
    if (o.indexed) {
      // Subtracted because y grows downwards: a peak observed above its calculated angle is drawn
      // above the middle line. With largest 0.02, a residual of 0.01 gives 540 - 18 = 522.
      C().arc(cr, x, mid - o.residual / largest * half, 3, 0, 2 * M_PI);
      C().fill(cr);
    } else {
      // A peak without indices has no residual to show, so a cross on the middle line stands in
      // for the dot.
      C().move_to(cr, x - 3, mid - 3);
      C().line_to(cr, x + 3, mid + 3);
      C().move_to(cr, x + 3, mid - 3);
      C().line_to(cr, x - 3, mid + 3);
      C().stroke(cr);
    }
  }
}

}  // namespace

// Linear from the 2theta range to the frame: for 10 to 60 degrees, 35 falls at 80 + 0.5 * 890 =
// 525. The range must not be empty, which plotLayout sees to.
double PlotLayout::x(double twoTheta) const {
  return left + (twoTheta - twoThetaMin) / (twoThetaMax - twoThetaMin) * (right - left);
}

double PlotLayout::y(double intensity) const { return bottom - intensity / intensityTop * (bottom - top); }

// The results index picture.ticks, because the intensities are passed on in tick order, one for
// each tick.
std::vector<std::size_t> labelledTicks(const PatternPicture& picture) {
  std::vector<double> intensities;
  for (const auto& tick : picture.ticks) intensities.push_back(tick.intensity);
  return drawing::labelledStrongest(intensities);
}

PlotLayout plotLayout(const PatternPicture& picture) {
  PlotLayout L;
  const SimulatedPattern& p = picture.pattern;
  L.twoThetaMin = p.firstTwoTheta;
  L.twoThetaMax = p.intensity.size() > 1 ? p.twoTheta(p.intensity.size() - 1) : p.firstTwoTheta + 1;
  // Written as a negation so that a NaN end is replaced too; x() divides by this range.
  if (!(L.twoThetaMax > L.twoThetaMin)) L.twoThetaMax = L.twoThetaMin + 1;
  // Without observed peaks the residual strip is left out.
  L.height = picture.observed.empty() ? 530 : 640;
  return L;
}

namespace {

// The picture drawn into an image; the caller destroys the surface.
cairo_surface_t* drawnImage(const PatternPicture& picture) {
  const PlotLayout L = plotLayout(picture);
  cairo_surface_t* surface =
      C().image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(L.width), static_cast<int>(L.height));
  cairo_t* cr = C().create(surface);
  draw(cr, picture);
  // Releases only the context's hold on the surface; the reference from its creation goes to the
  // caller.
  C().destroy(cr);
  return surface;
}

// Takes over the image and destroys it whether or not the writing succeeds. Bytes written before a
// failure are dropped, so the result is whole or empty.
std::string pngBytes(cairo_surface_t* image) {
  std::string bytes;
  if (C().surface_write_to_png_stream(image, appendBytes, &bytes) != CAIRO_STATUS_SUCCESS) bytes.clear();
  C().surface_destroy(image);
  return bytes;
}

}  // namespace

std::string patternPng(const PatternPicture& picture) {
  if (!cairoFunctions()) return {};
  return pngBytes(drawnImage(picture));
}

std::string patternPdf(const PatternPicture& picture) {
  if (!cairoFunctions()) return {};
  const PlotLayout L = plotLayout(picture);
  std::string bytes;
  cairo_surface_t* surface = C().pdf_surface_create_for_stream(appendBytes, &bytes, L.width, L.height);
  cairo_t* cr = C().create(surface);
  draw(cr, picture);
  C().destroy(cr);
  // Finishing sends the rest of the PDF through appendBytes, so the status is read after it and
  // bytes must outlive the surface.
  C().surface_finish(surface);
  if (C().surface_status(surface) != CAIRO_STATUS_SUCCESS) bytes.clear();
  C().surface_destroy(surface);
  return bytes;
}

PatternPictureFiles patternPngAndPdf(const PatternPicture& picture, const std::function<bool()>& stop) {
  if (!cairoFunctions()) return {};
  // An empty std::function throws when called, so it is tested first.
  const auto stopped = [&stop] { return stop && stop(); };
  if (stopped()) throw EscapeDuringRun{};
  // Drawing both at the same moment changes the PNG's pixels (the text's
  // glyphs are shared between the surfaces), so the PDF starts once the
  // image is drawn; compressing the image touches no glyph.
  cairo_surface_t* image = drawnImage(picture);
  if (stopped()) {
    // The surface is a plain pointer that no destructor frees, so it has to be released before the
    // throw.
    C().surface_destroy(image);
    throw EscapeDuringRun{};
  }
  // Holding picture by reference works because get() waits below, and a future from std::async
  // also waits in its destructor if pngBytes throws.
  std::future<std::string> pdf = std::async(std::launch::async, [&picture] { return patternPdf(picture); });
  PatternPictureFiles files;
  files.png = pngBytes(image);
  files.pdf = pdf.get();
  if (stopped()) throw EscapeDuringRun{};
  return files;
}

// matched is read only when drawn.refined is set; it must then point to a result and may be null
// otherwise.
PatternPicture modelPatternPicture(const DrawnPattern& drawn, const RunParameters& p, int n,
                                   const MatchResult* matched) {
  PatternPicture picture;
  picture.n = n;
  picture.pattern = drawn.pattern;
  const std::string& symbol = drawn.merged.symbol;
  if (drawn.refined) {
    picture.title = symbol + "    refined a = " + formatFixed(matched->a, 0, 5) + " \xC3\x85";
    if (n == 5) picture.title += ", c = " + formatFixed(matched->c, 0, 5) + " \xC3\x85";
    picture.title += ", zero = " + formatFixed(matched->zero, 0, 4) + "\xC2\xB0";
  } else {
    picture.title = symbol + "    a = " + formatFixed(p.latticeA, 0, 5) + " \xC3\x85";
    if (n == 5) picture.title += ", c = " + formatFixed(p.latticeC, 0, 5) + " \xC3\x85";
  }
  picture.title += "    \xCE\xBB = " + formatFixed(p.wavelength, 0, 5) + " \xC3\x85";
  // Intensities are paired with classes by position. A theta of 12.5 with a zero of 0.02 puts the
  // tick at 25.02.
  for (std::size_t k = 0; k < drawn.merged.classes.size(); ++k)
    picture.ticks.push_back({2 * drawn.merged.classes[k].theta + drawn.zero, drawn.intensities[k].intensity,
                             drawn.merged.classes[k].indices});
  if (drawn.refined) {
    for (const PeakMatch& m : matched->peaks)
      picture.observed.push_back({m.observed, m.indexed, m.observed - m.calculated});
  }
  return picture;
}

}  // namespace korvale
