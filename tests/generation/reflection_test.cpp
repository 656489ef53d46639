/*
 * Checks how an index vector becomes a reflection: its components from the rows of the inverse
 * basis, then d, theta, qi and x, y, z, and last whether the limits let it through. Most tests
 * start from an identity basis and very wide limits, then change one quantity, so that a rejection
 * has a single cause. Limits are probed in single floating-point steps, and many results are
 * compared exactly, so a reordered sum or a different rounding can fail here. The form of
 * computeReflection that takes a prepared acceptance test must decide like the one without it.
 */
#include "generation/reflection.h"

#include <gtest/gtest.h>

#include "support/index_vectors.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvale {
namespace {

// Entries are counted from 1. With this basis the components of a vector are its own indices, so
// expected lengths can be worked out by hand.
BasisMatrix identity(int n) {
  BasisMatrix m;
  m.n = n;
  for (int i = 1; i <= n; ++i) m.e[i][i] = 1;
  return m;
}

// A general-looking inverse: no symmetry that could hide an index mix-up.
BasisMatrix skewed5() {
  BasisMatrix m;
  m.n = 5;
  const double rows[5][5] = {{0.9, 0.1, 0.3, -0.2, 0.05},
                             {-0.4, 0.7, 0.25, 0.6, 0.0},
                             {0.15, -0.35, 1.1, 0.2, 0.3},
                             {0.5, 0.45, -0.3, 0.8, -0.1},
                             {0.0, 0.2, 0.1, -0.05, 1.3}};
  // The literal table counts from 0 and the matrix from 1, hence the shift.
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) m.e[i + 1][j + 1] = rows[i][j];
  return m;
}

// Theta up to 180 lies beyond what an arc sine can give and qi up to 1000 beyond the vectors used
// here, so what is still rejected fails for another reason. Lattice constants of 1 leave the
// lengths unscaled.
RunParameters wideLimits() {
  RunParameters p;
  p.latticeA = 1;
  p.latticeC = 1;
  p.wavelength = 1;
  p.thetaMin = 0;
  p.thetaMax = 180;
  p.qiMax = 1000;
  return p;
}

using korvale::testing::iv;
using korvale::testing::text;

TEST(ReciprocalVector, SumsRowsOfTheStoredInverseWeightedByTheIndices) {
  BasisMatrix r = skewed5();
  const IndexVector h = iv({2, -1, 0, 3, 1});
  const auto g = reciprocalVector(r, 5, h);
  for (int i = 1; i <= 5; ++i) {
    // For component 1 this is 2 * 0.9 + 0.4 + 3 * 0.5 = 3.7. The comparison has no tolerance, so a
    // change in the order of the additions can show up.
    const double expected = 2 * r.e[1][i] - r.e[2][i] + 0 * r.e[3][i] + 3 * r.e[4][i] + r.e[5][i];
    EXPECT_EQ(g[i - 1], expected) << "component " << i;
  }
  EXPECT_EQ(g[5], 0.0);
}

