/*
 * Helpers shared by the pictures, which reach cairo through C() and therefore need its library
 * loaded. A picture calls startPage before its own drawing, places its words with text, and picks
 * axis steps and labelled ticks here; appendBytes collects the finished file's bytes in a string.
 */
#include "pictures/drawing.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace korvale::drawing {

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The span must be positive. A span of 37 in 10 parts gives 3.7, rounded up to 5; 7.2 in 10 gives
// 0.72, above 5 times 0.1, so the step is 1.
double niceStep(double span, int count) {
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (m * power >= raw) return m * power;
  return 10 * power;
}

void text(cairo_t* cr, double x, double y, const std::string& s, double alignX, double alignY) {
  cairo_text_extents_t e;
  C().text_extents(cr, s.c_str(), &e);
  C().move_to(cr, x - e.x_bearing - alignX * e.width, y - e.y_bearing - alignY * e.height);
  C().show_text(cr, s.c_str());
}

void startPage(cairo_t* cr) {
  C().set_source_rgb(cr, 1, 1, 1);
  C().paint(cr);
  C().select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_font_options_t* options = C().font_options_create();
  C().font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  C().font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  C().set_font_options(cr, options);
  C().font_options_destroy(options);
}

// Returns positions in the input, with ties in input order. For 100, 6 and 4 the first two are
// labelled; if all are zero, none is.
std::vector<std::size_t> labelledStrongest(const std::vector<double>& intensities) {
  std::vector<std::size_t> order(intensities.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return intensities[a] > intensities[b]; });
  const double strongest = order.empty() ? 0 : intensities[order.front()];
  std::vector<std::size_t> labelled;
  for (std::size_t r = 0; r < order.size() && r < 10; ++r) {
    if (!(intensities[order[r]] > 0.05 * strongest)) break;
    labelled.push_back(order[r]);
  }
  return labelled;
}

std::string indicesText(const IndexVector& h, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += (k ? " " : "") + std::to_string(h.h[k]);
  return s;
}

}  // namespace korvale::drawing
