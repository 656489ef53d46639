// The pattern's picture, rendered from the PDF by an independent tool
// (pdftoppm) and read from the PNG: axis, peaks and ticks where they belong.
#include "pictures/pattern_plot.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/test_support.h"

namespace korvale::testing {
namespace {

// Draws a simulated powder pattern, turns it back into pixels and checks that axis, peaks, ticks
// and markers lie where plotLayout puts them. The PDF goes through pdftoppm to readPpm and the PNG
// through cairo to readPng; both fill an Image, so expectThePicture can judge either by the same
// rules. Pixels are stored row by row from the top, and at(x, y) does no range check, so callers
// must stay inside the picture. Tests that need an outside tool skip when it is not installed.
struct Image {
  int width = 0, height = 0;
  std::vector<std::array<int, 3>> rgb;
  const std::array<int, 3>& at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

bool isCurve(const std::array<int, 3>& c) { return c[2] > 120 && c[0] < 120 && c[1] < 120; }  // blue
bool isDark(const std::array<int, 3>& c) { return c[0] < 110 && c[1] < 110 && c[2] < 110; }
// Looser than isDark, because a thin line smoothed over two pixel columns comes out grey: (150,
// 150, 150) is ink but not dark.
bool isInk(const std::array<int, 3>& c) { return c[0] < 200 && c[1] < 200 && c[2] < 200; }  // grey or darker
bool isRed(const std::array<int, 3>& c) { return c[0] > 120 && c[1] < 90 && c[2] < 90; }

// A binary PPM (P6, maximum 255) as pdftoppm writes it.
Image readPpm(const std::string& bytes) {
  Image image;
  std::size_t pos = 0;
  // Skips leading blanks and leaves pos on the blank that ends the token, not after it.
  auto token = [&] {
    while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
    std::size_t start = pos;
    while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
    return bytes.substr(start, pos - start);
  };
  EXPECT_EQ(token(), "P6");
  image.width = std::stoi(token());
  image.height = std::stoi(token());
  EXPECT_EQ(token(), "255");
  // Exactly one blank ends the header. Calling token() again would also swallow pixel bytes that
  // happen to equal a blank, such as 10 or 32.
  ++pos;
  EXPECT_EQ(bytes.size() - pos, static_cast<std::size_t>(image.width) * image.height * 3);
  // The bound i + 2 keeps a truncated last pixel from being read past the end; the size check
  // above does not stop the function.
  for (std::size_t i = pos; i + 2 < bytes.size(); i += 3)
    image.rgb.push_back({static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1]),
                         static_cast<unsigned char>(bytes[i + 2])});
  return image;
}

Image readPng(const std::string& bytes) {
  std::size_t offset = 0;
  // Captures nothing, so that it converts to the plain function pointer cairo takes; the source
  // and the read position travel through closure instead.
  auto read = [](void* closure, unsigned char* data, unsigned int length) {
    auto* state = static_cast<std::pair<const std::string*, std::size_t*>*>(closure);
    // Refusing a read past the end makes cairo return a surface in an error state, which the
    // status check below reports.
    if (*state->second + length > state->first->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, state->first->data() + *state->second, length);
    *state->second += length;
    return CAIRO_STATUS_SUCCESS;
  };
  std::pair<const std::string*, std::size_t*> state{&bytes, &offset};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read, &state);
  Image image;
  EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  // Cairo asks for a flush before the pixels are read directly, so that pending drawing is in
  // memory.
  cairo_surface_flush(surface);
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  // Rows may be padded, so a row starts at y * stride and not at y * 4 * width.
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      uint32_t pixel;
      // Cairo keeps a pixel as a 32-bit number in native byte order. Copying it whole and shifting
      // gives the colours on any machine: 0x00FF0000 becomes {255, 0, 0}.
      std::memcpy(&pixel, data + y * stride + 4 * x, 4);
      image.rgb.push_back(
          {static_cast<int>((pixel >> 16) & 255), static_cast<int>((pixel >> 8) & 255), static_cast<int>(pixel & 255)});
    }
  cairo_surface_destroy(surface);
  return image;
}

