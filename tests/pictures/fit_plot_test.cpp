// The fit's picture read back from its PNG (decoded by cairo) and its PDF's
// text (pdftotext): points, curves, ticks and difference where they belong,
// in their colours; the title, legend and labels written.
#include "pictures/fit_plot.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/test_support.h"

namespace korvale::testing {
namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<std::array<int, 3>> rgb;
  const std::array<int, 3>& at(double x, double y) const {
    return rgb[static_cast<std::size_t>(std::lround(y)) * width + static_cast<std::size_t>(std::lround(x))];
  }
};

bool isRed(const std::array<int, 3>& c) { return c[0] > 150 && c[1] < 90 && c[2] < 90; }
bool isBlue(const std::array<int, 3>& c) { return c[2] > 120 && c[0] < 100 && c[1] < 100; }
bool isGreen(const std::array<int, 3>& c) { return c[1] > 90 && c[0] < 80 && c[2] < 80; }
bool isBlack(const std::array<int, 3>& c) { return c[0] < 80 && c[1] < 80 && c[2] < 80; }

Image readPng(const std::string& bytes) {
  std::size_t offset = 0;
  auto read = [](void* closure, unsigned char* data, unsigned int length) {
    auto* state = static_cast<std::pair<const std::string*, std::size_t*>*>(closure);
    if (*state->second + length > state->first->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, state->first->data() + *state->second, length);
    *state->second += length;
    return CAIRO_STATUS_SUCCESS;
  };
  std::pair<const std::string*, std::size_t*> state{&bytes, &offset};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read, &state);
  Image image;
  EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  cairo_surface_flush(surface);
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, data + y * stride + 4 * x, 4);
      image.rgb.push_back(
          {static_cast<int>((pixel >> 16) & 255), static_cast<int>((pixel >> 8) & 255), static_cast<int>(pixel & 255)});
    }
  cairo_surface_destroy(surface);
  return image;
}

// A fitted scan of 20..80 degrees: three lines at 30, 50 and 70 (classes of
// a decagonal run, the last two of one group), background 100; the
// observed exceed the calculated by 150 counts near 60 only.
struct Fitted {
  FitScan scan;
  FitSetup setup;
  FitResult result;
};

Fitted fitted() {
  Fitted f;
  f.setup.n = 5;
  f.setup.a = 2.45;
  f.setup.c = 4.08;
  f.setup.wavelength = 1.5406;
  const double a = 2.4512, c = 4.0835, zero = 0.02;
  const double lines[] = {30, 50, 70};
  for (int k = 0; k < 3; ++k) {
    FitClass fc;
    fc.indices.h = {static_cast<int16_t>(k + 1), 0, 0, 0, 1, 0};
    fc.multiplicity = 10;
    // Its 2theta at a, c: the in-plane part alone.
    const double s = std::sin(lines[k] / 2 * M_PI / 180);
    fc.parts.plane = std::pow(2 * s / f.setup.wavelength * a, 2);
    f.setup.classes.push_back(fc);
  }
  // One outside the scan has no tick.
  FitClass far = f.setup.classes.back();
  far.parts.plane *= 1.6;
  f.setup.classes.push_back(far);
  for (double x = 20; x <= 80 + 1e-9; x += 0.02) {
    double y = 100;
    for (double l : lines) y += 8000 * std::exp(-std::pow((x - l - zero) / 0.1, 2));
    f.scan.twoTheta.push_back(x);
    f.result.calculated.push_back(y);
    f.result.background.push_back(100);
    f.scan.counts.push_back(y + (std::abs(x - 60) < 1 ? 150 : 0));
    f.scan.sigma.push_back(std::sqrt(y));
  }
  f.result.ok = true;
  f.result.profileName = "pseudo-Voigt";
  f.result.values = {{"a", a, 0.0001}, {"c", c, 0.0002}, {"zero", zero, 0.001}};
  f.result.rwp = 0.0512;
  f.result.rp = 0.04;
  f.result.rexp = 0.05;
  f.result.gof = 1.024;
  f.result.groups = {{{0}, 30, 0, 900, 900, 1}, {{1, 2}, 50, 0, 500, 500, 1}};
  return f;
}

FitPicture picture(IntensityScale scale) {
  const Fitted f = fitted();
  return fitPicture(f.scan, f.setup, f.result, "P10/mmm", scale);
}

TEST(FitPicture, TicksSitAtTheRefinedLinesAndCarryTheirGroupsShare) {
  const FitPicture p = picture(IntensityScale::linear);
  ASSERT_EQ(p.ticks.size(), 3u);  // the fourth class lies beyond 80 degrees
  const double twoThetas[] = {30.02, 50.02, 70.02};
  const double shares[] = {900, 250, 250};  // the second group's split between its two classes
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(p.ticks[k].twoTheta, twoThetas[k], 1e-6) << k;
    EXPECT_DOUBLE_EQ(p.ticks[k].intensity, shares[k]) << k;
  }
  EXPECT_EQ(labelledFitTicks(p), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_NE(p.title.find("a = 2.45120"), std::string::npos) << p.title;
  EXPECT_NE(p.title.find("c = 4.08350"), std::string::npos) << p.title;
  EXPECT_NE(p.subtitle.find("Rwp = 5.12 %"), std::string::npos) << p.subtitle;
  // A failed fit draws no curves.
  Fitted f = fitted();
  f.result.ok = false;
  EXPECT_TRUE(fitPicture(f.scan, f.setup, f.result, "", IntensityScale::linear).observed.empty());
}

