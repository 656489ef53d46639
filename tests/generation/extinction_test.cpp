#include "generation/extinction.h"

#include <gtest/gtest.h>

#include "support/index_vectors.h"

#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "spacegroups/run_preparation.h"

namespace korvale {
namespace {

using korvale::testing::iv;
using korvale::testing::text;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

// A five-dimensional stored inverse: index 1 along the reference direction
// (1, 0), index 2 at phiDeg from it, indices 3 and 4 in internal space and
// index 5 along the periodic axis. So (0, 1, h3, h4, h5) lies at phiDeg.
BasisMatrix axialInverse(double phiDeg) {
  BasisMatrix r;
  r.n = 5;
  r.e[1][1] = 1;
  r.e[2][1] = std::cos(radians(phiDeg));
  r.e[2][2] = std::sin(radians(phiDeg));
  r.e[3][3] = 1;
  r.e[4][4] = 1;
  r.e[5][5] = 1;
  return r;
}

BasisMatrix icosahedralInverse() {
  BasisMatrix r;
  r.n = 6;
  for (int i = 1; i <= 6; ++i) r.e[i][i] = 1;
  return r;
}

// The context a run builds: prepareRun first, then the per-run searches.
ExtinctionContext runContext(int n, const std::string& symbol, const std::string& rules, const BasisMatrix& r) {
  RunParameters p;
  p.maxOrderText = "1 1 1 1 1 1";
  p.dataFileName = "T.DAT";
  const SpaceGroupEntry g{symbol, rules};
  RunPlan v;
  v = prepareRun(p, g, n, r, v);
  return makeExtinctionContext(n, g, r, v, findLatticePointGroup(r, n));
}

ExtinctionContext axialContext(const std::string& symbol, const std::string& rules, double phiDeg) {
  return runContext(5, symbol, rules, axialInverse(phiDeg));
}

ExtinctionContext icosahedralContext(const std::string& symbol, const std::string& rules) {
  return runContext(6, symbol, rules, icosahedralInverse());
}

struct Expect {
  IndexVector h;
  bool extinct;
};

void check(const ExtinctionContext& ctx, std::initializer_list<Expect> cases) {
  for (const Expect& e : cases)
    EXPECT_EQ(isExtinct(ctx, e.h), e.extinct)
        << "symbol \"" << ctx.symbol << "\" rules \"" << ctx.ruleText << "\" h=" << text(e.h);
}

TEST(ClassifyMirror, LinesOfBothClassesWithinPointEightDegrees) {
  struct Case {
    double phiDeg;
    float stepA, stepB;
    bool a, b;
  };
  const Case cases[] = {
      {0, 36, 18, true, false},     {35.3, 36, 18, true, false},  {18.7, 36, 18, false, true},
      {26, 36, 18, false, false},   {0.79, 36, 18, true, false},  {0.81, 36, 18, false, false},
      {35.21, 36, 18, true, false}, {35.19, 36, 18, false, false}, {17.21, 36, 18, false, true},
      {17.19, 36, 18, false, false}, {-35.3, 36, 18, true, false}, {144.5, 36, 18, true, false},
      {180, 36, 18, true, false},   {162, 36, 18, false, true},   {45, 45, 22.5f, true, false},
      {67.5, 45, 22.5f, false, true}, {33, 45, 22.5f, false, false}, {30, 30, 15, true, false},
      {105, 30, 15, false, true},   {100, 30, 15, false, false},
  };
  const ReferenceDirection reference{1, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE("phi " + std::to_string(c.phiDeg) + " steps " + std::to_string(c.stepA));
    // A length other than 1 checks that only the direction counts.
    const double w1 = 2.5 * std::cos(radians(c.phiDeg));
    const double w2 = 2.5 * std::sin(radians(c.phiDeg));
    const MirrorClass m = classifyMirror(w1, w2, reference, c.stepA, c.stepB);
    EXPECT_EQ(m.onMirrorA, c.a);
    EXPECT_EQ(m.onMirrorB, c.b);
  }
}

TEST(ClassifyMirror, AngleIsMeasuredFromTheReferenceDirection) {
  // Reference at 50 degrees: a direction at 50 + 35.3 is on class A, at 50 + 26 on neither.
  const ReferenceDirection reference{std::cos(radians(50)), std::sin(radians(50))};
  const MirrorClass onA = classifyMirror(std::cos(radians(85.3)), std::sin(radians(85.3)), reference, 36, 18);
  const MirrorClass off = classifyMirror(std::cos(radians(76)), std::sin(radians(76)), reference, 36, 18);
  EXPECT_TRUE(onA.onMirrorA);
  EXPECT_FALSE(off.onMirrorA);
  EXPECT_FALSE(off.onMirrorB);
}

TEST(ClassifyMirror, PeriodicAxisIsOnBothClasses) {
  const MirrorClass m = classifyMirror(0, 0, ReferenceDirection{1, 0}, 36, 18);
  EXPECT_TRUE(m.onMirrorA);
  EXPECT_TRUE(m.onMirrorB);
}

TEST(ClassifyMirror, StepsOfZeroGiveNoLinesAndNoDivision) {
  const MirrorClass off = classifyMirror(0, 1, ReferenceDirection{1, 0}, 0, 0);
  EXPECT_FALSE(off.onMirrorA);
  EXPECT_FALSE(off.onMirrorB);
  const MirrorClass axis = classifyMirror(0, 0, ReferenceDirection{1, 0}, 0, 0);
  EXPECT_TRUE(axis.onMirrorA && axis.onMirrorB);
}

TEST(IsExtinct, OaDecidesByH5OnClassALinesOnly) {
  // Decagonal steps 36 and 18; (0, 1, 0, 0, h5) lies at the constructed angle.
  check(axialContext("P10_5/mmc ", "Oa ", 35.3), {{iv({0, 1, 0, 0, 1}), true}, {iv({0, 1, 0, 0, 2}), false},
                                                  {iv({0, 1, 1, -1, -3}), true}});
  check(axialContext("P10_5/mmc ", "Oa ", 26), {{iv({0, 1, 0, 0, 1}), false}, {iv({0, 1, 0, 0, 2}), false}});
  check(axialContext("P10_5/mmc ", "Oa ", 18.7), {{iv({0, 1, 0, 0, 1}), false}});
  // (1, 0, 0, 0, 0) is the reference direction itself: phi = 0, class A.
  check(axialContext("P10_5/mmc ", "Oa ", 26), {{iv({1, 0, 0, 0, 1}), true}, {iv({1, 0, 0, 0, 0}), false}});
}

TEST(IsExtinct, ObDecidesOnClassBLinesOnly) {
  check(axialContext("P10_5/mmc ", "Ob ", 18.7), {{iv({0, 1, 0, 0, 1}), true}, {iv({0, 1, 0, 0, 2}), false}});
  check(axialContext("P10_5/mmc ", "Ob ", 35.3), {{iv({0, 1, 0, 0, 1}), false}});
  check(axialContext("P10_5/mmc ", "Ob ", 26), {{iv({0, 1, 0, 0, 1}), false}});
}

TEST(IsExtinct, PeriodicAxisIsOnBothClasses) {
  for (const char* rules : {"Oa ", "Ob ", "Oab "}) {
    check(axialContext("P10_5/mmc ", rules, 26),
          {{iv({0, 0, 0, 0, 1}), true}, {iv({0, 0, 1, 2, -1}), true}, {iv({0, 0, 0, 0, 2}), false}});
  }
}

TEST(IsExtinct, LaterFiveDimensionalRuleOverwritesEarlierOne) {
  // On a class-A line (36 degrees): Aoa decides by the index sum, Oa by h5;
  // Oa comes later, whatever the order of the names in the text.
  for (const char* rules : {"Aoa Oa ", "Oa Aoa "}) {
    check(axialContext("P10_5/mmc ", rules, 36), {
                                                     {iv({0, 1, 0, 0, 0}), false},  // sum odd, h5 even
                                                     {iv({0, 1, 0, 0, 1}), true},   // sum even, h5 odd
                                                 });
  }
  check(axialContext("P10_5/mmc ", "Aoa ", 36), {{iv({0, 1, 0, 0, 0}), true}, {iv({0, 1, 0, 0, 1}), false}});
}

TEST(IsExtinct, EachFiveDimensionalRuleAlone) {
  struct Case {
    const char* rules;
    double phiDeg;
    IndexVector h;
    bool extinct;
  };
  // (0, 1, h3, h4, h5) at phiDeg; index sum 1 + h3 + h4 + h5.
  const Case cases[] = {
      {"Aoa ", 0, iv({0, 1, 1, 0, 0}), false},  {"Aoa ", 0, iv({0, 1, 0, 0, 0}), true},
      {"Aoa ", 26, iv({0, 1, 0, 0, 0}), false}, {"Oea ", 36, iv({0, 1, 0, 0, 1}), true},
      {"Oea ", 36, iv({0, 1, 1, 0, 1}), false}, {"Oea ", 36, iv({0, 1, 1, 0, 2}), false},
      {"Oea ", 18, iv({0, 1, 0, 0, 1}), false}, {"Oab ", 18, iv({0, 1, 0, 0, 1}), true},
      {"Oab ", 36, iv({0, 1, 0, 0, 1}), true},  {"Oab ", 26, iv({0, 1, 0, 0, 1}), false},
      {"Eoa ", 36, iv({0, 1, 0, 0, 2}), true},  {"Eoa ", 36, iv({0, 1, 1, 0, 2}), false},
      {"Eoa ", 36, iv({0, 1, 0, 0, 1}), false}, {"Eoa ", 18, iv({0, 1, 0, 0, 2}), false},
      {"Zo ", 26, iv({0, 1, 0, 0, 0}), true},   {"Zo ", 26, iv({0, 1, 1, 0, 0}), false},
      {"Zo ", 26, iv({0, 1, 0, 0, 2}), false},  {"Zoa ", 36, iv({0, 1, 0, 0, 0}), true},
      {"Zoa ", 26, iv({0, 1, 0, 0, 0}), false}, {"Zoa ", 36, iv({0, 1, 0, 0, 2}), false},
      // Names end with a blank: "Zoa " does not contain "Oa ", "Oab " not "Oa " or "Ob ".
      {"Zoa ", 36, iv({0, 1, 0, 0, 1}), false}, {"Oab ", 36, iv({0, 1, 1, 0, 0}), false},
      {"Oa", 36, iv({0, 1, 0, 0, 1}), false},   {"oa ", 36, iv({0, 1, 0, 0, 1}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rules) + " at " + std::to_string(c.phiDeg));
    check(axialContext("P10_5/mmc ", c.rules, c.phiDeg), {{c.h, c.extinct}});
  }
}

TEST(IsExtinct, LatticeCentring) {
  check(icosahedralContext("I235 ", "- "), {{iv({1, 1, 0, 0, 0, 0}), false}, {iv({1, 0, 0, 0, 0, 0}), true},
                                            {iv({-1, 0, 0, 0, 0, 2}), true}, {iv({1, 1, 1, 1, 1, 1}), false}});
  check(icosahedralContext("F235 ", "- "),
        {{iv({1, 1, 1, 1, 1, 1}), false}, {iv({2, 0, 0, 0, 0, 0}), false}, {iv({1, 1, 0, 0, 0, 0}), true},
         {iv({-1, 1, 3, -3, 5, 1}), false}, {iv({2, 2, 2, 2, 2, 1}), true}});
  // Five dimensions: h6 = 0 is even, so only all-even vectors pass face centring.
  check(axialContext("F10 ", "- ", 26), {{iv({1, 1, 1, 1, 1}), true}, {iv({2, 0, -2, 0, 4}), false}});
  check(axialContext("I10 ", "- ", 26), {{iv({1, 1, 0, 0, 0}), false}, {iv({1, 0, 0, 0, 0}), true}});
  check(axialContext("P10 ", "- ", 26), {{iv({1, 0, 0, 0, 0}), false}, {iv({1, 1, 1, 0, 1}), false}});
}

TEST(IsExtinct, SixDimensionalRulesRemoveWhatTheScrewOrGlideForbids) {
  struct Case {
    const char* rules;
    IndexVector h;
    bool extinct;
  };
  const Case cases[] = {
      // 5-fold screw: (h1, h, h, h, h, h) survives only for h1 divisible by 5.
      {"P235.1 ", iv({5, 1, 1, 1, 1, 1}), false},   {"P235.1 ", iv({-5, 2, 2, 2, 2, 2}), false},
      {"P235.1 ", iv({4, 1, 1, 1, 1, 1}), true},    {"P235.1 ", iv({-4, 1, 1, 1, 1, 1}), true},
      {"P235.1 ", iv({4, 1, 1, 1, 1, 2}), false},   {"P235.1 ", iv({4, 0, 0, 0, 0, 0}), true},
      // Centred lattices: 5 h2 + h1 divisible by 10.
      {"I235.1 ", iv({5, 1, 1, 1, 1, 1}), false},   {"I235.1 ", iv({0, 2, 2, 2, 2, 2}), false},
      {"I235.1 ", iv({1, 1, 1, 1, 1, 1}), true},    {"I235.1 ", iv({-15, 1, 1, 1, 1, 1}), false},
      {"I235.1 ", iv({1, 1, 1, 1, 1, 2}), false},   {"I235.1 ", iv({5, 2, 2, 2, 2, 2}), true},
      {"F235.1 ", iv({5, 2, 2, 2, 2, 2}), true},    {"F235.1 ", iv({5, 1, 1, 1, 1, 1}), false},
      {"F235.1 ", iv({0, 2, 2, 2, 2, 2}), false},   {"F235.1 ", iv({1, 1, 1, 1, 1, 1}), true},
      // n-glide: (h1, h2, -h1, -h2, h5, h6) survives only for h5 - h6 even.
      {"Pn-3-5 ", iv({1, 2, -1, -2, 3, 1}), false}, {"Pn-3-5 ", iv({1, 2, -1, -2, 3, 2}), true},
      {"Pn-3-5 ", iv({1, 2, -1, -1, 3, 2}), false}, {"Pn-3-5 ", iv({0, 0, 0, 0, -1, 2}), true},
      // d-glide: h5 - h6 divisible by 4.
      {"Fn-3-5 ", iv({1, 2, -1, -2, 5, 1}), false}, {"Fn-3-5 ", iv({1, 2, -1, -2, 3, 1}), true},
      {"Fn-3-5 ", iv({1, 2, -1, -2, 1, 5}), false}, {"Fn-3-5 ", iv({1, 2, -1, -2, 1, 3}), true},
      {"Fn-3-5 ", iv({1, 2, 1, -2, 3, 1}), false},
      // Several rules: each can only add an extinction.
      {"P235.1 Pn-3-5 ", iv({4, 1, 1, 1, 1, 1}), true}, {"P235.1 Pn-3-5 ", iv({1, 2, -1, -2, 3, 2}), true},
      {"P235.1 Pn-3-5 ", iv({0, 0, 0, 0, 0, 0}), false},
  };
  for (const Case& c : cases) check(icosahedralContext("P235 ", c.rules), {{c.h, c.extinct}});
}

TEST(IsExtinct, CentringIsNeverLiftedInSixDimensionsButOverwrittenInFive) {
  // (10, 1, 1, 1, 1, 1): mixed parity, and on the 5-fold axis with h1 divisible by 5.
  check(icosahedralContext("F235 ", "P235.1 "), {{iv({10, 1, 1, 1, 1, 1}), true}});
  // (5, 0, 0, 0, 0, 0): odd sum, and on the 5-fold axis with h1 divisible by 5.
  check(icosahedralContext("I235 ", "P235.1 "), {{iv({5, 0, 0, 0, 0, 0}), true}});
  // Five dimensions: (0, 1, 0, 0, 0) on a class-A line has an odd sum (body
  // centring removes it) and an even h5, so "Oa " keeps it.
  check(axialContext("I10 ", "Oa ", 36), {{iv({0, 1, 0, 0, 0}), false}, {iv({0, 1, 0, 0, 1}), true}});
  check(axialContext("I10 ", "- ", 36), {{iv({0, 1, 0, 0, 0}), true}});
}

TEST(IsExtinct, NoRuleMarkAppliesNoNamedRule) {
  const ExtinctionContext dash = icosahedralContext("P235 ", "- ");
  EXPECT_TRUE(dash.noRuleMark);
  EXPECT_TRUE(icosahedralContext("P235 ", "-").noRuleMark);
  const ExtinctionContext glide = icosahedralContext("P235 ", "Pn-3-5 ");
  EXPECT_FALSE(glide.noRuleMark);
  check(dash, {{iv({1, 2, -1, -2, 3, 2}), false}, {iv({4, 1, 1, 1, 1, 1}), false}});
  check(glide, {{iv({1, 2, -1, -2, 3, 2}), true}});
  // Five dimensions with the mark: everything but the centring survives.
  for (int h5 = -2; h5 <= 2; ++h5)
    check(axialContext("P10_5/mmc ", "- ", 36), {{iv({0, 1, 0, 0, h5}), false}, {iv({0, 0, 0, 0, h5}), false}});
}

// Star bases a_i* = (cos i s, sin i s, cos k i s, sin k i s, 0), a_5* on the axis.
BasisMatrix starInverse(double stepDeg, int k) {
  BasisMatrix r;
  r.n = 5;
  for (int i = 1; i <= 4; ++i) {
    r.e[i][1] = std::cos(radians(i * stepDeg));
    r.e[i][2] = std::sin(radians(i * stepDeg));
    r.e[i][3] = std::cos(radians(k * i * stepDeg));
    r.e[i][4] = std::sin(radians(k * i * stepDeg));
  }
  r.e[5][5] = 1;
  return r;
}

TEST(IsExtinct, ExactTestOnlyWhenEveryLineOfTheGroupHasAMirror) {
  struct Case {
    const char* what;
    int n;
    const char* symbol;
    BasisMatrix r;
    bool exact;
    std::size_t mirrors;
  };
  const Case cases[] = {
      {"decagonal basis, decagonal group", 5, "P10_5/mmc ", starInverse(72, 3), true, 10},
      {"octagonal basis, octagonal group", 5, "P8_4/mmc ", starInverse(45, 3), true, 8},
      {"dodecagonal basis, dodecagonal group", 5, "P12/mmm ", starInverse(30, 5), true, 12},
      // Of the octagonal mirrors only those at 0 and 90 degrees lie on decagonal lines.
      {"octagonal basis, decagonal group", 5, "P10_5/mmc ", starInverse(45, 3), false, 2},
      {"one index at 35.3 degrees", 5, "P10_5/mmc ", axialInverse(35.3), false, 0},
      {"identity in six dimensions", 6, "P2_135 ", icosahedralInverse(), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ExtinctionContext ctx = runContext(c.n, c.symbol, "Ob P235.1 ", c.r);
    EXPECT_EQ(c.n == 5 ? ctx.exactMirrors : ctx.orbitRules, c.exact);
    if (c.n == 5) {
      EXPECT_EQ(ctx.mirrors.size(), c.mirrors);
    }
  }
}

TEST(IsExtinct, ScrewRuleKeepsOnlyMultiplesOfItsDivisorOnThePeriodicAxis) {
  struct Case {
    const char* rules;
    int k;
  };
  const Case cases[] = {{"S2 ", 2}, {"S3 ", 3}, {"S4 ", 4},   {"S5 ", 5},
                        {"S6 ", 6}, {"S8 ", 8}, {"S10 ", 10}, {"S12 ", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    const ExtinctionContext ctx = axialContext("P10_5 ", c.rules, 26);
    for (int h5 = -25; h5 <= 25; ++h5) {
      // In this basis indices 3 and 4 lie in internal space: (0, 0, 1, 2, h5) is on the axis too.
      check(ctx, {{iv({0, 0, 0, 0, h5}), h5 % c.k != 0}, {iv({0, 0, 1, 2, h5}), h5 % c.k != 0}});
    }
    // Off the axis nothing changes, on a mirror line or not.
    check(ctx, {{iv({0, 1, 0, 0, 1}), false}, {iv({1, 0, 0, 0, 1}), false}, {iv({1, 1, 1, 1, 7}), false}});
  }
}

TEST(IsExtinct, ScrewRuleComesAfterTheEightRulesAndNeverLiftsAnExtinction) {
  // On the axis Oab keeps h5 = 2; S3 then removes it, and keeps h5 = 6.
  check(axialContext("P10_5/mmc ", "Oab S3 ", 26),
        {{iv({0, 0, 0, 0, 2}), true}, {iv({0, 0, 0, 0, 6}), false}, {iv({0, 0, 0, 0, 3}), true}});
  // Body centring removes (0, 0, 0, 0, 5) (odd sum); S5 does not bring it back.
  check(axialContext("I10 ", "S5 ", 26), {{iv({0, 0, 0, 0, 5}), true}, {iv({0, 0, 0, 0, 10}), false}});
  // Several screw names: every divisor applies.
  check(axialContext("P10 ", "S2 S5 ", 26), {{iv({0, 0, 0, 0, 5}), true}, {iv({0, 0, 0, 0, 10}), false}});
  // "S12 " holds no "S2 ", and lower case or a missing blank is no name.
  check(axialContext("P12 ", "S12 ", 26), {{iv({0, 0, 0, 0, 2}), true}, {iv({0, 0, 0, 0, 12}), false}});
  for (const char* rules : {"S2", "s2 ", "S1 ", "S7 "})
    check(axialContext("P10 ", rules, 26), {{iv({0, 0, 0, 0, 1}), false}});
}

TEST(RuleNames, NoNameIsFoundInsideAnother) {
  for (std::string_view inner : rule::allNames) {
    for (std::string_view outer : rule::allNames) {
      if (inner != outer) {
        EXPECT_EQ(outer.find(inner), std::string_view::npos) << inner << " in " << outer;
      }
    }
  }
  // The search is done on the rule text, which ends in a blank: a text naming
  // one screw finds exactly that one.
  for (std::size_t k = 0; k < rule::screwNames.size(); ++k) {
    const ExtinctionContext ctx = axialContext("P10 ", "Ob " + std::string(rule::screwNames[k]), 26);
    EXPECT_EQ(ctx.screwDivisors, std::vector<int>{rule::screwDivisors[k]}) << rule::screwNames[k];
  }
}

TEST(CheckRunCombination, RefusesWhatTheExtinctionStepCannotDecide) {
  struct Case {
    const char* what;
    int n;
    const char* symbol;
    double w1, w2;
    RunRefusal expected;
  };
  const Case cases[] = {
      {"5D decagonal", 5, "P10_5/mmc ", 1, 0, RunRefusal::none},
      {"6D icosahedral", 6, "P235 ", 1, 0, RunRefusal::none},
      {"6D icosahedral, first row not in the plane", 6, "P235 ", 0, 0, RunRefusal::none},
      {"5D without axis", 5, "P235 ", 1, 0, RunRefusal::fiveDimensionalWithoutAxis},
      {"5D first row on the periodic axis", 5, "P8/mmm ", 0, 0, RunRefusal::noReferenceDirection},
      {"6D octagonal", 6, "P8/mmm ", 1, 0, RunRefusal::sixDimensionalWithAxis},
      {"6D decagonal", 6, "P10 ", 1, 0, RunRefusal::sixDimensionalWithAxis},
      {"6D dodecagonal", 6, "P12 ", 1, 0, RunRefusal::sixDimensionalWithAxis},
      {"4D", 4, "P10 ", 1, 0, RunRefusal::unsupportedDimension},
      {"3D", 3, "P235 ", 1, 0, RunRefusal::unsupportedDimension},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BasisMatrix r;
    r.n = c.n;
    for (int i = 1; i <= c.n; ++i) r.e[i][i] = 1;
    r.e[1][1] = c.w1;
    r.e[1][2] = c.w2;
    RunParameters p;
    RunPlan v;
    v = prepareRun(p, SpaceGroupEntry{c.symbol, "- "}, c.n, r, v);
    EXPECT_EQ(checkRunCombination(c.n, v, r), c.expected);
  }
}

}  // namespace
}  // namespace korvale