// Three classes: 2theta 30 (strongest), 50 and 70, and a weak one at 85.
PatternPicture picture(bool withObserved) {
  MergedList merged;
  merged.n = 5;
  std::vector<ClassIntensity> intensities;
  const double twoThetas[] = {30, 50, 70, 85};
  const double strengths[] = {100, 60, 30, 1};
  for (int k = 0; k < 4; ++k) {
    PowderClass pc;
    // Classes hold theta while ticks hold 2theta: the first class gets 15 and its tick 30.
    pc.theta = twoThetas[k] / 2;
    pc.indices.h = {static_cast<int16_t>(k), 1, 1, 0, 0, 0};
    merged.classes.push_back(pc);
    intensities.push_back({0, strengths[k]});
  }
  PatternPicture p;
  p.title = "P10/mmm    a = 2.45000 \xC3\x85, c = 4.08000 \xC3\x85";
  p.n = 5;
  // The range is in theta, so 5 to 45 covers 2theta from 10 to 90 and takes in the class at 85.
  // One width for all peaks is what lets expectThePicture compare heights with intensities.
  p.pattern = simulatePattern(merged, intensities, 5, 45, 0.01, PeakWidth{0, 0, 0.04});
  for (int k = 0; k < 4; ++k) p.ticks.push_back({twoThetas[k], strengths[k], merged.classes[k].indices});
  // One indexed peak with a positive residual, one with a negative, and one at 60, where no class
  // lies, that is not indexed.
  if (withObserved) p.observed = {{30.02, true, 0.02}, {50.0, true, -0.01}, {60.0, false, 0}};
  return p;
}

// The pixel column where the curve comes highest within +-20 of x, and that height.
std::pair<int, int> curveTop(const Image& image, const PlotLayout& L, double x) {
  // Starting at the image's height, below every row, means that a stretch without curve pixels
  // returns (-1, height).
  int bestX = -1, bestY = image.height;
  for (int col = static_cast<int>(x) - 20; col <= static_cast<int>(x) + 20; ++col)
    for (int row = static_cast<int>(L.top); row < static_cast<int>(L.bottom); ++row)
      if (isCurve(image.at(col, row))) {
        // Rows are scanned downwards, so the first hit is the column's highest curve pixel. The
        // strict comparison keeps the leftmost column of a flat top.
        if (row < bestY) bestY = row, bestX = col;
        break;
      }
  return {bestX, bestY};
}

void expectThePicture(const Image& image, const PatternPicture& p) {
  // The layout is computed from the same picture that was drawn, so expected positions follow any
  // change of margins. The two size checks must come first, since the pixel reads below rely on
  // them.
  const PlotLayout L = plotLayout(p);
  ASSERT_EQ(image.width, static_cast<int>(L.width));
  ASSERT_EQ(image.height, static_cast<int>(L.height));
  // The 2theta axis: a dark line along the bottom of the frame.
  const int axisRow = static_cast<int>(std::lround(L.bottom));
  // Counts columns, each at most once. The rows next to axisRow count too, as rounding may put the
  // line one pixel off; a frame 500 columns wide needs more than 490 dark ones.
  int dark = 0;
  for (int col = static_cast<int>(L.left); col < static_cast<int>(L.right); ++col)
    if (isDark(image.at(col, axisRow)) || isDark(image.at(col, axisRow - 1)) || isDark(image.at(col, axisRow + 1)))
      ++dark;
  EXPECT_GT(dark, 0.98 * (L.right - L.left));
  // Each peak's top at its 2theta and its height; the strongest at 100.
  const double heights[] = {100, 60, 30};
  // The class at 85 is left out: with an intensity of 1 against 100 its peak hardly rises above
  // the axis.
  const double twoThetas[] = {30, 50, 70};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(twoThetas[k]);
    const double x = L.x(twoThetas[k]);
    const auto [col, row] = curveTop(image, L, x);
    EXPECT_NEAR(col, x, 2);
    // Equal widths: the heights keep the ratio of the intensities, the strongest 100.
    EXPECT_NEAR(row, L.y(heights[k]), 3);
    // Its tick in the strip below.
    bool tick = false;
    // Three columns are tried because x is cut down to a whole pixel and the tick may fall beside
    // it.
    for (int c = static_cast<int>(x) - 1; c <= static_cast<int>(x) + 1; ++c)
      tick = tick || isInk(image.at(c, static_cast<int>((L.tickTop + L.tickBottom) / 2)));
    EXPECT_TRUE(tick);
  }
  // Away from the peaks, the curve lies on the axis.
  const auto [col, row] = curveTop(image, L, L.x(40));
  // Rows grow downwards, so this allows the curve at most two pixels above the axis at 40, where
  // no class lies. A curve hidden by the axis line gives the image's height, which also passes.
  EXPECT_GE(row, axisRow - 2);
}

