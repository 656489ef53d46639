// The pattern's symmetry, checked on the spot list by position alone: every
// spot's image under each operation of the axis's plane group is a spot, at
// the same intensity (without a model, the same disc).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <numbers>

#include "support/zone_run.h"

namespace korvale {
namespace {

using testing::prepareZoneRun;
using testing::shippedModel;
using testing::SpotIndex;
using testing::ZoneRun;

constexpr double kPositionTolerance = 1e-9;   // 1/Angstrom
constexpr double kIntensityTolerance = 1e-9;  // relative

ZonePattern patternOf(const ZoneRun& run, const std::string& axis, const StructureModel* model, double gMax) {
  ZoneRequest request;
  request.axis = axis;
  request.gMax = gMax;
  ZonePattern pattern;
  const std::optional<std::string> problem = computeZonePattern(run.program, request, model, pattern);
  EXPECT_FALSE(problem) << *problem;
  return pattern;
}

double sizeOf(const ZoneSpot& s, bool withModel) { return withModel ? s.intensity : s.discRadius; }

// The spots (all, or those in the plane only) whose image under the turn by
// 360 / order degrees, after the mirror across the picture's x axis when
// mirrored, is missing or differs.
int brokenImages(const ZonePattern& p, int order, bool mirrored, bool inPlaneOnly) {
  std::vector<ZoneSpot> spots;
  for (const ZoneSpot& s : p.spots)
    if (!inPlaneOnly || s.inPlane) spots.push_back(s);
  const SpotIndex index(spots);
  const double angle = 2 * std::numbers::pi / order;
  int broken = 0;
  for (const ZoneSpot& s : spots) {
    const double y = mirrored ? -s.gy : s.gy;
    const double gx = std::cos(angle) * s.gx - std::sin(angle) * y;
    const double gy = std::sin(angle) * s.gx + std::cos(angle) * y;
    const ZoneSpot* image = index.at(gx, gy, kPositionTolerance);
    const double size = sizeOf(s, p.withModel);
    if (!image || std::abs(sizeOf(*image, p.withModel) - size) > kIntensityTolerance * std::max(size, 1e-300) ||
        std::abs(image->g - s.g) > kPositionTolerance)
      ++broken;
  }
  return broken;
}

struct SymmetryCase {
  const char* symbol;
  int matrix;
  const char* orders;
  float a, c, qiMax;
  const char* axis;
  const char* model;  // nullptr: the discs by qi
  int wholeOrder;     // N of Nmm on every spot
  int planeOrder;     // N of Nmm on the spots in the plane normal to the beam
};

// Icosahedral axes: the beam's own stabiliser (5m, 3m, 2mm) keeps the
// excitation error, so it holds on every spot; the operations that turn the
// beam round (the inversion, the two-fold axes across it) change s of a spot
// off the plane and hold on the plane's spots alone (Friedel's law): 10mm and
// 6mm there. The axial systems' stabilisers of the periodic axis are the
// whole Nmm.
const SymmetryCase kCases[] = {
    {"Pm-3-5", 4, "6 6 6 6 6 6", 6.5f, 6.5f, 1.5f, "5", "icosahedral-penrose.model", 5, 10},
    {"Pm-3-5", 4, "6 6 6 6 6 6", 6.5f, 6.5f, 1.5f, "3", "icosahedral-penrose.model", 3, 6},
    {"Pm-3-5", 4, "6 6 6 6 6 6", 6.5f, 6.5f, 1.5f, "2", "icosahedral-penrose.model", 2, 2},
    {"Im-3-5", 4, "5 5 5 5 5 5", 6.5f, 6.5f, 2.0f, "5", "icosahedral-penrose.model", 5, 10},
    {"P10/mmm", 1, "4 4 4 4 3", 2.45f, 4.08f, 1.5f, "10", "decagonal-penrose.model", 10, 10},
    {"P10_5/mmc", 1, "4 4 4 4 3", 2.45f, 4.08f, 1.5f, "10", "decagonal-penrose.model", 10, 10},
    {"P10/mmm", 1, "4 4 4 4 3", 2.45f, 4.08f, 1.5f, "2", "decagonal-penrose.model", 2, 2},
    {"P10/mmm", 1, "4 4 4 4 3", 2.45f, 4.08f, 1.5f, "2'", "decagonal-penrose.model", 2, 2},
    {"P8/mmm", 2, "3 3 3 3 3", 2.45f, 4.08f, 1.5f, "8", nullptr, 8, 8},
    {"P12/mmm", 3, "3 3 3 3 3", 2.45f, 4.08f, 1.5f, "12", nullptr, 12, 12},
    {"P10/mmm", 1, "4 4 4 4 3", 2.45f, 4.08f, 1.5f, "10", nullptr, 10, 10},
};

TEST(ZoneSymmetry, EveryOperationOfTheAxisMapsSpotsOntoEqualSpots) {
  for (const SymmetryCase& c : kCases) {
    SCOPED_TRACE(std::string(c.symbol) + " axis " + c.axis + (c.model ? " with model" : ""));
    ZoneRun run;
    prepareZoneRun(run, c.symbol, c.matrix, c.orders, c.a, c.c, c.qiMax);
    StructureModel model;
    if (c.model) model = shippedModel(c.model, run.program.run.n);
    const ZonePattern p = patternOf(run, c.axis, c.model ? &model : nullptr, 1.2);
    ASSERT_GE(p.spots.size(), 20u);
    if (c.model) {
      // Intensities that differ, so that equal ones mean something.
      double low = 100;
      for (const ZoneSpot& s : p.spots) low = std::min(low, s.intensity);
      EXPECT_LT(low, 50);
    }
    // The turn and the mirror followed by the turn generate the group.
    for (bool mirrored : {false, true})
      EXPECT_EQ(brokenImages(p, c.wholeOrder, mirrored, false), 0) << (mirrored ? "mirror, " : "") << "every spot";
    for (bool mirrored : {false, true})
      EXPECT_EQ(brokenImages(p, c.planeOrder, mirrored, true), 0) << (mirrored ? "mirror, " : "") << "in the plane";
    // A turn by half the angle is no symmetry: the check can tell.
    EXPECT_GT(brokenImages(p, 2 * c.planeOrder, false, true), 0);
  }
}

// The three-fold axis's pattern has spots off the plane, and the turn by 60
// degrees, which reverses the beam, does not keep them: the check above is
// not idle there.
TEST(ZoneSymmetry, TheBeamReversingTurnFailsOffThePlane) {
  ZoneRun run;
  prepareZoneRun(run, "Pm-3-5", 4, "6 6 6 6 6 6", 6.5f, 6.5f, 1.5f);
  const StructureModel model = shippedModel("icosahedral-penrose.model", 6);
  const ZonePattern p = patternOf(run, "3", &model, 1.2);
  EXPECT_EQ(brokenImages(p, 3, false, false), 0);
  EXPECT_GT(brokenImages(p, 6, false, false), 0);
  EXPECT_EQ(brokenImages(p, 6, false, true), 0);
}

}  // namespace
}  // namespace korvale
