/*
 * Computes zone-axis diffraction patterns through computeZonePattern on prepared runs and checks
 * the spot list, the values on each spot and the text made from them. prepareZoneRun has to fill
 * the run before a pattern is asked for; patternOf then turns an axis, an optional model and a
 * length limit into a ZonePattern. The spot list is compared with a plain search of the index box,
 * the in-plane flag with index rules, and intensities with a closed formula for one sphere. The
 * remaining tests cover refused requests, the CSV and the description.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include "generation/extinction.h"
#include "generation/layer_plot.h"
#include "structure/structure_factor.h"
#include "structure/surface_transform.h"
#include "support/zone_run.h"
#include "zone/electron.h"

namespace korvale {
namespace {

using testing::prepareZoneRun;
using testing::shippedModel;
using testing::SpotIndex;
using testing::ZoneRun;

// A refusal is recorded as a test failure, but the pattern is still returned and the caller runs
// on. The streamed *problem is evaluated only when the expectation fails, so an empty optional is
// not dereferenced on success. Voltage, excitation and thickness keep the defaults of ZoneRequest.
ZonePattern patternOf(const ZoneRun& run, const std::string& axis, const StructureModel* model, double gMax = 1.0) {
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
  // The cell lengths, gMax, the frame and the excitation limit are read from the pattern itself,
  // and isExtinct is the program's own function. The comparison therefore tests which vectors are
  // selected, not those inputs.
  const Program& p = run.program;
  const int n = p.run.n;
  const ExtinctionContext extinction =
      makeExtinctionContext(n, p.table.entry(p.params.spaceGroupNumber), p.run.inverse, p.run.plan, p.run.pointGroup);
  // The 200 kV must agree with the default voltage of ZoneRequest, which patternOf leaves
  // unchanged. With a wavelength of 0.025079 A, k is about 39.87 1/Angstrom.
  const double k = 1 / electronWavelength(200);
  std::vector<IndexVector> out;
  std::array<int, 6> m{};
  for (int i = 0; i < n; ++i) m[i] = p.run.plan.maximumOrders[i];
  IndexVector h;
  // Each level of the recursion sets one index and the leaf at i == n tests the finished vector.
  // It needs a std::function captured by reference so that it can call itself. The cost grows as
  // the product of 2 m + 1: six indices with m = 3 give 7^6 = 117649 leaves.
  std::function<void(int)> loop = [&](int i) {
    if (i == n) {
      double par[3] = {0, 0, 0}, perp = 0;
      for (int j = 0; j < n; ++j) {
        // The matrix is addressed from 1, so row[c] is column c + 1 of the row belonging to index
        // j.
        const double* row = &p.run.inverse.e[j + 1][1];
        if (n == 6) {
          for (int c = 0; c < 3; ++c) par[c] += h.h[j] * row[c] / pattern.a;
        } else {
          // In five dimensions columns 1 and 2 span the plane and column 5, row[4] here, is the
          // periodic axis with its own length c. Columns 3 and 4 are internal and must not enter
          // the parallel part.
          par[0] += h.h[j] * row[0] / pattern.a;
          par[1] += h.h[j] * row[1] / pattern.a;
          par[2] += h.h[j] * row[4] / pattern.c;
        }
      }
      // Columns 4 to 6 are internal for n = 6, columns 3 and 4 for n = 5. They are not divided by
      // a cell length before the comparison with qiMax.
      const int firstInternal = n == 6 ? 3 : 2, internalCount = n == 6 ? 3 : 2;
      for (int c = firstInternal; c < firstInternal + internalCount; ++c) {
        double x = 0;
        for (int j = 0; j < n; ++j) x += h.h[j] * p.run.inverse.e[j + 1][c + 1];
        perp += x * x;
      }
      const double g2 = par[0] * par[0] + par[1] * par[1] + par[2] * par[2];
      // The origin is dropped, and the relative slack of 1e-9 keeps vectors lying on the qi limit
      // despite rounding. With qiMax = 0 the slack vanishes too, so only an internal part of
      // exactly 0 passes.
      if (g2 == 0 || g2 > pattern.gMax * pattern.gMax || std::sqrt(perp) > p.params.qiMax * (1 + 1e-9)) return;
      // |k + g|^2 with k along the beam.
      double kg2 = 0;
      for (int c = 0; c < 3; ++c) kg2 += (k * pattern.frame.beam[c] + par[c]) * (k * pattern.frame.beam[c] + par[c]);
      // This expands to s = -g.b - g^2 / (2k), so a vector in the plane normal to the beam still
      // has an error: |g| = 1 gives -1 / 79.75 = -0.0125.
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
    // emplace reports false for a key already present, which exposes an index vector listed twice.
    // Together with the equal sizes and the lookups below, this shows that both sets are the same.
    for (const ZoneSpot& s : pattern.spots) EXPECT_TRUE(listed.emplace(s.indices.h, &s).second) << "twice";
    EXPECT_EQ(listed.size(), expected.size());
    for (const IndexVector& h : expected) EXPECT_TRUE(listed.count(h.h)) << "missing";
    // The first rings: spots of equal |g| (to 1e-9) counted in both.
    std::vector<double> lengths;
    for (const ZoneSpot& s : pattern.spots) lengths.push_back(s.g);
    std::sort(lengths.begin(), lengths.end());
    std::vector<std::pair<double, int>> rings;
    for (double g : lengths) {
      // Lengths are compared with the first member of the ring, not with the previous length, so a
      // chain of tiny steps cannot stretch a ring beyond 1e-9.
      if (rings.empty() || g > rings.back().first + 1e-9) rings.push_back({g, 0});
      ++rings.back().second;
    }
    for (std::size_t r = 0; r < rings.size() && r < 4; ++r) {
      int count = 0;
      for (const IndexVector& h : expected) count += std::abs(listed[h.h]->g - rings[r].first) <= 1e-9;
      EXPECT_EQ(count, rings[r].second) << "ring " << r;
    }
    // The six spots are 0,0,0,0,h5 with h5 = 1, 2, 3 and their negatives; the longest has |g| = 3
    // / 4.08 = 0.735.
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
    // The lambdas in the table must capture nothing, since only then do they convert to a plain
    // function pointer.
    bool (*inPlane)(const IndexVector&);
  };
  // With c = 80 the layers h5 = 1 and -1 lie only 1 / 80 = 0.0125 from the plane. For h5 = -1 that
  // offset nearly cancels -g^2 / (2k) around |g| = 1, so such spots have a very small excitation
  // error.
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

// The icosahedral example is one aluminium sphere at the origin: F is
// f_e(q) G(qi) with G the sphere's transform, so the ratio of two spots'
// intensities is known without the program's sum over surfaces.
TEST(ZonePattern, KinematicIntensitiesFromTheModelWithElectronFactors) {
  ZoneRun run;
  prepareZoneRun(run, "Pm-3-5", 4, "6 6 6 6 6 6", 6.5f, 6.5f, 1.5f);
  const StructureModel model = shippedModel("icosahedral-penrose.model", 6);
  ASSERT_EQ(model.surfaces.size(), 1u);
  const double radius = model.surfaces[0].radius;
  const ElectronFactor al = electronFactor(13, [](double q) { return formFactor(13, q); });
  auto expected = [&](const ZoneSpot& s, double thickness) {
    // The factor takes half of |g|, the usual sin(theta) / lambda, while the sphere's transform
    // takes the internal length qi. A thickness of 0 means no shape factor at all.
    const double f = al(s.g / 2) * sphereTransform(radius, s.qi);
    return f * f * (thickness > 0 ? averagedShapeFactor(s.excitation, thickness) : 1);
  };
  for (double thickness : {0.0, 300.0}) {
    SCOPED_TRACE(thickness);
    ZoneRequest request;
    request.axis = "3";
    request.thickness = thickness;
    ZonePattern p;
    ASSERT_FALSE(computeZonePattern(run.program, request, &model, p));
    ASSERT_GE(p.spots.size(), 20u);
    // Intensities are scaled so that the strongest spot is 100. Dividing by that spot's expected
    // value cancels the unknown common scale, and the tolerance amounts to 1e-7 on the scale of
    // 100.
    const ZoneSpot* strongest = &p.spots[0];
    for (const ZoneSpot& s : p.spots) strongest = s.intensity > strongest->intensity ? &s : strongest;
    EXPECT_DOUBLE_EQ(strongest->intensity, 100);
    for (const ZoneSpot& s : p.spots)
      EXPECT_NEAR(s.intensity, 100 * expected(s, thickness) / expected(*strongest, thickness), 1e-9 * 100);
  }
  // Without the model: no intensity, and the disc of the layer plot.
  const ZonePattern plain = patternOf(run, "3", nullptr);
  // NaN marks a missing intensity. The disc shrinks linearly with qi: 5.1 at qi = 0, 2.6 at 0.75
  // and 0.1 at the limit 1.5.
  for (const ZoneSpot& s : plain.spots) {
    EXPECT_TRUE(std::isnan(s.intensity));
    EXPECT_DOUBLE_EQ(s.discRadius, 5 * (1 - s.qi / 1.5) + 0.1);
  }
}

TEST(ZonePattern, RefusesRequestsItCannotMake) {
  ZoneRun run;
  prepareZoneRun(run, "Pm-3-5", 4, "3 3 3 3 3 3", 6.5f, 6.5f, 1.5f);
  struct Case {
    ZoneRequest request;
    const char* message;
  };
  // Starts from a default request and changes one field, so each refusal can be traced to that
  // field.
  auto with = [](auto change) {
    ZoneRequest r;
    change(r);
    return r;
  };
  const Case cases[] = {
      {with([](ZoneRequest& r) { r.gMax = 0; }), "g-max 0 is not a positive number of 1/Angstrom"},
      {with([](ZoneRequest& r) { r.gMax = -1; }), "g-max -1 is not a positive number of 1/Angstrom"},
      {with([](ZoneRequest& r) { r.gMax = std::nan(""); }), "g-max nan is not a positive number of 1/Angstrom"},
      {with([](ZoneRequest& r) { r.excitation = 0; }), "excitation 0 is not a positive number of 1/Angstrom"},
      {with([](ZoneRequest& r) { r.kiloVolts = 0; }), "high voltage 0 kV is not a positive number up to 100000"},
      {with([](ZoneRequest& r) { r.kiloVolts = INFINITY; }),
       "high voltage inf kV is not a positive number up to 100000"},
      {with([](ZoneRequest& r) { r.thickness = -5; }), "thickness -5 is not a number of Angstrom of 0 or more"},
      {with([](ZoneRequest& r) { r.axis = "10"; }), "zone axis '10': not one of 5, 3, 2 nor 6 numbers u1,...,u6"},
  };
  for (const Case& c : cases) {
    ZonePattern p;
    // 42 is a marker: it survives only if a refused request leaves gMax in the caller's pattern
    // untouched.
    p.gMax = 42;
    const std::optional<std::string> problem = computeZonePattern(run.program, c.request, nullptr, p);
    ASSERT_TRUE(problem) << c.message;
    EXPECT_EQ(*problem, c.message);
    EXPECT_EQ(p.gMax, 42) << "the pattern is left alone";
  }
  const StructureModel decagonal = shippedModel("decagonal-penrose.model", 5);
  ZonePattern p;
  const std::optional<std::string> problem = computeZonePattern(run.program, ZoneRequest{}, &decagonal, p);
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem, "the model is 5-dimensional, the run 6-dimensional");
}

// Empty parts are kept, so n separators give n + 1 parts. The CSV test relies on this for the
// empty intensity field and for the empty part after the last newline.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

TEST(ZonePattern, CsvHasAHeaderAndEverySpotWithItsValues) {
  ZoneRun run;
  prepareZoneRun(run, "P10/mmm", 1, "3 3 3 3 3", 2.45f, 4.08f, 1.5f);
  const StructureModel model = shippedModel("decagonal-penrose.model", 5);
  // The cast gives both list elements the same pointer type, which the braced list needs for its
  // deduction.
  for (const StructureModel* m : {static_cast<const StructureModel*>(nullptr), &model}) {
    const ZonePattern p = patternOf(run, "10", m);
    const std::string csv = zoneCsv(p);
    std::vector<std::string> lines = split(csv, '\n');
    ASSERT_EQ(lines.back(), "");
    lines.pop_back();
    ASSERT_EQ(lines.size(), p.spots.size() + 1);
    EXPECT_EQ(lines[0], "h1,h2,h3,h4,h5,gx,gy,g,qi,excitation_error,intensity,in_plane\r");
    for (std::size_t i = 0; i < p.spots.size(); ++i) {
      const ZoneSpot& s = p.spots[i];
      // Lines end in CR LF and were split at LF, so the CR is still attached; it is cut off before
      // splitting or the last field would read "1\r".
      ASSERT_EQ(lines[i + 1].back(), '\r');
      const std::vector<std::string> f = split(lines[i + 1].substr(0, lines[i + 1].size() - 1), ',');
      ASSERT_EQ(f.size(), 12u);
      for (int k = 0; k < 5; ++k) EXPECT_EQ(std::stoi(f[k]), s.indices.h[k]);
      EXPECT_NEAR(std::stod(f[5]), s.gx, 1e-12);
      EXPECT_NEAR(std::stod(f[6]), s.gy, 1e-12);
      // gz has no column of its own; it is checked only through g, the length of all three
      // components.
      EXPECT_NEAR(std::stod(f[7]), std::hypot(s.gx, s.gy, s.gz), 1e-12);
      EXPECT_NEAR(std::stod(f[8]), s.qi, 1e-12);
      EXPECT_NEAR(std::stod(f[9]), s.excitation, 1e-12);
      // Without a model the field is left empty instead of showing the NaN held by the spot.
      if (m)
        EXPECT_NEAR(std::stod(f[10]), s.intensity, 1e-10 * 100);
      else
        EXPECT_EQ(f[10], "");
      EXPECT_EQ(f[11], s.inPlane ? "1" : "0");
    }
  }
}

TEST(ZonePattern, DescriptionStatesTheBeamAndThePictureAxis) {
  ZoneRun run;
  prepareZoneRun(run, "Pm-3-5", 4, "3 3 3 3 3 3", 6.5f, 6.5f, 1.5f);
  const ZonePattern p = patternOf(run, "5", nullptr);
  const std::string text = zoneDescription(p);
  // The beam along the five-fold axis d_1; x along a_2*'s part across it,
  // turned 144 degrees from the basis's x.
  EXPECT_NE(text.find("zone axis 5 [1 0 0 0 0 0]: beam along (x, y, z) = (0.000000, 0.000000, 1.000000)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("picture x axis along (-0.809017, 0.587785, 0.000000), y axis along (-0.587785, -0.809017, "
                      "0.000000)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("electron wavelength 0.025079 A at 200.0 kV; " + std::to_string(p.spots.size()) + " spots"),
            std::string::npos)
      << text;
  // A component 0 but for rounding is written without a sign.
  const std::string three = zoneDescription(patternOf(run, "3", nullptr));
  // A negative zero would print as -0.000000 and the search would fail. The other two components
  // are the cosine and sine of the 37.3774 degrees between the three-fold and five-fold axes.
  EXPECT_NE(three.find("picture x axis along (0.794654, 0.000000, 0.607062)"), std::string::npos) << three;
}

}  // namespace
}  // namespace korvale