std::string render(const std::string& pdf, TempDir& dir) {
  dir.write("pattern.pdf", pdf);
  // At 72 dots per inch one PDF point becomes one pixel, so layout coordinates serve as pixel
  // positions. With -singlefile the output is page.ppm, without a page number.
  const std::string command = "pdftoppm -r 72 -singlefile '" + (dir.path() / "pattern.pdf").string() + "' '" +
                              (dir.path() / "page").string() + "' 2> '" + (dir.path() / "err.txt").string() + "'";
  const int status = std::system(command.c_str());
  // The exit code means something only after a normal exit, so WIFEXITED is tested first. The
  // tool's own error text goes into the failure message.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir.read("err.txt");
  return dir.read("page.ppm");
}

TEST(PatternPicture, PdfRenderedShowsAxisPeaksAndTicks) {
  if (std::system("command -v pdftoppm > /dev/null") != 0) GTEST_SKIP() << "pdftoppm (poppler-utils) not installed";
  TempDir dir;
  const PatternPicture p = picture(false);
  const std::string pdf = patternPdf(p);
  // Searching backwards from position 0 can match only at the start, which makes this a test of
  // the prefix.
  ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
  expectThePicture(readPpm(render(pdf, dir)), p);
}

TEST(PatternPicture, PngIsTheSameDrawing) {
  const PatternPicture p = picture(false);
  const std::string png = patternPng(p);
  ASSERT_EQ(png.rfind("\x89PNG", 0), 0u);
  expectThePicture(readPng(png), p);
}