TEST(FitPicture, ScalesKeepTheSignAndTheDifferenceHasTheFramesUnits) {
  struct Case {
    IntensityScale scale;
    double y, scaled;
  };
  const Case cases[] = {
      {IntensityScale::linear, -250, -250}, {IntensityScale::sqrt, 400, 20}, {IntensityScale::sqrt, -400, -20},
      {IntensityScale::log, 999, 3},        {IntensityScale::log, -99, -2},  {IntensityScale::log, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(intensityScaleName(c.scale) + " " + std::to_string(c.y));
    EXPECT_NEAR(scaledIntensity(c.y, c.scale), c.scaled, 1e-12);
    // The difference strip is the gap between a point and the curve in the frame.
    const FitLayout L = fitLayout(picture(c.scale));
    EXPECT_NEAR(L.difference(c.y, 100) - L.difference(100, 100), L.y(c.y) - L.y(100), 1e-9);
  }
  // The frame holds the highest point below its top, with room for the labels.
  for (IntensityScale scale : {IntensityScale::linear, IntensityScale::sqrt, IntensityScale::log}) {
    const FitLayout L = fitLayout(picture(scale));
    EXPECT_GT(L.y(8100), L.top + 10) << intensityScaleName(scale);
    EXPECT_LT(L.y(8100), L.top + 40) << intensityScaleName(scale);
    EXPECT_GT(L.y(100), L.bottom - 10) << intensityScaleName(scale);
    EXPECT_LE(L.y(100), L.bottom) << intensityScaleName(scale);
  }
}

TEST(FitPicture, PngShowsPointsCurvesTicksAndDifference) {
  for (IntensityScale scale : {IntensityScale::linear, IntensityScale::sqrt, IntensityScale::log}) {
    SCOPED_TRACE(intensityScaleName(scale));
    const FitPicture p = picture(scale);
    const std::string png = fitPng(p);
    ASSERT_EQ(png.rfind("\x89PNG", 0), 0u);
    const Image image = readPng(png);
    const FitLayout L = fitLayout(p);
    ASSERT_EQ(image.width, static_cast<int>(L.width));
    ASSERT_EQ(image.height, static_cast<int>(L.height));
    for (const FitPicture::Tick& t : p.ticks) {
      SCOPED_TRACE(t.twoTheta);
      const double x = L.x(t.twoTheta);
      // The calculated line through the peak's top, the observed points on it, a tick below.
      bool blue = false, red = false, tick = false;
      for (double dx = -2; dx <= 2; ++dx)
        for (double dy = -3; dy <= 3; ++dy) {
          blue = blue || isBlue(image.at(x + dx, L.y(8100) + dy));
          red = red || isRed(image.at(x + dx, L.y(8100) + dy));
        }
      for (double dx = -1; dx <= 1; ++dx) tick = tick || isBlack(image.at(x + dx, (L.tickTop + L.tickBottom) / 2));
      EXPECT_TRUE(blue);
      EXPECT_TRUE(red);
      EXPECT_TRUE(tick);
      // A fitted line leaves the difference on its zero line.
      bool green = false;
      for (double dy = -1; dy <= 1; ++dy) green = green || isGreen(image.at(x, L.difference(0, 0) + dy));
      EXPECT_TRUE(green);
    }
    // Between the lines no tick; near 60 degrees the difference stands 150 counts up.
    EXPECT_FALSE(isBlack(image.at(L.x(40), (L.tickTop + L.tickBottom) / 2)));
    const double x60 = L.x(60);
    int greenRow = -1;
    for (int row = static_cast<int>(L.differenceTop) + 1; row < static_cast<int>(L.differenceBottom); ++row)
      if (isGreen(image.at(x60, row))) {
        greenRow = row;
        break;
      }
    EXPECT_NEAR(greenRow, L.difference(250, 100), 2);
    EXPECT_LT(greenRow, L.difference(0, 0) - 5);
  }
}

TEST(FitPicture, PdfWritesTitleLegendLabelsAndScale) {
  if (std::system("command -v pdftotext > /dev/null") != 0) GTEST_SKIP() << "pdftotext (poppler-utils) not installed";
  struct Case {
    IntensityScale scale;
    const char* axis;
  };
  const Case cases[] = {{IntensityScale::linear, "counts"},
                        {IntensityScale::sqrt, "counts (sqrt scale)"},
                        {IntensityScale::log, "counts (log scale)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    TempDir dir;
    Fitted f = fitted();
    // The weak group is not labelled: below 5 % of the strongest.
    f.result.groups[1].observed = 60;
    const std::string pdf = fitPdf(fitPicture(f.scan, f.setup, f.result, "P10/mmm", c.scale));
    ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
    dir.write("fit.pdf", pdf);
    const std::string command =
        "pdftotext -raw '" + (dir.path() / "fit.pdf").string() + "' '" + (dir.path() / "text.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Words on one line each way: the rotated axis title comes out a word a line.
    std::string text;
    for (char ch : dir.read("text.txt")) {
      const bool blank = std::isspace(static_cast<unsigned char>(ch)) != 0;
      if (!blank || (!text.empty() && text.back() != ' ')) text += blank ? ' ' : ch;
    }
    for (const char* s : {"P10/mmm", "a = 2.45120", "c = 4.08350", "zero = 0.0200", "Rwp = 5.12 %", "GOF = 1.024",
                          "observed", "calculated", "background", "1 0 0 0 1", c.axis})
      EXPECT_NE(text.find(s), std::string::npos) << s << " not in\n" << text;
    EXPECT_EQ(text.find("2 0 0 0 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("3 0 0 0 1"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace korvale::testing
