// The zone-axis picture read back from its PNG (and, when pdftoppm is
// there, from its PDF): the direct beam, a spot of known |g| where the scale
// bar says it belongs, the discs' sizes by the intensity scale.
#include "pictures/zone_plot.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/test_support.h"
#include "support/zone_run.h"

namespace korvale::testing {
namespace {

// Measures zone-axis pictures in their own pixels: the drawn scale bar yields a scale, and that
// scale must lead to a spot whose |g| is known. Patterns from decagonalTenFold are drawn as PNG or
// PDF, decoded into an Image by readPng or readPpm, and judged by expectScaleAndSpot. Disc radii,
// scale names and titles are checked as values, without drawing. The last test draws the shipped
// model afresh and compares it with the picture kept in docs.
struct Image {
  int width = 0, height = 0;
  std::vector<std::array<int, 3>> rgb;
  const std::array<int, 3>& at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// Every channel must be low, so the red of the direct beam's ring never counts as dark and cannot
// be taken for a disc.
bool isDark(const std::array<int, 3>& c) { return c[0] < 110 && c[1] < 110 && c[2] < 110; }
bool isRed(const std::array<int, 3>& c) { return c[0] > 120 && c[1] < 90 && c[2] < 90; }

Image readPng(const std::string& bytes) {
  std::size_t offset = 0;
  // Cairo calls this repeatedly for the next length bytes; the offset behind closure carries the
  // position from one call to the next.
  auto read = [](void* closure, unsigned char* data, unsigned int length) {
    auto* state = static_cast<std::pair<const std::string*, std::size_t*>*>(closure);
    if (*state->second + length > state->first->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, state->first->data() + *state->second, length);
    *state->second += length;
    return CAIRO_STATUS_SUCCESS;
  };
  // Holds only pointers, so bytes and offset must outlive the decoding, which is finished when the
  // create call returns.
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
      // Goes through memcpy because the buffer is made of bytes; the shifts then take red, green
      // and blue and drop the top byte.
      std::memcpy(&pixel, data + y * stride + 4 * x, 4);
      image.rgb.push_back(
          {static_cast<int>((pixel >> 16) & 255), static_cast<int>((pixel >> 8) & 255), static_cast<int>(pixel & 255)});
    }
  cairo_surface_destroy(surface);
  return image;
}

// A binary PPM (P6, maximum 255) as pdftoppm writes it.
Image readPpm(const std::string& bytes) {
  Image image;
  std::size_t pos = 0;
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
  // Steps over the single blank after the maximum value; the next byte is already the first
  // pixel's red.
  ++pos;
  for (std::size_t i = pos; i + 2 < bytes.size(); i += 3)
    image.rgb.push_back({static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1]),
                         static_cast<unsigned char>(bytes[i + 2])});
  return image;
}

ZonePattern decagonalTenFold(const StructureModel* model) {
  ZoneRun run;
  prepareZoneRun(run, "P10/mmm", 1, "4 4 4 4 3", 2.45f, 4.08f, 1.5f);
  ZoneRequest request;
  request.axis = "10";
  ZonePattern p;
  // A true result means failure. EXPECT is used because gtest's ASSERT cannot return from a
  // function that yields a value.
  EXPECT_FALSE(computeZonePattern(run.program, request, model, p));
  return p;
}

// The dark run along a row that holds column x (from, to), or (-1, -1).
std::pair<int, int> darkRun(const Image& image, int row, int x) {
  // The starting pixel itself must be dark; the run is then widened both ways and stops at the
  // image's edges.
  if (!isDark(image.at(x, row))) return {-1, -1};
  int from = x, to = x;
  while (from > 0 && isDark(image.at(from - 1, row))) --from;
  while (to + 1 < image.width && isDark(image.at(to + 1, row))) ++to;
  // Both ends belong to the run, so its length is to - from + 1.
  return {from, to};
}