// Drawn together (the PDF on a second thread), the two files have the
// bytes each has drawn alone; the PDF's creation time aside.
TEST(PatternPicture, BothAtOnceGiveTheBytesOfEachAlone) {
  // Works on its own copy and removes the text from the key up to the closing bracket, so two
  // files drawn in different seconds can still be equal.
  auto withoutDate = [](std::string pdf) {
    const std::size_t at = pdf.find("/CreationDate (");
    if (at != std::string::npos) pdf.erase(at, pdf.find(')', at) - at);
    return pdf;
  };
  for (bool observed : {false, true}) {
    SCOPED_TRACE(observed ? "with observed peaks" : "pattern alone");
    const PatternPicture p = picture(observed);
    const PatternPictureFiles both = patternPngAndPdf(p);
    ASSERT_EQ(both.png.rfind("\x89PNG", 0), 0u);
    ASSERT_EQ(both.pdf.rfind("%PDF-", 0), 0u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary files.
    EXPECT_TRUE(both.png == patternPng(p));
    EXPECT_TRUE(withoutDate(both.pdf) == withoutDate(patternPdf(p)));
  }
}

// Classes at 2theta 30, 40, ... with these intensities, indices (k 1 1 0 0).
PatternPicture classesOfStrengths(const std::vector<double>& strengths) {
  PatternPicture p;
  p.n = 5;
  MergedList merged;
  merged.n = 5;
  std::vector<ClassIntensity> intensities;
  for (std::size_t k = 0; k < strengths.size(); ++k) {
    PowderClass pc;
    // Steps of 5 in theta are steps of 10 in 2theta: k = 2 gives theta 25 and a tick at 50.
    pc.theta = 15 + 5.0 * static_cast<double>(k);
    pc.indices.h = {static_cast<int16_t>(k), 1, 1, 0, 0, 0};
    merged.classes.push_back(pc);
    intensities.push_back({0, strengths[k]});
    p.ticks.push_back({2 * pc.theta, strengths[k], pc.indices});
  }
  // The end lies 5 degrees of theta past the last class, so its peak is not cut off: five
  // strengths put the last class at 35 and the end at 40.
  p.pattern = simulatePattern(merged, intensities, 10, 15 + 5.0 * static_cast<double>(strengths.size()), 0.01,
                              PeakWidth{0, 0, 0.04});
  return p;
}

TEST(PatternPicture, TheStrongestClassesAboveFivePerCentAreLabelled) {
  struct Case {
    std::vector<double> strengths;
    std::vector<std::size_t> labelled;  // strongest first
  };
  // In the first case the strongest is 100 and the limit 5, so 6 stays while 5 and 4 go. In the
  // last, all twelve exceed 3.05 and the cap of ten drops the two weakest, indices 1 and 0.
  const Case cases[] = {
      {{30, 100, 6, 4, 60, 5}, {1, 4, 0, 2}},  // 5 % itself is not above it
      {{}, {}},
      {{0, 0}, {}},                                                                          // nothing diffracts
      {{50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61}, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}},  // ten at most
  };
  for (const Case& c : cases) {
    PatternPicture p;
    for (double s : c.strengths) p.ticks.push_back({30, s, {}});
    EXPECT_EQ(labelledTicks(p), c.labelled);
  }
  // The drawing writes exactly those classes' indices.
  if (std::system("command -v pdftotext > /dev/null") != 0) GTEST_SKIP() << "pdftotext (poppler-utils) not installed";
  TempDir dir;
  // The limit is again 5, so the class of strength 4 must stay unwritten. The leading index is k,
  // which makes each label unique in the text.
  dir.write("pattern.pdf", patternPdf(classesOfStrengths({100, 60, 30, 6, 4})));
  const std::string command =
      "pdftotext -raw '" + (dir.path() / "pattern.pdf").string() + "' '" + (dir.path() / "text.txt").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string text = dir.read("text.txt");
  for (const char* label : {"0 1 1 0 0", "1 1 1 0 0", "2 1 1 0 0", "3 1 1 0 0"})
    EXPECT_NE(text.find(label), std::string::npos) << label << " not in\n" << text;
  EXPECT_EQ(text.find("4 1 1 0 0"), std::string::npos) << text;
}

TEST(PatternPicture, ObservedPeaksAndResiduals) {
  if (std::system("command -v pdftoppm > /dev/null") != 0) GTEST_SKIP() << "pdftoppm (poppler-utils) not installed";
  TempDir dir;
  const PatternPicture p = picture(true);
  const Image image = readPpm(render(patternPdf(p), dir));
  expectThePicture(image, p);
  const PlotLayout L = plotLayout(p);
  // A red marker above each observed peak, and the residual of an indexed
  // one above (positive) or below (negative) the strip's middle line.
  const double mid = (L.residualTop + L.residualBottom) / 2;
  for (const ObservedPeak& o : p.observed) {
    SCOPED_TRACE(o.twoTheta);
    const int x = static_cast<int>(std::lround(L.x(o.twoTheta)));
    EXPECT_TRUE(isRed(image.at(x, static_cast<int>(L.top + 5))));
    int redRow = -1;
    // Starts below the strip's upper edge and stops at the first red pixel, so redRow is the top
    // of the mark.
    for (int row = static_cast<int>(L.residualTop) + 1; row < static_cast<int>(L.residualBottom); ++row)
      if (isRed(image.at(x, row))) {
        redRow = row;
        break;
      }
    ASSERT_GE(redRow, 0);
    // A peak that is not indexed needs only some red in the strip; its height there is not
    // checked.
    if (o.indexed && o.residual > 0) {
      EXPECT_LT(redRow, mid - 10);
    }
    if (o.indexed && o.residual < 0) {
      // Since redRow is the mark's top, a negative residual only has to begin below the middle,
      // while a positive one must rise more than 10 pixels above it.
      EXPECT_GT(redRow, mid);
    }
  }
}

}  // namespace
}  // namespace korvale::testing