TEST(ReciprocalVector, FiveDimensionalRunIgnoresTheSixthRowAndIndex) {
  BasisMatrix r = identity(6);
  r.e[6][1] = 100;  // would move g1 if the sixth index took part
  const auto g = reciprocalVector(r, 5, iv({1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(g[0], 1.0);
  // The sixth row has a 1 on its diagonal and the sixth index is 1, so this would be 1 if they
  // took part.
  EXPECT_EQ(g[5], 0.0);
}

// Without a parallel part there is no finite d. The internal components are 3 and 4 in five
// dimensions and 4 to 6 in six. The tiny length 1e-9 shows that the size of the internal part does
// not matter.
TEST(ComputeReflection, VectorsWhollyInInternalSpaceAreRejected) {
  struct Case {
    int n;
    double internalLength;
    IndexVector h;
  };
  const Case cases[] = {
      {5, 1.0, iv({0, 0, 1, 0, 0})},       {5, 1e-9, iv({0, 0, 0, 1, 0})},
      {5, 1.0, iv({0, 0, 2, -3, 0})},      {6, 1.0, iv({0, 0, 0, 1, 0, 0})},
      {6, 1e-9, iv({0, 0, 0, 0, 1, -1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n=" + std::to_string(c.n) + " h=" + text(c.h));
    BasisMatrix r = identity(c.n);
    for (int i = 1; i <= c.n; ++i) r.e[i][i] = c.internalLength;
    Reflection out;
    EXPECT_FALSE(computeReflection(r, c.n, wideLimits(), c.h, out));
  }
}

// With a = 2 and c = 4 the parallel part is (1/2, 0, 1/4), so d = 1 / sqrt(0.3125), about 1.789,
// and theta is about 16.23 degrees. The internal part (3, 4) gives qi = 5. The components x, y, z
// stay unscaled by a and c.
TEST(ComputeReflection, FiveDimensionalLengthsAndComponents) {
  // Plane (g1, g2) scaled by a, the periodic axis g5 by c, g3 and g4 internal.
  BasisMatrix r = identity(5);
  RunParameters p = wideLimits();
  p.latticeA = 2;
  p.latticeC = 4;
  Reflection out;
  ASSERT_TRUE(computeReflection(r, 5, p, iv({1, 0, 3, 4, 1}), out));
  EXPECT_DOUBLE_EQ(out.d, 1 / std::sqrt(1.0 / 4 + 1.0 / 16));
  EXPECT_EQ(out.qi, 5.0);
  EXPECT_EQ(out.x, 1.0);
  EXPECT_EQ(out.y, 0.0);
  EXPECT_EQ(out.z, 1.0);
  // The constant is pi rounded to nine decimals. The full value would shift theta by more than
  // this comparison tolerates.
  EXPECT_DOUBLE_EQ(out.theta, std::asin(1 / (2 * out.d)) * 180 / 3.141592654);
  EXPECT_EQ(out.indices.h, iv({1, 0, 3, 4, 1}).h);
}

// The parallel part (1, 2, 2) has length 3, so a = 2 gives d = 2/3. The internal part (0, 3, 4)
// gives qi = 5.
TEST(ComputeReflection, SixDimensionalLengthsAndComponents) {
  BasisMatrix r = identity(6);
  RunParameters p = wideLimits();
  p.latticeA = 2;
  Reflection out;
  ASSERT_TRUE(computeReflection(r, 6, p, iv({1, 2, 2, 0, 3, 4}), out));
  EXPECT_DOUBLE_EQ(out.d, 1 / std::sqrt(9.0 / 4));
  EXPECT_EQ(out.qi, 5.0);
  EXPECT_EQ(out.x, 1.0);
  EXPECT_EQ(out.y, 2.0);
  EXPECT_EQ(out.z, 2.0);
}

// A wavelength and first-row length g1 for which the Bragg angle of
// (1, 0, 0, 0, 0) comes out exactly as the float target. Neighbouring g1 move
// theta by a few ulps, so several wavelengths are tried, each walking g1 in
// single ulps around the exact solution.
struct ExactTheta {
  float wavelength;
  double g1;
};

std::optional<ExactTheta> exactTheta(float target) {
  RunParameters p = wideLimits();
  for (int w = 0; w < 64; ++w) {
    // Steps of 1/16 from 0.5 to 4.4375, each of them exactly a float.
    p.wavelength = 0.5f + 0.0625f * static_cast<float>(w);
    // Bragg's law solved for g1: with a = 1, d is 1 / g1, so sin(theta) = wavelength * g1 / 2. For
    // 20.25 degrees and wavelength 0.5 this gives about 1.3845.
    double g = 2 * std::sin(target * 3.141592654 / 180) / p.wavelength;
    double up = g, down = g;
    for (int step = 0; step < 64; ++step) {
      for (double candidate : {up, down}) {
        BasisMatrix r = identity(5);
        r.e[1][1] = candidate;
        Reflection out;
        if (computeReflection(r, 5, p, iv({1, 0, 0, 0, 0}), out) && out.theta == static_cast<double>(target))
          return ExactTheta{p.wavelength, candidate};
      }
      // The second arguments, 10 and 0, just set the direction of the steps.
      up = std::nextafter(up, 10.0);
      down = std::nextafter(down, 0.0);
    }
  }
  return std::nullopt;
}

// Both limits are inclusive. Each is set to the exact angle, which must pass, and then moved one
// float step inward, which must reject.
TEST(ComputeReflection, ThetaExactlyAtEitherLimitIsAccepted) {
  // Not every float is a value the final division can produce (30 is not);
  // these three are.
  for (float target : {20.25f, 45.0f, 71.25f}) {
    SCOPED_TRACE("theta " + std::to_string(target));
    const auto exact = exactTheta(target);
    ASSERT_TRUE(exact.has_value());
    BasisMatrix r = identity(5);
    r.e[1][1] = exact->g1;
    Reflection out;
    RunParameters p = wideLimits();
    p.wavelength = exact->wavelength;

    p.thetaMin = target;
    EXPECT_TRUE(computeReflection(r, 5, p, iv({1, 0, 0, 0, 0}), out));
    p.thetaMin = std::nextafter(target, 100.0f);
    EXPECT_FALSE(computeReflection(r, 5, p, iv({1, 0, 0, 0, 0}), out));

    // The lower limit goes back to 0 so that the upper one decides alone.
    p.thetaMin = 0;
    p.thetaMax = target;
    EXPECT_TRUE(computeReflection(r, 5, p, iv({1, 0, 0, 0, 0}), out));
    p.thetaMax = std::nextafter(target, 0.0f);
    EXPECT_FALSE(computeReflection(r, 5, p, iv({1, 0, 0, 0, 0}), out));
  }
}

// The sine shortcut turns vectors away before their arc sine: it must keep
// and drop exactly what the angle comparison keeps and drops, at and around
// each limit (ulp steps and wider ones), near 90 degrees and beyond.
TEST(ComputeReflection, SineShortcutDecidesAsTheAngleDoes) {
  const std::pair<float, float> limits[] = {{0.1f, 89.0f}, {1.0f, 75.0f}, {20.25f, 45.0f}, {45.0f, 89.95f},
                                            {89.9f, 90.0f}, {0.0f, 90.0f}, {30.0f, 120.0f}, {0.0f, 0.0f}};
  const IndexVector h = iv({1, 0, 0, 0, 0});
  for (const auto& [low, high] : limits) {
    SCOPED_TRACE(std::to_string(low) + " to " + std::to_string(high));
    RunParameters p = wideLimits();
    p.thetaMin = low;
    p.thetaMax = high;
    const AcceptanceLimits bounds = acceptanceLimits(p);
    // Built once, while the wavelength is still 1, and then used for both wavelengths below. The
    // prepared test must therefore not depend on the wavelength.
    const AcceptanceTest test = acceptanceTest(p);
    int checked = 0, kept = 0;
    for (float edge : {low, high}) {
      for (float wavelength : {0.5f, 1.5406f}) {
        p.wavelength = wavelength;
        RunParameters wide = wideLimits();
        wide.wavelength = wavelength;
        const double g = 2 * std::sin(static_cast<double>(edge) * 3.141592654 / 180) / wavelength;
        for (double scale : {1.0, 1 + 1e-12, 1 - 1e-12, 1 + 1e-9, 1 - 1e-9, 1 + 1e-6, 1 - 1e-6, 1.01, 0.99}) {
          double g1 = g * scale;
          // Each scale starts a walk of 64 single steps upward. At an edge of 0 degrees g is 0, so
          // all scales start from zero and pass through the smallest positive doubles.
          for (int step = 0; step < 64; ++step, g1 = std::nextafter(g1, 10.0)) {
            BasisMatrix r = identity(5);
            r.e[1][1] = g1;
            Reflection reference, out;
            // The reference is computed with wide limits, so it yields the angle itself. Comparing
            // that angle with the bounds in degrees gives the expected decision without relying on
            // the shortcut under test.
            const bool hasAngle = computeReflection(r, 5, wide, h, reference);
            const bool expected = hasAngle && reference.theta >= bounds.thetaMinDeg &&
                                  reference.theta <= bounds.thetaMaxDeg;
            const bool accepted = computeReflection(r, 5, p, test, h, out);
            ASSERT_EQ(accepted, expected) << "g1 " << g1 << " theta " << reference.theta;
            if (accepted) {
              // The shortcut may decide early but must not change the angle that is handed out.
              EXPECT_EQ(out.theta, reference.theta);
            }
            ++checked;
            kept += accepted ? 1 : 0;
          }
        }
      }
    }
    // Two edges, two wavelengths, nine scales and 64 steps: 2304 vectors for each pair of limits.
    EXPECT_EQ(checked, 2 * 2 * 9 * 64);
    // The range from 0 to 0 may keep nothing, so it is exempt. For the others this shows that
    // acceptance was exercised as well as rejection.
    if (high > low) {
      EXPECT_GT(kept, 0);
    }
  }
}

TEST(ComputeReflection, QiExactlyAtTheLimitIsAccepted) {
  struct Case {
    int n;
    IndexVector h;
  };
  for (const Case& c : {Case{5, iv({1, 0, 1, 1, 0})}, Case{6, iv({1, 0, 0, 1, 1, 1})}}) {
    SCOPED_TRACE("n=" + std::to_string(c.n));
    BasisMatrix r = identity(c.n);
    // Every internal row points along the first internal axis, so qi is a
    // plain multiple of 0.125 and exactly a float.
    const int firstInternal = c.n == 5 ? 3 : 4;
    for (int j = firstInternal; j <= c.n; ++j) {
      // In five dimensions the fifth row is the periodic axis, which belongs to parallel space.
      if (c.n == 5 && j == 5) continue;
      // The diagonal is cleared first: for the first internal row both assignments hit the same
      // entry, and in the other order 0.125 would be lost. The two cases then have qi = 0.25 and
      // 0.375.
      r.e[j][j] = 0;
      r.e[j][firstInternal] = 0.125;
    }
    Reflection out;
    RunParameters p = wideLimits();
    ASSERT_TRUE(computeReflection(r, c.n, p, c.h, out));
    const float qi = static_cast<float>(out.qi);
    // If qi were not exactly a float, storing it in qiMax would round it, and the test would no
    // longer sit on the limit.
    ASSERT_EQ(out.qi, static_cast<double>(qi));
    p.qiMax = qi;
    EXPECT_TRUE(computeReflection(r, c.n, p, c.h, out));
    // The prepared test is built anew from p after each change of qiMax, and must agree with the
    // direct call on both sides of the limit.
    EXPECT_TRUE(computeReflection(r, c.n, p, acceptanceTest(p), c.h, out));
    p.qiMax = std::nextafter(qi, 0.0f);
    EXPECT_FALSE(computeReflection(r, c.n, p, c.h, out));
    EXPECT_FALSE(computeReflection(r, c.n, p, acceptanceTest(p), c.h, out));
  }
}

// At wavelength 0 the sine is 0, and an angle of 0 would pass thetaMin = 0, so the range of theta
// alone would not turn these vectors away.
TEST(ComputeReflection, WavelengthZeroRejectsEveryVector) {
  const BasisMatrix r = skewed5();
  RunParameters p = wideLimits();
  int acceptedWithLight = 0;
  int acceptedInDark = 0;
  for (int h1 = -1; h1 <= 1; ++h1)
    for (int h2 = -1; h2 <= 1; ++h2)
      for (int h3 = -1; h3 <= 1; ++h3)
        for (int h4 = -1; h4 <= 1; ++h4)
          for (int h5 = -1; h5 <= 1; ++h5) {
            const IndexVector h = iv({h1, h2, h3, h4, h5});
            Reflection out;
            p.wavelength = 1;
            acceptedWithLight += computeReflection(r, 5, p, h, out) ? 1 : 0;
            p.wavelength = 0;
            if (computeReflection(r, 5, p, h, out)) {
              ++acceptedInDark;
              ADD_FAILURE() << "accepted " << text(h);
            }
          }
  // Of the 3^5 = 243 vectors more than 200 pass at wavelength 1, so the rejections at 0 come from
  // the wavelength and not from the vectors.
  EXPECT_GT(acceptedWithLight, 200);
  EXPECT_EQ(acceptedInDark, 0);
}

TEST(ComputeReflection, OppositeVectorsShareEverythingButTheSignOfXYZ) {
  struct Case {
    int n;
    IndexVector h;
  };
  // Extends the skewed basis to six dimensions. The off-diagonal entries tie the sixth row and
  // column to the others, so a mistake with the sixth index would show.
  BasisMatrix r6 = skewed5();
  r6.n = 6;
  r6.e[6][6] = 0.9;
  r6.e[6][1] = 0.2;
  r6.e[2][6] = -0.3;
  const Case cases[] = {{5, iv({1, -2, 3, 0, 1})}, {5, iv({0, 1, 1, 1, -1})}, {6, iv({1, 1, -1, 2, 0, 3})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.h));
    // The conditional yields a temporary matrix in either case, and binding it to a const
    // reference keeps it alive until the end of the loop body.
    const BasisMatrix& r = c.n == 5 ? skewed5() : r6;
    IndexVector minus = c.h;
    for (auto& v : minus.h) v = static_cast<int16_t>(-v);
    RunParameters p = wideLimits();
    // A short wavelength keeps wavelength / 2d below 1 for these fairly long vectors, so a Bragg
    // angle exists.
    p.wavelength = 0.1f;
    Reflection a, b;
    const bool acceptedA = computeReflection(r, c.n, p, c.h, a);
    const bool acceptedB = computeReflection(r, c.n, p, minus, b);
    // Both must be accepted, otherwise the comparisons below could match on values that were never
    // computed.
    EXPECT_TRUE(acceptedA);
    EXPECT_EQ(acceptedA, acceptedB);
    EXPECT_EQ(a.d, b.d);
    EXPECT_EQ(a.theta, b.theta);
    EXPECT_EQ(a.qi, b.qi);
    EXPECT_EQ(a.x, -b.x);
    EXPECT_EQ(a.y, -b.y);
    EXPECT_EQ(a.z, -b.z);
    // Zero equals minus zero, so the sign check on x would prove nothing if x were 0.
    EXPECT_NE(a.x, 0.0);
  }
}

// Exact comparison of the computed values; the indices are left out. A theta that is not a number
// makes the result false even for identical inputs.
bool sameReflection(const Reflection& a, const Reflection& b) {
  return a.d == b.d && a.theta == b.theta && a.qi == b.qi && a.x == b.x && a.y == b.y && a.z == b.z;
}

// One lattice constant at a time goes from 3 or 5 to 7.5, and the result must change or stay
// identical to the last bit. For (0, 0, 1, 1, 2) the parallel part lies on the axis alone, so d =
// 5/2 whatever a is.
TEST(ComputeReflection, LatticeConstantsEnterOnlyWhereTheyScale) {
  struct Case {
    const char* what;
    int n;
    IndexVector h;
    bool changeC;   // else change a
    bool mustMatter;
  };
  const Case cases[] = {
      {"6D: c takes no part", 6, iv({1, 2, -1, 1, 0, 2}), true, false},
      {"5D: g5 = 0 does not depend on c", 5, iv({1, 2, 1, 0, 0}), true, false},
      {"5D: g1 = g2 = 0 does not depend on a", 5, iv({0, 0, 1, 1, 2}), false, false},
      {"5D: g5 != 0 depends on c", 5, iv({1, 0, 0, 0, 1}), true, true},
      {"5D: g1 != 0 depends on a", 5, iv({1, 0, 0, 0, 1}), false, true},
      {"6D: a scales everything parallel", 6, iv({0, 0, 1, 0, 0, 0}), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BasisMatrix r = identity(c.n);
    RunParameters p = wideLimits();
    p.latticeA = 3;
    p.latticeC = 5;
    Reflection before, after;
    ASSERT_TRUE(computeReflection(r, c.n, p, c.h, before));
    (c.changeC ? p.latticeC : p.latticeA) = 7.5f;
    computeReflection(r, c.n, p, c.h, after);
    EXPECT_EQ(sameReflection(before, after), !c.mustMatter);
  }
}

TEST(ComputeReflection, LatticeConstantZeroGivesNoSpuriousAngle) {
  // In 5D a plane-only vector keeps its angle with c = 0 (the axis term is 0).
  BasisMatrix r = identity(5);
  RunParameters p = wideLimits();
  p.latticeA = 2;
  // Zero divided by zero is not a number in floating point, so d = 2 comes out below just when the
  // axis term is kept from becoming one.
  p.latticeC = 0;
  Reflection out;
  EXPECT_TRUE(computeReflection(r, 5, p, iv({1, 0, 0, 0, 0}), out));
  EXPECT_DOUBLE_EQ(out.d, 2.0);
  // An axis vector with c = 0 has d = 0: no Bragg angle.
  EXPECT_FALSE(computeReflection(r, 5, p, iv({0, 0, 0, 0, 1}), out));
}

TEST(ComputeReflection, BraggConditionAtItsEdge) {
  BasisMatrix r = identity(5);  // (1, 0, 0, 0, 0) has d = 1
  RunParameters p = wideLimits();
  // Far above any possible angle, so that only the sine can cause a rejection.
  p.thetaMax = 1000;
  Reflection out;

  p.wavelength = 2;  // lambda / 2d = 1
  ASSERT_TRUE(computeReflection(r, 5, p, iv({1, 0, 0, 0, 0}), out));
  // The arc sine of 1 is pi/2, and the conversion divides by a constant slightly larger than pi.
  // The angle ends up about 1e-8 degrees below 90.
  EXPECT_EQ(out.theta, 90 * std::numbers::pi / 3.141592654);
  EXPECT_LT(out.theta, 90.0);
  EXPECT_GT(out.theta, 89.9999999);

  for (float lambda : {2.0001f, 2.5f, 100.0f}) {
    SCOPED_TRACE(lambda);
    p.wavelength = lambda;  // lambda / 2d > 1: no Bragg angle
    EXPECT_FALSE(computeReflection(r, 5, p, iv({1, 0, 0, 0, 0}), out));
    // A rejected vector can still write to its output: theta holds the arc sine of a value above
    // 1, which is not a number.
    EXPECT_TRUE(std::isnan(out.theta));
  }
}

TEST(ComputeReflection, OnlyFiveAndSixDimensionsAreComputed) {
  for (int n : {0, 3, 4, 7}) {
    SCOPED_TRACE(n);
    Reflection out;
    // The matrix is built with at most six rows, while computeReflection still receives n = 7.
    EXPECT_FALSE(computeReflection(identity(n > 6 ? 6 : n), n, wideLimits(), iv({1, 0, 0, 0, 0}), out));
  }
}

}  // namespace
}  // namespace korvale
