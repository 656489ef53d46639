#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include "generation/extinction.h"
#include "generation/layer_plot.h"
#include "zone/electron.h"
#include "zone_fixture.h"

namespace korvale {
namespace {

using testing::prepareZoneRun;
using testing::shippedModel;
using testing::SpotIndex;
using testing::ZoneRun;

ZonePattern patternOf(const ZoneRun& run, const std::string& axis, const StructureModel* model,
                      double gMax = 1.0) {
  ZoneRequest request;
  request.axis = axis;
  request.gMax = gMax;
  ZonePattern pattern;
  const std::optional<std::string> problem = computeZonePattern(run.program, request, model, pattern);
  EXPECT_FALSE(problem) << *problem;
  return pattern;
}


struct RunCase {
  const char* symbol;
  int matrix;
  const char* orders;
  float a, c, qiMax;
  const char* axis;
};

std::string caseName(const RunCase& c) { return std::string(c.symbol) + " axis " + c.axis; }

// Every index vector of the box, tried one by one with the definitions
// written out again: |g| <= gMax, qi within the limit, the excitation error
// of the beam k = (1 / lambda) b within the cut, not extinct.
std::vector<IndexVector> bruteForceSpots(const ZoneRun& run, const ZonePattern& pattern) {
  const Program& p = run.program;
  const int n = p.run.n;
  const ExtinctionContext extinction = makeExtinctionContext(
      n, p.table.entry(p.params.spaceGroupNumber), p.run.inverse, p.run.plan);
  const double k = 1 / electronWavelength(200);
  std::vector<IndexVector> out;
  std::array<int, 6> m{};
  for (int i = 0; i < n; ++i) m[i] = p.run.plan.maximumOrders[i];
  IndexVector h;
  std::function<void(int)> loop = [&](int i) {
    if (i == n) {
      double par[3] = {0, 0, 0}, perp = 0;
      for (int j = 0; j < n; ++j) {
        const double* row = &p.run.inverse.e[j + 1][1];
        if (n == 6) {
          for (int c = 0; c < 3; ++c) par[c] += h.h[j] * row[c] / pattern.a;
        } else {
          par[0] += h.h[j] * row[0] / pattern.a;
          par[1] += h.h[j] * row[1] / pattern.a;
          par[2] += h.h[j] * row[4] / pattern.c;
        }
      }
      const int firstInternal = n == 6 ? 3 : 2, internalCount = n == 6 ? 3 : 2;
      for (int c = firstInternal; c < firstInternal + internalCount; ++c) {
        double x = 0;
        for (int j = 0; j < n; ++j) x += h.h[j] * p.run.inverse.e[j + 1][c + 1];
        perp += x * x;
      }
      const double g2 = par[0] * par[0] + par[1] * par[1] + par[2] * par[2];
      if (g2 == 0 || g2 > pattern.gMax * pattern.gMax || std::sqrt(perp) > p.params.qiMax * (1 + 1e-9)) return;
      // |k + g|^2 with k along the beam.
      double kg2 = 0;
      for (int c = 0; c < 3; ++c) kg2 += (k * pattern.frame.beam[c] + par[c]) * (k * pattern.frame.beam[c] + par[c]);
      const double s = (k * k - kg2) / (2 * k);
      if (std::abs(s) < pattern.excitationLimit && !isExtinct(extinction, h)) out.push_back(h);
      return;
    }
    for (int v = -m[i]; v <= m[i]; ++v) {
      h.h[i] = static_cast<int16_t>(v);
      loop(i + 1);
    }
  };
  loop(0);
  return out;
}

TEST(ZonePattern, SpotsAreThoseOfAnIndependentEnumeration) {
  const RunCase cases[] = {
      {"Pm-3-5", 4, "3 3 3 3 3 3", 6.5f, 6.5f, 1.5f, "5"},
      {"Im-3-5", 4, "3 3 3 3 3 3", 6.5f, 6.5f, 2.0f, "3"},
      {"Fm-3-5", 4, "3 3 3 3 3 3", 6.5f, 6.5f, 2.0f, "2"},
      {"P10_5/mmc", 1, "4 4 4 4 3", 2.45f, 4.08f, 1.5f, "10"},
      {"P10_5/mmc", 1, "4 4 4 4 3", 2.45f, 4.08f, 1.5f, "2'"},
      {"P8/mmm", 2, "3 3 3 3 3", 2.45f, 4.08f, 1.5f, "8"},
      {"P12/mmm", 3, "3 3 3 3 3", 2.45f, 4.08f, 1.5f, "12"},
      {"P10/mmm", 1, "3 3 3 3 3", 2.45f, 4.08f, 1.5f, "1,1,0,0,1"},
      // No ellipsoid without a qi limit: every vector of the box is tried.
      {"P10/mmm", 1, "3 3 3 3 3", 2.45f, 4.08f, 0.0f, "2"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(caseName(c));
    ZoneRun run;
    prepareZoneRun(run, c.symbol, c.matrix, c.orders, c.a, c.c, c.qiMax);
    const ZonePattern pattern = patternOf(run, c.axis, nullptr);
    const std::vector<IndexVector> expected = bruteForceSpots(run, pattern);
    ASSERT_GT(expected.size(), 0u);
    std::map<std::array<int16_t, 6>, const ZoneSpot*> listed;
    for (const ZoneSpot& s : pattern.spots) EXPECT_TRUE(listed.emplace(s.indices.h, &s).second) << "twice";
    EXPECT_EQ(listed.size(), expected.size());
    for (const IndexVector& h : expected) EXPECT_TRUE(listed.count(h.h)) << "missing";
    // The first rings: spots of equal |g| (to 1e-9) counted in both.
    std::vector<double> lengths;
    for (const ZoneSpot& s : pattern.spots) lengths.push_back(s.g);
    std::sort(lengths.begin(), lengths.end());
    std::vector<std::pair<double, int>> rings;
    for (double g : lengths) {
      if (rings.empty() || g > rings.back().first + 1e-9) rings.push_back({g, 0});
      ++rings.back().second;
    }
    for (std::size_t r = 0; r < rings.size() && r < 4; ++r) {
      int count = 0;
      for (const IndexVector& h : expected) count += std::abs(listed[h.h]->g - rings[r].first) <= 1e-9;
      EXPECT_EQ(count, rings[r].second) << "ring " << r;
    }
    if (c.qiMax == 0) {
      // Only the periodic axis's own rows have qi = 0; four of them fit (|g| = l / c <= 1), three the orders.
      EXPECT_EQ(pattern.spots.size(), 6u);
    }
  }
}

TEST(ZonePattern, FlagsTheSpotsInThePlaneNormalToTheBeam) {
  // Five-fold axis: g_z = (h1 + (h2 + ... + h6) / sqrt 5) / a, zero exactly
  // when h1 = 0 and the other five sum to 0; the ten-fold axis: h5 = 0 (a
  // long period c brings the next layer within the excitation cut).
  struct Case {
    RunCase run;
    bool (*inPlane)(const IndexVector&);
  };
  const Case cases[] = {
      {{"Pm-3-5", 4, "5 5 5 5 5 5", 4.0f, 4.0f, 3.0f, "5"},
       [](const IndexVector& h) { return h.h[0] == 0 && h.h[1] + h.h[2] + h.h[3] + h.h[4] + h.h[5] == 0; }},
      {{"P10/mmm", 1, "4 4 4 4 4", 2.45f, 80.0f, 1.5f, "10"}, [](const IndexVector& h) { return h.h[4] == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(caseName(c.run));
    ZoneRun run;
    prepareZoneRun(run, c.run.symbol, c.run.matrix, c.run.orders, c.run.a, c.run.c, c.run.qiMax);
    const ZonePattern pattern = patternOf(run, c.run.axis, nullptr, 2.0);
    int in = 0, off = 0;
    for (const ZoneSpot& s : pattern.spots) {
      EXPECT_EQ(s.inPlane, c.inPlane(s.indices));
      (s.inPlane ? in : off)++;
    }
    // Both kinds are there, so the flag is tested both ways.
    EXPECT_GT(in, 0);
    EXPECT_GT(off, 0);
  }
}

}  // namespace
}  // namespace korvale