// The scale bar measured in the image against a spot of known |g|: the
// in-plane spot (1 0 0 0 0) of the decagonal basis has |g| = |a_1*| / a =
// 1 / a, and the picture's x axis runs along it.
void expectScaleAndSpot(const Image& image, const ZonePattern& p) {
  const ZoneLayout L = zoneLayout(p);
  ASSERT_EQ(image.width, static_cast<int>(L.width));
  ASSERT_EQ(image.height, static_cast<int>(L.height));
  // Enters the bar five pixels from its left end, clear of a smoothed edge; darkRun then finds
  // both real ends.
  const auto [barFrom, barTo] = darkRun(image, static_cast<int>(std::lround(L.barY)), static_cast<int>(L.barLeft) + 5);
  ASSERT_GE(barFrom, 0) << "no scale bar";
  const double barPixels = barTo - barFrom + 1;
  // The bar is labelled in 1/nm while |g| is in 1/Å, and 1/Å is 10/nm. A bar of 5 per nm that is
  // 200 pixels long therefore gives 200 / 0.5 = 400 pixels per 1/Å.
  const double pixelsPerInverseAngstrom = barPixels / (L.barInverseNm / 10);
  // The limit circle's radius stands for gMax, which gives the same scale a second way; 2 % leaves
  // room for the bar's rounding to whole pixels.
  EXPECT_NEAR(pixelsPerInverseAngstrom, L.radius / p.gMax, 0.02 * L.radius / p.gMax);
  // About 0.408 per Å, which at 400 pixels per 1/Å lies some 163 pixels right of the centre.
  const double known = 1 / 2.45;
  const int expectedX = static_cast<int>(std::lround(L.centreX + known * pixelsPerInverseAngstrom));
  const int row = static_cast<int>(std::lround(L.centreY));
  std::pair<int, int> disc{-1, -1};
  // Tries seven columns and stops at the first that hits a dark run, so a small disc slightly off
  // the rounded position is still found.
  for (int x = expectedX - 3; x <= expectedX + 3 && disc.first < 0; ++x) disc = darkRun(image, row, x);
  ASSERT_GE(disc.first, 0) << "no disc at |g| = 1/a on the x axis";
  // The middle of the run is the disc's centre, whichever column the search entered it by.
  EXPECT_NEAR((disc.first + disc.second) / 2.0, L.centreX + known * pixelsPerInverseAngstrom, 2);
  // The direct beam's ring about the centre.
  EXPECT_TRUE(isRed(image.at(static_cast<int>(L.centreX) + 7, row)) ||
              isRed(image.at(static_cast<int>(L.centreX) + 6, row)) ||
              isRed(image.at(static_cast<int>(L.centreX) + 8, row)));
}

TEST(ZonePicture, ScaleBarAndASpotOfKnownLengthAgree) {
  const ZonePattern p = decagonalTenFold(nullptr);
  const std::string png = zonePng(p, IntensityScale::sqrt);
  ASSERT_FALSE(png.empty());
  expectScaleAndSpot(readPng(png), p);
  // The bar: about a quarter of the limit's diameter, 1, 2 or 5 times a power of ten.
  const ZoneLayout L = zoneLayout(p);
  // The limit here is 1 per Å, or 10 per nm, so the diameter is 20 and a quarter of it exactly 5.
  EXPECT_DOUBLE_EQ(L.barInverseNm, 5);
  EXPECT_DOUBLE_EQ(L.barLength, 5.0 / 10 * L.radius);
}

TEST(ZonePicture, PdfRenderedShowsTheSameGeometry) {
  if (std::system("command -v pdftoppm > /dev/null") != 0) GTEST_SKIP() << "pdftoppm (poppler-utils) not installed";
  const ZonePattern p = decagonalTenFold(nullptr);
  const std::string pdf = zonePdf(p, IntensityScale::sqrt);
  ASSERT_EQ(pdf.substr(0, 5), "%PDF-");
  TempDir dir;
  dir.write("zone.pdf", pdf);
  // One pixel per point at this resolution, so expectScaleAndSpot can use the layout's numbers
  // unchanged.
  const std::string command = "pdftoppm -r 72 -singlefile '" + (dir.path() / "zone.pdf").string() + "' '" +
                              (dir.path() / "page").string() + "' 2> '" + (dir.path() / "err.txt").string() + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir.read("err.txt");
  expectScaleAndSpot(readPpm(dir.read("page.ppm")), p);
}

