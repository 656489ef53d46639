// Self-similarity of the pattern: the tau scaling S of the module (parallel
// space times tau, internal space times -1/tau; the periodic axis kept)
// maps spots onto spots, S^3 for the primitive icosahedral lattice, S itself
// for the centred ones and the decagonal module.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "matrices/symbols.h"
#include "support/zone_run.h"

namespace korvale {
namespace {

using testing::prepareZoneRun;
using testing::ZoneRun;

constexpr double kTau = 1.6180339887498949;

struct ScalingCase {
  const char* symbol;
  int matrix;
  const char* orders;
  float a, c, qiMax;
  const char* axis;
  int power;
};

TEST(ZoneScaling, TheTauScaledImageOfASpotIsASpot) {
  const ScalingCase cases[] = {
      {"Pm-3-5", 4, "8 8 8 8 8 8", 4.0f, 4.0f, 2.0f, "5", 3},   {"Pm-3-5", 4, "8 8 8 8 8 8", 4.0f, 4.0f, 2.0f, "2", 3},
      {"Im-3-5", 4, "6 6 6 6 6 6", 4.0f, 4.0f, 2.0f, "5", 1},   {"Fm-3-5", 4, "6 6 6 6 6 6", 4.0f, 4.0f, 3.0f, "3", 1},
      {"P10/mmm", 1, "5 5 5 5 2", 2.45f, 4.08f, 2.0f, "10", 1}, {"P10/mmm", 1, "5 5 5 5 2", 2.45f, 4.08f, 2.0f, "2", 1},
  };
  for (const ScalingCase& c : cases) {
    SCOPED_TRACE(std::string(c.symbol) + " axis " + c.axis);
    ZoneRun run;
    prepareZoneRun(run, c.symbol, c.matrix, c.orders, c.a, c.c, c.qiMax);
    const RunState& r = run.program.run;
    const int n = r.n;
    ZoneRequest request;
    request.axis = c.axis;
    request.gMax = 2.5;
    request.excitation = 0.1;
    ZonePattern p;
    ASSERT_FALSE(computeZonePattern(run.program, request, nullptr, p));
    // hS R = h R L with L the scaling of the components: S = R L R^-1, and
    // R^-1 is the transposed direct basis.
    std::array<double, 6> scale{};
    for (int i = 0; i < n; ++i) {
      const bool internal = n == 6 ? i >= 3 : (i == 2 || i == 3);
      const bool axis = n == 5 && i == 4;
      scale[i] = axis ? 1 : internal ? std::pow(-1 / kTau, c.power) : std::pow(kTau, c.power);
    }
    double S[6][6] = {};
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) S[i][j] += r.inverse.e[i + 1][k + 1] * scale[k] * r.basis.e[j + 1][k + 1];
    std::set<std::array<int16_t, 6>> listed;
    for (const ZoneSpot& s : p.spots) listed.insert(s.indices.h);
    const double k = 1 / p.wavelength;
    int checked = 0;
    for (const ZoneSpot& s : p.spots) {
      if (std::pow(kTau, c.power) * s.g > p.gMax) continue;
      IndexVector image;
      bool inside = true;
      for (int j = 0; j < n; ++j) {
        double v = 0;
        for (int i = 0; i < n; ++i) v += s.indices.h[i] * S[i][j];
        ASSERT_NEAR(v, std::round(v), 1e-6) << "S does not map the lattice onto itself";
        image.h[j] = static_cast<int16_t>(std::round(v));
        inside = inside && std::abs(image.h[j]) <= r.plan.maximumOrders[j];
      }
      if (!inside) continue;
      const std::array<double, 6> g = reciprocalVector(r.inverse, n, image);
      const PhysicalVector q = physicalReciprocal(g, n, p.a, p.c);
      const double excitation = -dot(q, p.frame.beam) - dot(q, q) / (2 * k);
      if (!(std::abs(excitation) < p.excitationLimit)) continue;
      ++checked;
      EXPECT_TRUE(listed.count(image.h)) << "the image of a spot is missing";
    }
    EXPECT_GE(checked, 10) << p.spots.size() << " spots";
  }
}

}  // namespace
}  // namespace korvale
