// The bounded enumeration against the plain loops over the whole box: the
// same reflections in the same order, the same files, and progress that only
// leaves out the passes outside the ellipsoid.
#include "generation/enumeration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "generation/enumeration_bounds.h"
#include "generation/result_files.h"
#include "matrices/inversion.h"
#include "support/run_fixture.h"
#include "support/test_support.h"

namespace korvale {
namespace {

using korvale::testing::RunFixture;
using korvale::testing::sourceDir;

// Everything the enumeration shows to the rest of the run, in order.
struct Trace {
  std::vector<std::string> events;  // h1/h2 passes with loopsDone, accepted rows
  int64_t loopsDone = 0;
  int64_t polls = 0;
  EnumerationCounts counts;
};

// Runs one enumeration to its end and writes down what the hooks see. The run comes in by value,
// so a caller can use its own again for the other mode. The pass hooks read progress.loopsDone at
// the moment they fire, which ties a pass to the count shown at that point; progress must
// therefore be the same object that is handed to enumerateIndexVectors.
Trace traceOf(RunState run, const RunParameters& params, EnumerationMode mode) {
  Trace t;
  EnumerationProgress progress;
  EnumerationHooks hooks;
  hooks.h1Pass = [&](int h1) {
    t.events.push_back("h1 " + std::to_string(h1) + " at " + std::to_string(progress.loopsDone));
  };
  hooks.h2Pass = [&]() { t.events.push_back("h2 at " + std::to_string(progress.loopsDone)); };
  hooks.stop = StopToken{[&] {
    ++t.polls;
    return false;
  }};
  hooks.accepted = [&](const Reflection& r) { t.events.push_back(scratchRow(run.n, r)); };
  t.counts = enumerateIndexVectors(run, params, hooks, progress, mode);
  t.loopsDone = progress.loopsDone;
  return t;
}

// The accepted rows of a trace, without the passes.
std::vector<std::string> rows(const Trace& t) {
  std::vector<std::string> out;
  for (const std::string& e : t.events)
    if (e[0] != 'h') out.push_back(e);
  return out;
}

// The first place where two lists part, or "" when they agree.
std::string firstDifference(const std::vector<std::string>& plain, const std::vector<std::string>& bounded) {
  const std::size_t common = std::min(plain.size(), bounded.size());
  for (std::size_t i = 0; i < common; ++i)
    if (plain[i] != bounded[i])
      return "item " + std::to_string(i) + ": exhaustive \"" + plain[i] + "\", bounded \"" + bounded[i] + "\"";
  if (plain.size() != bounded.size())
    return "exhaustive has " + std::to_string(plain.size()) + " items, bounded " + std::to_string(bounded.size());
  return "";
}

// "" when every item of part comes in whole too, in the same order; else the
// first that does not.
std::string firstNotInOrder(const std::vector<std::string>& whole, const std::vector<std::string>& part) {
  // One forward scan: at moves past each match, so a repeated item needs a second occurrence of
  // its own in whole. With whole = a, b, c the part a, c passes, while c, a fails at a, because
  // the scan has already gone beyond it.
  std::size_t at = 0;
  for (const std::string& item : part) {
    while (at < whole.size() && whole[at] != item) ++at;
    if (at == whole.size()) return "\"" + item + "\"";
    ++at;
  }
  return "";
}

int64_t passes(const Trace& t, char which) {
  int64_t count = 0;
  for (const std::string& e : t.events) count += e.rfind(std::string("h") + which, 0) == 0 ? 1 : 0;
  return count;
}

// An order m stands for the indices -m to m, which are 2m + 1 values, and a negative order for
// none, which empties the box. Orders 4, 4, 4, 4, 3 give 9 * 9 * 9 * 9 * 7 = 45927; the sixth
// entry, 0 in five dimensions, counts as a factor 1. The product does not stop at the largest
// int64_t, so the orders have to be small enough for it to fit.
int64_t boxSize(const std::array<int16_t, 6>& m) {
  int64_t size = 1;
  for (int16_t mk : m) size *= mk < 0 ? 0 : 2 * mk + 1;
  return size;
}

RunParameters limits(float a, float c, float lambda, float thetaMin, float thetaMax, float qiMax) {
  RunParameters p;
  p.latticeA = a;
  p.latticeC = c;
  p.wavelength = lambda;
  p.thetaMin = thetaMin;
  p.thetaMax = thetaMax;
  p.qiMax = qiMax;
  return p;
}

// The stored inverse of a matrix file entry.
RunState loadedRun(const std::filesystem::path& root, int number, int n) {
  RunState run;
  DosFileSystem fs{root};
  std::ostringstream console;
  InversionResult inversion = MATRIXINVERSION(fs, run.symbolFactors, number, n, 1, 1, run.inverse, console);
  // EXPECT and not ASSERT, because a failing ASSERT returns without a value and does not compile
  // in a function that has to return one.
  EXPECT_FALSE(inversion.singular) << root << " #" << number;
  run.n = n;
  return run;
}

RunState identityRun(int n) {
  RunState run;
  run.n = n;
  run.inverse.n = n;
  for (int i = 1; i <= n; ++i) run.inverse.e[i][i] = 1;
  return run;
}

// A well-conditioned but otherwise arbitrary inverse, without any symmetry.
RunState randomRun(int n, unsigned seed) {
  // A fixed seed gives the same matrix on each run with the same standard library. Diagonal
  // elements end up between 0.6 and 1.4, the others between -0.4 and 0.4.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> spread(-0.4, 0.4);
  RunState run = identityRun(n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) run.inverse.e[i][j] += spread(random);
  return run;
}

// Places without a value stay 0, so five values leave the sixth order at 0 for five dimensions. At
// most six values fit.
std::array<int16_t, 6> orders(std::initializer_list<int> values) {
  std::array<int16_t, 6> m{};
  int k = 0;
  for (int v : values) m[k++] = static_cast<int16_t>(v);
  return m;
}

// The float nearest above (or equal to) x: a limit that the reflection at x
// just meets. One step lower it just fails.
float floatAtOrAbove(double x) {
  // The cast rounds to the nearest float, which may lie below x. For 0.7 it gives 0.69999999, so
  // one step up is taken to 0.70000005; for 0.1 the float is already slightly larger and stays.
  float f = static_cast<float>(x);
  if (f < x) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

// expectBounded says whether the bounded mode should really use the ellipsoid for these limits or
// go back to the plain loops. The text in what is more than a label:
// EdgeCasesReallyPutReflectionsOnTheLimits picks its cases by words in it.
struct DifferentialCase {
  std::string what;
  RunState run;
  std::array<int16_t, 6> m;
  RunParameters params;
  bool expectBounded;
};

std::vector<DifferentialCase> differentialCases() {
  const std::filesystem::path shipped = sourceDir() / "data";
  const std::filesystem::path fixture = sourceDir() / "tests" / "fixtures" / "run";
  const RunState decagonal = loadedRun(shipped, 1, 5);
  const RunState octagonal = loadedRun(shipped, 2, 5);
  const RunState dodecagonal = loadedRun(shipped, 3, 5);
  const RunState icosahedral = loadedRun(shipped, 4, 6);
  const RunState skew = loadedRun(fixture, 8, 5);
  const RunState grid5 = identityRun(5);
  const RunState grid6 = identityRun(6);
  const RunParameters cu5 = limits(2.45f, 4.08f, 1.5406f, 1, 60, 0.8f);
  const RunParameters cu6 = limits(6.45f, 6.45f, 1.5406f, 1, 60, 0.6f);

  // The last field is false where the limits give no ellipsoid to bound the loops with: a qi limit
  // of 0 or less, wavelength 0, c = 0 in five dimensions or thetaMax 0. Negative orders do not
  // belong to these; they empty the box but leave the ellipsoid usable.
  std::vector<DifferentialCase> cases = {
      {"decagonal, Cu K-alpha", decagonal, orders({4, 4, 4, 4, 4}), cu5, true},
      {"octagonal, Cu K-alpha", octagonal, orders({4, 4, 4, 4, 3}), cu5, true},
      {"dodecagonal, large qi limit", dodecagonal, orders({4, 4, 4, 4, 3}), limits(4, 5, 1.5406f, 1, 60, 5), true},
      {"non-symmetric, small qi limit", skew, orders({4, 4, 4, 4, 4}), limits(3, 2, 1.5406f, 1, 60, 0.3f), true},
      {"non-symmetric, uneven orders", skew, orders({2, 5, 0, 3, 4}), limits(3, 2, 1.5406f, 5, 70, 1.2f), true},
      {"icosahedral, Cu K-alpha", icosahedral, orders({3, 3, 3, 3, 3, 3}), cu6, true},
      {"icosahedral, uneven orders", icosahedral, orders({1, 3, 0, 2, 3, 2}), cu6, true},
      {"decagonal, thetaMax 90", decagonal, orders({4, 4, 4, 4, 4}), limits(2.45f, 4.08f, 1.5406f, 1, 90, 1), true},
      {"decagonal, thetaMax 120, long wave", decagonal, orders({4, 4, 4, 4, 4}),
       limits(2.45f, 4.08f, 3.5f, 1, 120, 1), true},
      {"icosahedral, thetaMax 90", icosahedral, orders({3, 3, 3, 3, 3, 3}), limits(3, 3, 2.5f, 1, 90, 0.9f), true},
      {"cube grid, qi exactly 2 allowed", grid5, orders({3, 3, 3, 3, 3}), limits(4, 4, 1.5406f, 1, 60, 2), true},
      {"cube grid 6D, qi exactly 2 allowed", grid6, orders({2, 2, 3, 3, 3, 2}), limits(2, 2, 1.5406f, 1, 50, 2),
       true},
      {"all orders 0", decagonal, orders({0, 0, 0, 0, 0}), cu5, true},
      {"zero orders among others", icosahedral, orders({3, 0, 2, 0, 3, 0}), cu6, true},
      {"negative first order", decagonal, orders({-1, 3, 3, 3, 3}), cu5, true},
      {"negative second order", decagonal, orders({3, -2, 3, 3, 3}), cu5, true},
      {"negative inner order", icosahedral, orders({2, 2, 2, -1, 2, 2}), cu6, true},
      {"qi limit 0: plain loops", grid5, orders({2, 2, 2, 2, 2}), limits(4, 4, 1.5406f, 1, 60, 0), false},
      {"negative qi limit: plain loops", decagonal, orders({2, 2, 2, 2, 2}), limits(2.45f, 4, 1.5406f, 1, 60, -1),
       false},
      {"wavelength 0: plain loops", decagonal, orders({2, 2, 2, 2, 2}), limits(2.45f, 4, 0, 1, 60, 1), false},
      {"c = 0 in five dimensions: plain loops", decagonal, orders({2, 2, 2, 2, 2}), limits(2.45f, 0, 1.5406f, 1, 60, 1),
       false},
      {"thetaMax 0: plain loops", decagonal, orders({2, 2, 2, 2, 2}), limits(2.45f, 4, 1.5406f, 0, 0, 1), false},
  };
  for (unsigned seed = 1; seed <= 4; ++seed) {
    const int n = seed % 2 ? 5 : 6;
    cases.push_back({"random matrix, seed " + std::to_string(seed), randomRun(n, seed),
                     n == 5 ? orders({3, 3, 3, 3, 3}) : orders({2, 2, 2, 2, 2, 2}),
                     limits(1.5f, 1.2f, 1.5406f, 1, 75, 0.9f), true});
  }

  // Limits that one reflection meets exactly (theta as the float at or just
  // above it, qi likewise), and one float step lower so that it just fails.
  // The reflection is one from the middle of those the base limits accept.
  struct Edge {
    const char* what;
    RunState run;
    std::array<int16_t, 6> m;
    RunParameters base;
  };
  const Edge edges[] = {
      {"decagonal", decagonal, orders({3, 3, 3, 3, 3}), cu5},
      {"non-symmetric", skew, orders({3, 3, 3, 3, 3}), limits(3, 2, 1.5406f, 1, 60, 1)},
      {"icosahedral", icosahedral, orders({2, 2, 2, 2, 2, 2}), cu6},
      {"cube grid", grid5, orders({3, 3, 3, 3, 3}), limits(4, 4, 1.5406f, 1, 60, 3)},
  };
  for (const Edge& e : edges) {
    std::vector<Reflection> accepted;
    RunState run = e.run;
    run.plan.maximumOrders = e.m;
    EnumerationHooks collect;
    collect.h1Pass = [](int) {};
    collect.h2Pass = []() {};
    collect.accepted = [&](const Reflection& r) { accepted.push_back(r); };
    EnumerationProgress progress;
    // The plain loops supply the reflection, so the edge cases do not depend on the bounded loops
    // they are used to test.
    enumerateIndexVectors(run, e.base, collect, progress, EnumerationMode::exhaustive);
    EXPECT_FALSE(accepted.empty()) << e.what;
    // Without an accepted reflection there is nothing to index below; the failed EXPECT has
    // already marked the test.
    if (accepted.empty()) continue;
    const Reflection r = accepted[accepted.size() / 3];
    RunParameters onTheta = e.base;
    // thetaMax becomes the smallest float not below the reflection's theta. The float before it is
    // then certainly below theta, so onTheta and belowTheta differ by one step and still fall on
    // either side of the reflection.
    onTheta.thetaMax = floatAtOrAbove(r.theta);
    RunParameters belowTheta = onTheta;
    belowTheta.thetaMax = std::nextafter(onTheta.thetaMax, 0.0f);
    RunParameters onQi = e.base;
    onQi.qiMax = floatAtOrAbove(r.qi);
    RunParameters belowQi = onQi;
    belowQi.qiMax = std::nextafter(onQi.qiMax, 0.0f);
    // On both limits at once the reflection lies on the rim of the ellipsoid.
    RunParameters onBoth = onTheta;
    onBoth.qiMax = onQi.qiMax;
    RunParameters belowBoth = onBoth;
    belowBoth.thetaMax = belowTheta.thetaMax;
    belowBoth.qiMax = belowQi.qiMax;
    const std::string name = e.what;
    // Keep the wording of these names: the test on the edge cases searches them for ", reflection
    // on ", "just above", "thetaMax" and "qiMax" to learn which limit to move.
    cases.push_back({name + ", reflection on thetaMax and qiMax", e.run, e.m, onBoth, true});
    cases.push_back({name + ", reflection just above thetaMax and qiMax", e.run, e.m, belowBoth, true});
    cases.push_back({name + ", reflection on thetaMax", e.run, e.m, onTheta, true});
    cases.push_back({name + ", reflection just above thetaMax", e.run, e.m, belowTheta, true});
    cases.push_back({name + ", reflection on qiMax", e.run, e.m, onQi, true});
    cases.push_back({name + ", reflection just above qiMax", e.run, e.m, belowQi, true});
  }
  return cases;
}

// Both modes run on the same case and are compared on three levels: accepted rows must be
// identical, passes may be left out but not reordered, and the final count must cover the whole
// box even where the bounded loops skipped parts of it.
TEST(Enumeration, BoundedLoopsAcceptExactlyWhatThePlainLoopsAccept) {
  for (DifferentialCase& c : differentialCases()) {
    SCOPED_TRACE(c.what);
    c.run.plan.maximumOrders = c.m;
    c.run.plan.loopTotal = static_cast<double>(boxSize(c.m));
    const Trace plain = traceOf(c.run, c.params, EnumerationMode::exhaustive);
    const Trace bounded = traceOf(c.run, c.params, EnumerationMode::bounded);
    EXPECT_EQ(firstDifference(rows(plain), rows(bounded)), "");
    // Each pass the bounded loops show, the plain loops show too, at the same
    // count and in the same order; the bounded ones leave out passes.
    EXPECT_EQ(firstNotInOrder(plain.events, bounded.events), "");
    // Skipped vectors still count as done, otherwise the progress would end short of the total.
    EXPECT_EQ(bounded.loopsDone, plain.loopsDone);
    EXPECT_EQ(plain.counts.visited, boxSize(c.m));
    EXPECT_FALSE(plain.counts.bounded);
    EXPECT_EQ(bounded.counts.bounded, c.expectBounded);
    EXPECT_EQ(bounded.loopsDone, boxSize(c.m));
    // Small boxes are exempt: orders 3, 0, 2, 0, 3, 0 hold just 7 * 5 * 7 = 245 vectors, and a
    // negative order gives a box of 0, where fewer visits than the plain loops make is impossible.
    if (c.expectBounded && boxSize(c.m) > 1000) {
      EXPECT_LT(bounded.counts.visited, plain.counts.visited);
    }
    if (!c.expectBounded) {
      EXPECT_EQ(bounded.events, plain.events);
    }
  }
}

TEST(Enumeration, HugeInnerOrdersCostNothingAndTheCountStopsAtItsLargestValue) {
  RunState run = loadedRun(sourceDir() / "data", 4, 6);
  const RunParameters p = limits(6.45f, 6.45f, 1.5406f, 1, 40, 0.45f);
  run.plan.maximumOrders = orders({5, 5, 5, 5, 5, 5});
  // Orders of 5 give 11^6 = 1771561 vectors, few enough for the plain loops to supply the expected
  // rows; the huge box below could not be walked that way.
  const Trace plain = traceOf(run, p, EnumerationMode::exhaustive);
  // 11 * 11 * 65535^4 vectors: more than a 64-bit count holds.
  run.plan.maximumOrders = orders({5, 5, 32767, 32767, 32767, 32767});
  const Trace bounded = traceOf(run, p, EnumerationMode::bounded);
  ASSERT_TRUE(bounded.counts.bounded);
  // The ellipsoid lies inside orders 5: the same rows.
  EXPECT_FALSE(rows(plain).empty());
  EXPECT_EQ(rows(bounded), rows(plain));
  EXPECT_LT(bounded.counts.visited, 100000);
  // The true total, about 2.2 * 10^21, is above the 9.2 * 10^18 that int64_t can hold, so the
  // count has to stay at the maximum instead of wrapping round.
  EXPECT_EQ(bounded.loopsDone, std::numeric_limits<int64_t>::max());
}

TEST(Enumeration, EdgeCasesReallyPutReflectionsOnTheLimits) {
  // The edge cases above are only worth something when the limit decides.
  for (const DifferentialCase& c : differentialCases()) {
    const bool just = c.what.find("just above") != std::string::npos;
    const bool on = c.what.find(", reflection on ") != std::string::npos;
    if (!just && !on) continue;
    SCOPED_TRACE(c.what);
    RunState run = c.run;
    run.plan.maximumOrders = c.m;
    // The sizes include the pass events as well as the rows. The plain loops go through the whole
    // box whatever the limits are, so a difference between two sizes comes from accepted rows.
    int64_t accepted = traceOf(run, c.params, EnumerationMode::exhaustive).events.size();
    RunParameters wider = c.params;
    wider.thetaMax = std::nextafter(c.params.thetaMax, 180.0f);
    wider.qiMax = std::nextafter(c.params.qiMax, 100.0f);
    int64_t acceptedWider = traceOf(run, wider, EnumerationMode::exhaustive).events.size();
    if (on) {
      // Just the limits named in the case are lowered, so a case on thetaMax has to lose its
      // reflection through thetaMax alone.
      RunParameters narrower = c.params;
      if (c.what.find("thetaMax") != std::string::npos) narrower.thetaMax = std::nextafter(c.params.thetaMax, 0.0f);
      if (c.what.find("qiMax") != std::string::npos) narrower.qiMax = std::nextafter(c.params.qiMax, 0.0f);
      EXPECT_LT(traceOf(run, narrower, EnumerationMode::exhaustive).events.size(), accepted);
    } else {
      EXPECT_LT(accepted, acceptedWider);
    }
  }
}

// The bounds are asked for directly, without enumerating. Odd settings such as a negative a,
// thetaMax 400 or c = 0 in six dimensions are still usable; a qi limit, wavelength or thetaMax of
// zero is not, nor is a matrix close to singular.
TEST(Enumeration, FormIsBoundedOnlyForPositiveDefiniteSettings) {
  const RunState decagonal = loadedRun(sourceDir() / "data", 1, 5);
  const RunState icosahedral = loadedRun(sourceDir() / "data", 4, 6);
  RunState singular = identityRun(5);
  singular.inverse.e[4][4] = 0;
  RunState nearlySingular = identityRun(6);  // rows 5 and 6 nearly parallel
  nearlySingular.inverse.e[5][6] = 1;
  nearlySingular.inverse.e[6][5] = 1;
  // Rows 5 and 6 now end in (1, 1) and (1, 1 + 1e-10), with a determinant of about 1e-10. The
  // matrix tinyComponent below has 1e-9, nearly as small, and must still pass, so a small
  // determinant alone cannot be the criterion.
  nearlySingular.inverse.e[6][6] = 1 + 1e-10;
  RunState tinyComponent = identityRun(6);  // small, but no worse conditioned for that
  tinyComponent.inverse.e[6][6] = 1e-9;
  RunState notANumber = identityRun(5);
  notANumber.inverse.e[2][3] = std::numeric_limits<double>::quiet_NaN();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    const RunState& run;
    // Kept apart from run.n, so that the dimension 4 case can reuse the decagonal matrix, whose
    // own n is 5.
    int n;
    RunParameters p;
    bool usable;
  } cases[] = {
      {"decagonal, Cu K-alpha", decagonal, 5, limits(2.45f, 4.08f, 1.5406f, 1, 60, 1), true},
      {"icosahedral, c = 0 (not used)", icosahedral, 6, limits(6.45f, 0, 1.5406f, 1, 60, 1), true},
      {"negative lattice constant", decagonal, 5, limits(-2.45f, 4.08f, 1.5406f, 1, 60, 1), true},
      {"thetaMax 400", decagonal, 5, limits(2.45f, 4.08f, 1.5406f, 1, 400, 1), true},
      {"qiMax 0", decagonal, 5, limits(2.45f, 4.08f, 1.5406f, 1, 60, 0), false},
      {"qiMax negative", decagonal, 5, limits(2.45f, 4.08f, 1.5406f, 1, 60, -1), false},
      {"qiMax NaN", decagonal, 5, limits(2.45f, 4.08f, 1.5406f, 1, 60, nan), false},
      {"qiMax infinite", decagonal, 5, limits(2.45f, 4.08f, 1.5406f, 1, 60, inf), false},
      {"wavelength 0", decagonal, 5, limits(2.45f, 4.08f, 0, 1, 60, 1), false},
      {"wavelength negative", decagonal, 5, limits(2.45f, 4.08f, -1.5f, 1, 60, 1), false},
      {"thetaMax 0", decagonal, 5, limits(2.45f, 4.08f, 1.5406f, 0, 0, 1), false},
      {"thetaMax NaN", decagonal, 5, limits(2.45f, 4.08f, 1.5406f, 1, nan, 1), false},
      {"a = 0", decagonal, 5, limits(0, 4.08f, 1.5406f, 1, 60, 1), false},
      {"c = 0 in five dimensions", decagonal, 5, limits(2.45f, 0, 1.5406f, 1, 60, 1), false},
      {"a infinite", icosahedral, 6, limits(inf, 1, 1.5406f, 1, 60, 1), false},
      {"singular inverse", singular, 5, limits(2, 2, 1.5406f, 1, 60, 1), false},
      {"tiny internal component", tinyComponent, 6, limits(2, 2, 1.5406f, 1, 60, 1), true},
      {"nearly singular inverse", nearlySingular, 6, limits(2, 2, 1.5406f, 1, 60, 1), false},
      {"NaN in the inverse", notANumber, 5, limits(2, 2, 1.5406f, 1, 60, 1), false},
      {"dimension 4", decagonal, 4, limits(2.45f, 4.08f, 1.5406f, 1, 60, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EnumerationBounds b = enumerationBounds(c.run.inverse, c.n, c.p);
    EXPECT_EQ(b.usable, c.usable);
    if (b.usable) {
      for (int k = 0; k < c.n; ++k) EXPECT_GT(b.pivot[k], 0) << "pivot of h" << k + 1;
    }
  }
}

TEST(Enumeration, BoundedLoopsEnterOnlyTheH1AndH2PassesInsideTheEllipsoid) {
  RunState run = loadedRun(sourceDir() / "data", 4, 6);
  run.plan.maximumOrders = orders({6, 6, 6, 6, 6, 6});
  // A tiny ellipsoid: almost every h2 slice lies outside it.
  const RunParameters p = limits(6.45f, 6.45f, 1.5406f, 1, 2, 0.1f);
  std::vector<int64_t> pollsAtH2;
  int64_t polls = 0;
  EnumerationHooks hooks;
  hooks.h1Pass = [](int) {};
  // Notes how many polls had happened when an h2 pass began, so polls between two passes show up
  // as a difference.
  hooks.h2Pass = [&]() { pollsAtH2.push_back(polls); };
  hooks.stop = StopToken{[&] {
    ++polls;
    return false;
  }};
  hooks.accepted = [](const Reflection&) {};
  EnumerationProgress progress;
  const EnumerationCounts counts = enumerateIndexVectors(run, p, hooks, progress, EnumerationMode::bounded);
  ASSERT_TRUE(counts.bounded);
  // Orders of 6 give 13 values per index and 13^6 = 4826809 vectors in the box; fewer than 2197
  // may be visited.
  EXPECT_LT(counts.visited, 13 * 13 * 13);
  ASSERT_FALSE(pollsAtH2.empty());
  EXPECT_LT(pollsAtH2.size(), 13u * 13u / 4);
  // Still a poll at each pass entered.
  pollsAtH2.push_back(polls);
  // The final poll count was added as an end mark, so the last pass is checked too. A step without
  // increase would mean an h2 pass that ran without a poll, during which Escape could not be
  // noticed.
  for (std::size_t i = 1; i < pollsAtH2.size(); ++i) EXPECT_GT(pollsAtH2[i], pollsAtH2[i - 1]) << "h2 pass " << i;
  EXPECT_EQ(progress.loopsDone, boxSize(run.plan.maximumOrders));
}

TEST(Enumeration, OrdersFarBeyondTheLimitsCostWhatTheLimitsAdmit) {
  // The installed decagonal configuration with h1 and h2 orders of 3000:
  // 36 million h1 and h2 passes, of which the ellipsoid admits a few dozen.
  RunState run = loadedRun(sourceDir() / "data", 1, 5);
  const RunParameters p = limits(2.45f, 4.08f, 1.5406f, 1, 60, 1);
  run.plan.maximumOrders = orders({4, 4, 4, 4, 3});
  const Trace small = traceOf(run, p, EnumerationMode::bounded);
  run.plan.maximumOrders = orders({3000, 3000, 4, 4, 3});
  const Trace large = traceOf(run, p, EnumerationMode::bounded);
  ASSERT_TRUE(large.counts.bounded);
  EXPECT_FALSE(rows(small).empty());
  EXPECT_EQ(firstDifference(rows(small), rows(large)), "");
  // Raising h1 and h2 from 4 to 3000 must not add a single visited vector, so the work depends on
  // the ellipsoid and not on these orders.
  EXPECT_EQ(large.counts.visited, small.counts.visited);
  EXPECT_GT(passes(large, '1'), 0);
  // Nine is the number of h1 values from -4 to 4 in the small run, and 81 the number of its h1 and
  // h2 pairs.
  EXPECT_LE(passes(large, '1'), 9);
  EXPECT_LE(passes(large, '2'), 9 * 9);
  // The skipped passes are still counted: 6001 * 6001 * 9 * 9 * 7 = 20418804567.
  EXPECT_EQ(large.loopsDone, boxSize(run.plan.maximumOrders));
}

TEST(Enumeration, EscapeAtTheFirstPollStopsTheBoundedLoopsAtOnce) {
  RunState run = loadedRun(sourceDir() / "data", 1, 5);
  run.plan.maximumOrders = orders({3, 3, 3, 3, 3});
  int accepted = 0;
  EnumerationHooks hooks;
  hooks.h1Pass = [](int) {};
  hooks.h2Pass = []() {};
  hooks.stop = StopToken{[] { return true; }};
  hooks.accepted = [&](const Reflection&) { ++accepted; };
  EnumerationProgress progress;
  // No mode is given, so the default argument decides. The stop has to surface as an exception and
  // not as a normal return with partial counts.
  EXPECT_THROW(enumerateIndexVectors(run, limits(2.45f, 4.08f, 1.5406f, 1, 60, 1), hooks, progress), EscapeDuringRun);
  EXPECT_EQ(accepted, 0);
}

// Whole runs: the files of a bounded run and of a run with the plain loops.
class EnumerationRun : public RunFixture {
 protected:
  // What one run leaves behind, read back at once because the next run writes to the same file
  // names.
  struct Files {
    std::string table, xyz, plot;
    RunOutcome outcome;
    std::vector<std::string> progress;
    int64_t loopsDone = 0;
    double loopTotal = 0;
  };

  Files runWith(bool bounded) {
    Files f;
    program.boundedEnumeration = bounded;
    // Recording each progress event.
    struct Recording : testing::TestRunObserver {
      void progress(double percent, int h1) override {
        std::ostringstream text;
        // 17 significant digits tell any two different doubles apart, so equal text means equal
        // percentages.
        text.precision(17);
        text << h1 << " " << percent;
        events->push_back(text.str());
      }
      std::vector<std::string>* events = nullptr;
    } recording;
    // Must be set before the run starts, since progress writes through this pointer.
    recording.events = &f.progress;
    // The parameters are put back after the run, so the second mode starts from the same values
    // whatever the first did to them.
    const RunParameters before = program.params;
    f.outcome = runGeneration(program, recording);
    program.params = before;
    f.loopsDone = program.run.progress.loopsDone;
    f.loopTotal = program.run.plan.loopTotal;
    const std::string& name = program.params.dataFileName;
    // DIFF.DAT gives the base DIFF, and with it XYZ/DIFF.xyz and PS/DIFF.PS.
    const std::string base = name.substr(0, name.find('.'));
    f.table = dir.read("DATA/" + name);
    f.xyz = dir.read("XYZ/" + base + ".xyz");
    f.plot = dir.read("PS/" + base + ".PS");
    return f;
  }
};

TEST_F(EnumerationRun, BoundedAndPlainRunsWriteTheSameFiles) {
  struct Case {
    const char* what;
    bool icosahedral;
    int group;
    int matrix;
    const char* orders;
    float thetaMax;
    float qiMax;
    int layer;
  } cases[] = {
      {"decagonal P10_5/mmc", false, 1, 1, "3 3 3 3 3", 60, 1.5f, 0},
      {"decagonal, thetaMax 90, layer 1", false, 2, 1, "3 3 3 3 2", 90, 1.0f, 1},
      {"non-symmetric P10/mmm", false, 2, 8, "3 3 3 3 3", 70, 0.6f, 0},
      {"non-symmetric, negative order", false, 2, 8, "3 -1 3 3 3", 70, 0.6f, 0},
      {"icosahedral Pn-3-5", true, 3, 2, "2 2 2 2 2 2", 40, 1.2f, 0},
      {"icosahedral P235, thetaMax 100", true, 5, 2, "2 2 2 2 2 2", 100, 0.8f, 1},
      {"icosahedral I2_135, zero orders", true, 4, 2, "2 0 2 0 2 2", 60, 1.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.icosahedral)
      useIcosahedral("DIFF.DAT");
    else
      useDecagonal("DIFF.DAT");
    program.params.spaceGroupNumber = static_cast<int16_t>(c.group);
    program.params.matrixNumber = static_cast<int16_t>(c.matrix);
    program.params.maxOrderText = c.orders;
    program.params.thetaMax = c.thetaMax;
    program.params.qiMax = c.qiMax;
    program.params.layerLevel = static_cast<int16_t>(c.layer);
    const Files plain = runWith(false);
    const Files bounded = runWith(true);
    ASSERT_FALSE(plain.outcome.refused) << plain.outcome.message;
    // A negative order empties the box, so such a case accepts no reflection and need not show
    // progress; the comparisons between the two runs still apply.
    const bool negativeOrder = std::string(c.orders).find('-') != std::string::npos;
    if (!negativeOrder) {
      EXPECT_GT(plain.outcome.accepted, 0);
    }
    EXPECT_EQ(bounded.outcome.accepted, plain.outcome.accepted);
    EXPECT_EQ(bounded.outcome.written, plain.outcome.written);
    // Comparing inside EXPECT_TRUE keeps a failure short, where EXPECT_EQ would print the contents
    // of both files.
    EXPECT_TRUE(bounded.table == plain.table) << "result tables differ";
    EXPECT_TRUE(bounded.xyz == plain.xyz) << "cartesian tables differ";
    EXPECT_TRUE(bounded.plot == plain.plot) << "plots differ";
    // The bounded run shows the progress of the passes it enters, as the plain run shows it there.
    EXPECT_EQ(firstNotInOrder(plain.progress, bounded.progress), "");
    if (!negativeOrder) {
      EXPECT_FALSE(bounded.progress.empty());
    }
    EXPECT_EQ(bounded.loopsDone, plain.loopsDone);
    if (!negativeOrder) {
      EXPECT_EQ(static_cast<double>(bounded.loopsDone), bounded.loopTotal);
    }
    // After finished runs the scratch folder must be gone, unlike in the Escape test below, where
    // it stays.
    EXPECT_FALSE(dir.exists("tmp"));
  }
}

TEST_F(EnumerationRun, EscapeEndsABoundedRunLeavingTheScratchListOnly) {
  useDecagonal("ESC.DAT");
  // Limits wide enough for the bounded loops to poll well over 1024 times
  // (about 4000; the cancel is asked for at the 1024th poll, where the form
  // would take in a waiting key).
  program.params.maxOrderText = "8 8 8 8 8";
  program.params.qiMax = 3;
  observer.cancelAt(1024);
  EXPECT_THROW(runGeneration(program, observer), EscapeDuringRun);
  EXPECT_TRUE(dir.exists("tmp"));
  // Stopped part way: orders of 8 make a box of 17^5 = 1419857 vectors, and the count must not
  // have reached the total.
  EXPECT_LT(program.run.progress.loopsDone, static_cast<int64_t>(program.run.plan.loopTotal));
  // The folders must exist but hold nothing; is_empty throws when the path is missing.
  for (const char* folder : {"DATA", "XYZ", "PS"})
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / folder)) << folder;
}

}  // namespace
}  // namespace korvale