TEST(ZonePicture, DiscAreasFollowTheIntensityScale) {
  // Built by hand, since zoneSpotRadii needs only the intensities, gMax and whether there is a
  // model. The strongest spot comes first, so r[0] is the reference for the others.
  ZonePattern p;
  p.withModel = true;
  p.gMax = 1;
  for (double intensity : {100.0, 25.0, 1.0, 0.0}) {
    ZoneSpot s;
    s.intensity = intensity;
    p.spots.push_back(s);
  }
  struct Case {
    IntensityScale scale;
    double (*weight)(double);  // the disc's area up to a factor
  };
  const Case cases[] = {
      {IntensityScale::linear, [](double i) { return i; }},
      {IntensityScale::sqrt, [](double i) { return std::sqrt(i); }},
      // The weakest spot above 0 is I_min.
      {IntensityScale::log, [](double i) { return std::log(1 + i / 1.0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(intensityScaleName(c.scale));
    const std::vector<double> r = zoneSpotRadii(p, c.scale);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_DOUBLE_EQ(r[0], 9);
    // Area goes with the radius squared. For intensity 25 the ratio is 0.25 on the linear scale
    // (radius 4.5), 0.5 on sqrt (about 6.36) and ln 26 / ln 101, about 0.71, on log. The spot of
    // intensity 0 is checked on its own below.
    for (int k = 1; k < 3; ++k)
      EXPECT_NEAR(r[k] * r[k] / (r[0] * r[0]), c.weight(p.spots[k].intensity) / c.weight(100), 1e-12);
    EXPECT_EQ(r[3], 0) << "a spot without intensity is not drawn";
    // Each name must parse back to its scale; the two checks after the loop show that case matters
    // and that an empty name is refused.
    EXPECT_EQ(parseIntensityScale(intensityScaleName(c.scale)), c.scale);
  }
  EXPECT_FALSE(parseIntensityScale("Sqrt"));
  EXPECT_FALSE(parseIntensityScale(""));
  // Without a model the layer plot's discs, whatever the scale.
  ZonePattern plain = p;
  plain.withModel = false;
  // A radius that none of the scales would give the strongest spot, so getting it back shows that
  // discRadius is used as it stands.
  plain.spots[0].discRadius = 3.5;
  EXPECT_EQ(zoneSpotRadii(plain, IntensityScale::log)[0], 3.5);
}

TEST(ZonePicture, TitleNamesAxisGroupConstantsVoltageAndQiLimit) {
  const ZonePattern p = decagonalTenFold(nullptr);
  // These strings fix the wording and the rounding: four decimals for a and c, six for the
  // wavelength, two for both limits. The request sets only the axis, so the voltage and the |g|
  // limit shown are defaults.
  EXPECT_EQ(zoneTitle(p), "P10/mmm   zone axis 10 [0 0 0 0 1]");
  EXPECT_EQ(zoneSubtitle(p),
            "a = 2.4500 \xC3\x85, c = 4.0800 \xC3\x85   200 kV (\xCE\xBB = 0.025079 \xC3\x85)   qi \xE2\x89\xA4 1.50   "
            "|g| \xE2\x89\xA4 1.00 \xC3\x85\xE2\x81\xBB\xC2\xB9");
}

// README.md's zone-axis picture is the program's: the five-fold pattern of
// the shipped icosahedral model.
TEST(ZonePicture, ReadmePictureIsTheFiveFoldPatternOfTheShippedModel) {
  ZoneRun run;
  prepareZoneRun(run, "Pm-3-5", 4, "8 8 8 8 8 8", 9.12f, 9.12f, 1.5f);
  const StructureModel model = shippedModel("icosahedral-penrose.model", 6);
  ZoneRequest request;
  request.axis = "5";
  ZonePattern p;
  ASSERT_FALSE(computeZonePattern(run.program, request, &model, p));
  const std::string png = zonePng(p, IntensityScale::sqrt);
  ASSERT_FALSE(png.empty());
  // The fresh picture is written before any comparison, so that the cp command in the failure
  // messages has a file to copy.
  const std::filesystem::path fresh = binaryDir() / "snapshots" / "zone-five-fold.png";
  std::filesystem::create_directories(fresh.parent_path());
  {
    // The inner block closes the stream, so the file is complete on disk before a later ASSERT can
    // end the test.
    std::ofstream out(fresh, std::ios::binary);
    out << png;
  }
  const std::filesystem::path shown = sourceDir() / "docs/zone-five-fold.png";
  ASSERT_TRUE(std::filesystem::exists(shown)) << "docs/zone-five-fold.png missing: cp " << fresh << " " << shown;
  // Decoded pixels are compared instead of file bytes, so a PNG compressed differently still
  // matches.
  const Image a = readPng(png), b = readPng(readFile(shown));
  EXPECT_TRUE(a.width == b.width && a.height == b.height && a.rgb == b.rgb)
      << "docs/zone-five-fold.png is out of date: cp " << fresh << " " << shown;
}

}  // namespace
}  // namespace korvale::testing
