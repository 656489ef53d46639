#include "zone/zone_axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "generation/reflection.h"
#include "support/zone_run.h"

namespace korvale {
namespace {

using testing::prepareZoneRun;
using testing::ZoneRun;

constexpr double kDegrees = 180 / std::numbers::pi;

ZoneFrame frameOf(const ZoneRun& run, const std::string& text) {
  const Program& p = run.program;
  ZoneAxis axis;
  EXPECT_FALSE(parseZoneAxis(text, p.run.n, p.run.plan.axialOrder, axis)) << text;
  ZoneFrame frame;
  EXPECT_FALSE(
      zoneFrame(axis, p.run.basis, p.run.inverse, p.run.n, p.run.plan, p.params.latticeA, p.params.latticeC, frame))
      << text;
  return frame;
}

double angleDeg(const PhysicalVector& u, const PhysicalVector& v) {
  return std::acos(std::clamp(dot(u, v) / (length(u) * length(v)), -1.0, 1.0)) * kDegrees;
}

void expectOrthonormal(const ZoneFrame& f) {
  for (const PhysicalVector* v : {&f.beam, &f.x, &f.y}) EXPECT_NEAR(length(*v), 1, 1e-12);
  EXPECT_NEAR(dot(f.beam, f.x), 0, 1e-12);
  EXPECT_NEAR(dot(f.beam, f.y), 0, 1e-12);
  EXPECT_NEAR(dot(f.x, f.y), 0, 1e-12);
  // Right-handed: x cross y is the beam (towards the viewer).
  EXPECT_NEAR(f.x[1] * f.y[2] - f.x[2] * f.y[1], f.beam[0], 1e-12);
  EXPECT_NEAR(f.x[2] * f.y[0] - f.x[0] * f.y[2], f.beam[1], 1e-12);
  EXPECT_NEAR(f.x[0] * f.y[1] - f.x[1] * f.y[0], f.beam[2], 1e-12);
}

TEST(ZoneAxis, IcosahedralAxesLieAtTheirAnglesFromTheFiveFoldAxis) {
  ZoneRun run;
  prepareZoneRun(run, "Pm-3-5", 4, "3 3 3 3 3 3", 6.5f, 6.5f, 1.5f);
  // The five-fold axis of the shipped basis is the physical part of d_1,
  // (0, 0, 1/2); the three-fold and two-fold axes are the centre of a face
  // and of an edge of the icosahedron of the six five-fold axes:
  // arctan(tau^-2 sqrt 3)... published as 37.38 and 31.72 degrees.
  const PhysicalVector fiveFold{0, 0, 1};
  struct Case {
    const char* axis;
    double degrees;
  };
  for (const Case& c : {Case{"5", 0}, Case{"3", 37.3774}, Case{"2", 31.7175}}) {
    SCOPED_TRACE(c.axis);
    const ZoneFrame f = frameOf(run, c.axis);
    expectOrthonormal(f);
    EXPECT_NEAR(angleDeg(f.beam, fiveFold), c.degrees, 1e-4);
  }
  // A face's centre and the middle of one of its edges: 20.905 degrees apart.
  EXPECT_NEAR(angleDeg(frameOf(run, "3").beam, frameOf(run, "2").beam), 20.9052, 1e-4);
}

TEST(ZoneAxis, ExplicitDirectionsGiveTheNamedAxesFrames) {
  ZoneRun run;
  prepareZoneRun(run, "Pm-3-5", 4, "3 3 3 3 3 3", 6.5f, 6.5f, 1.5f);
  struct Case {
    const char* named;
    const char* explicitly;
  };
  for (const Case& c : {Case{"5", "1,0,0,0,0,0"}, Case{"3", "1,1,1,0,0,0"}, Case{"2", "2,2,0,0,0,0"}}) {
    SCOPED_TRACE(c.explicitly);
    const ZoneFrame named = frameOf(run, c.named), given = frameOf(run, c.explicitly);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(named.beam[i], given.beam[i], 1e-15);
      EXPECT_NEAR(named.x[i], given.x[i], 1e-15);
    }
  }
  // The opposite direction turns the beam round.
  EXPECT_NEAR(dot(frameOf(run, "-1,0,0,0,0,0").beam, frameOf(run, "5").beam), -1, 1e-15);
}

// The in-plane axes of the decagonal basis: after the data notes, the index
// family [h1 h2 h2 h1 h5] is mirror class A and [h1 h2 -h2 -h1 h5] class B.
TEST(ZoneAxis, AxialAxesFollowThePeriodicAxisAndTheMirrorClasses) {
  ZoneRun run;
  prepareZoneRun(run, "P10/mmm", 1, "2 2 2 2 2", 2.45f, 4.08f, 1.5f);
  const Program& p = run.program;
  auto inPlaneDirection = [&](IndexVector h) {
    const std::array<double, 6> g = reciprocalVector(p.run.inverse, 5, h);
    return PhysicalVector{g[0], g[1], 0};
  };
  const ZoneFrame ten = frameOf(run, "10");
  expectOrthonormal(ten);
  EXPECT_NEAR(ten.beam[2], 1, 1e-15);
  const ZoneFrame a = frameOf(run, "2"), b = frameOf(run, "2'");
  expectOrthonormal(a);
  expectOrthonormal(b);
  // The lines of one class lie 36 degrees apart, those of the other 18
  // degrees from them.
  auto offLinesOfClass = [](double degrees) { return std::abs(std::remainder(degrees, 36.0)); };
  EXPECT_NEAR(offLinesOfClass(angleDeg(a.beam, inPlaneDirection({{1, 2, 2, 1, 0, 0}}))), 0, 1e-9);
  EXPECT_NEAR(offLinesOfClass(angleDeg(b.beam, inPlaneDirection({{1, 2, -2, -1, 0, 0}}))), 0, 1e-9);
  EXPECT_NEAR(offLinesOfClass(angleDeg(b.beam, inPlaneDirection({{1, 2, 2, 1, 0, 0}}))), 18, 1e-9);
  EXPECT_NEAR(angleDeg(a.beam, b.beam), 18, 1e-9);
  // Across an in-plane beam the picture's x axis lies in the plane.
  EXPECT_NEAR(a.x[2], 0, 1e-15);
  EXPECT_NEAR(std::abs(a.y[2]), 1, 1e-15);

  ZoneRun octagonal;
  prepareZoneRun(octagonal, "P8/mmm", 2, "2 2 2 2 2", 2.45f, 4.08f, 1.5f);
  EXPECT_NEAR(angleDeg(frameOf(octagonal, "2").beam, frameOf(octagonal, "2'").beam), 22.5, 1e-9);
  EXPECT_NEAR(frameOf(octagonal, "8").beam[2], 1, 1e-15);
}

TEST(ZoneAxis, RefusesWhatNoRunOfTheBasisHas) {
  struct Case {
    int n;
    int axialOrder;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {6, 1, "10", "zone axis '10': not one of 5, 3, 2 nor 6 numbers u1,...,u6"},
      {5, 10, "8", "zone axis '8': not one of 10, 2, 2' nor 5 numbers u1,...,u5"},
      {5, 10, "5", "zone axis '5': not one of 10, 2, 2' nor 5 numbers u1,...,u5"},
      {6, 1, "1,0,0", "zone axis '1,0,0': 3 numbers, the run's direct lattice has 6 coordinates"},
      {6, 1, "1,,0,0,0,0", "zone axis '1,,0,0,0,0': not one of 5, 3, 2 nor 6 numbers u1,...,u6"},
      {6, 1, "1,0,0,0,0,x", "zone axis '1,0,0,0,0,x': not one of 5, 3, 2 nor 6 numbers u1,...,u6"},
      {6, 1, "", "zone axis '': not one of 5, 3, 2 nor 6 numbers u1,...,u6"},
      {6, 1, "1,0,0,0,0,inf", "zone axis '1,0,0,0,0,inf': not one of 5, 3, 2 nor 6 numbers u1,...,u6"},
  };
  for (const Case& c : cases) {
    ZoneAxis axis;
    const std::optional<std::string> problem = parseZoneAxis(c.text, c.n, c.axialOrder, axis);
    ASSERT_TRUE(problem) << c.text;
    EXPECT_EQ(*problem, c.message);
  }
  // A direction of the lattice with no physical part.
  ZoneRun run;
  prepareZoneRun(run, "Pm-3-5", 4, "3 3 3 3 3 3", 6.5f, 6.5f, 1.5f);
  const Program& p = run.program;
  ZoneAxis zero;
  ASSERT_FALSE(parseZoneAxis("0,0,0,0,0,0", 6, 1, zero));
  ZoneFrame frame;
  const std::optional<std::string> problem =
      zoneFrame(zero, p.run.basis, p.run.inverse, 6, p.run.plan, 6.5, 6.5, frame);
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem, "zone axis '0,0,0,0,0,0' has no physical part in this basis");
}

TEST(ZoneAxis, FileLabelsAreTheAxisWithoutQuotes) {
  ZoneAxis axis;
  ASSERT_FALSE(parseZoneAxis("2'", 5, 10, axis));
  EXPECT_EQ(axis.fileLabel, "2prime");
  EXPECT_EQ(zoneFileName("DECAGON", axis, ".png"), "DATA\\DECAGON.zone-2prime.png");
  ASSERT_FALSE(parseZoneAxis("1,-1,0.5,0,0,0", 6, 1, axis));
  EXPECT_EQ(axis.fileLabel, "1,-1,0.5,0,0,0");
}

}  // namespace
}  // namespace korvale
