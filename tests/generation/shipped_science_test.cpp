// The shipped space groups against their published reflection conditions.
//
// For every group of data/SYSTEM/qspgr.dat and the matrix of its system, every
// index vector with all |hk| <= 3 goes through the program's extinction
// decision; the expected answer comes from the published conditions, written
// here on the index patterns of each group, independently of the rule names
// and of the program's angle test for mirror lines.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "generation/extinction.h"
#include "generation/reflection.h"
#include "matrices/inversion.h"
#include "spacegroups/run_preparation.h"
#include "spacegroups/space_group_table.h"
#include "support/test_support.h"

namespace korvale {
namespace {

using Indices = std::array<int, 6>;

DosFileSystem shippedFiles() { return DosFileSystem{korvale::testing::sourceDir() / "data"}; }

// --- Mirror-line families of the axial bases -------------------------------
//
// A reflection lies on a mirror line when a mirror of the point group fixes
// it. The published conditions name one line of each class by an index
// pattern; the other lines of the class are its images under the rotation.
// Class A: lines through the reciprocal star vectors; class B: the lines
// halfway between. The rotations act on (h1..h4) through the star relations:
//   decagonal (72 deg):  a5* = -(a1*+a2*+a3*+a4*)
//   octagonal (45 deg):  a5* = -a1*
//   dodecagonal (30 deg): a5* = a3* - a1*
// and leave h5 alone.
struct AxialSystem {
  const char* name;
  int matrix;  // entry of qmatrix.dat
  int axialOrder;
  double step;  // rotation angle in degrees
  int rotationOrder;
  std::function<Indices(const Indices&)> rotate;
  std::function<bool(const Indices&)> patternA;
  std::function<bool(const Indices&)> patternB;
};

const std::vector<AxialSystem>& axialSystems() {
  static const std::vector<AxialSystem> systems = {
      // Decagonal, as published: [h1 h2 h2 h1 h5] class A, [h1 h2 -h2 -h1 h5] class B.
      {"decagonal", 1, 10, 72, 5,
       [](const Indices& h) { return Indices{-h[3], h[0] - h[3], h[1] - h[3], h[2] - h[3], h[4], 0}; },
       [](const Indices& h) { return h[1] == h[2] && h[0] == h[3]; },
       [](const Indices& h) { return h[2] == -h[1] && h[3] == -h[0]; }},
      // Octagonal: the line along -a4* (the x axis) is [h1 0 -h1 h4 h5]; the line
      // at 22.5 deg, between -a4* and a1*, is [h1 h2 -h2 -h1 h5].
      {"octagonal", 2, 8, 45, 8, [](const Indices& h) { return Indices{-h[3], h[0], h[1], h[2], h[4], 0}; },
       [](const Indices& h) { return h[1] == 0 && h[2] == -h[0]; },
       [](const Indices& h) { return h[2] == -h[1] && h[3] == -h[0]; }},
      // Dodecagonal: the line along a3* (the y axis) is [0 h2 h3 h2 h5]; the line
      // at 45 deg, between a1* and a2*, is [h2+h4 h2 -h4 h4 h5].
      {"dodecagonal", 3, 12, 30, 12,
       [](const Indices& h) { return Indices{-h[3], h[0], h[1] + h[3], h[2], h[4], 0}; },
       [](const Indices& h) { return h[0] == 0 && h[1] == h[3]; },
       [](const Indices& h) { return h[2] == -h[3] && h[0] == h[1] + h[3]; }},
  };
  return systems;
}

const AxialSystem* systemOf(int axialOrder) {
  for (const AxialSystem& s : axialSystems()) {
    if (s.axialOrder == axialOrder) return &s;
  }
  return nullptr;
}


bool inFamily(Indices h, const AxialSystem& s, const std::function<bool(const Indices&)>& pattern) {
  for (int k = 0; k < s.rotationOrder; ++k) {
    if (pattern(h)) return true;
    h = s.rotate(h);
  }
  return false;
}

IndexVector toIndexVector(const Indices& h) {
  IndexVector v;
  for (int k = 0; k < 6; ++k) v.h[k] = static_cast<int16_t>(h[k]);
  return v;
}

std::string text(const Indices& h, int n) {
  std::string s = "(";
  for (int k = 0; k < n; ++k) s += (k ? " " : "") + std::to_string(h[k]);
  return s + ")";
}

// Calls f for every non-zero vector with |hk| <= 3, k = 1..n.
void forEachVector(int n, const std::function<void(const Indices&)>& f) {
  Indices h{};
  std::function<void(int)> loop = [&](int k) {
    if (k == n) {
      if (h != Indices{}) f(h);
      return;
    }
    for (int v = -3; v <= 3; ++v) {
      h[k] = v;
      loop(k + 1);
    }
    h[k] = 0;
  };
  loop(0);
}

// --- The program's side -------------------------------------------------------

struct PreparedRun {
  SpaceGroupEntry group;
  int n = 0;
  BasisMatrix R;
  ExtinctionContext ctx;
};

PreparedRun prepare(const SpaceGroupTable& table, int number, int matrix) {
  PreparedRun s;
  s.group = table.entry(number);
  SymbolFactors factors;
  MatrixLoad load = loadBasisMatrix(shippedFiles(), factors, matrix, 1, 1);
  EXPECT_EQ(load.status, MatrixStatus::ok);
  s.n = load.dimension;
  std::ostringstream messages;
  InversionResult inv = MATRIXINVERSION(shippedFiles(), factors, matrix, s.n, 1, 1, s.R, messages);
  EXPECT_FALSE(inv.singular);
  RunParameters params;
  params.maxOrderText = "3 3 3 3 3 3";
  RunPlan values;
  values = prepareRun(params, s.group, s.n, s.R, values);
  EXPECT_EQ(checkRunCombination(s.n, values, s.R), RunRefusal::none) << s.group.symbol;
  s.ctx = makeExtinctionContext(s.n, s.group, s.R, values);
  return s;
}

SpaceGroupTable shippedTable() {
  SpaceGroupTable table;
  loadSpaceGroupTable(shippedFiles(), table);
  return table;
}

// The derived patterns must be exactly the vectors whose in-plane part points
// along a mirror line of the class (angles from the reciprocal vector, with a
// tolerance far below any real near miss).
TEST(ShippedScience, MirrorFamiliesMatchTheGeometry) {
  for (const AxialSystem& s : axialSystems()) {
    SCOPED_TRACE(s.name);
    SymbolFactors factors;
    BasisMatrix R;
    std::ostringstream messages;
    ASSERT_FALSE(MATRIXINVERSION(shippedFiles(), factors, s.matrix, 5, 1, 1, R, messages).singular);
    const double reference = std::atan2(R.at(1, 2), R.at(1, 1)) * 180 / std::numbers::pi;
    int countA = 0, countB = 0, mismatches = 0;
    forEachVector(4, [&](const Indices& h) {
      const auto g = reciprocalVector(R, 5, toIndexVector(h));
      const double angle = std::atan2(g[1], g[0]) * 180 / std::numbers::pi - reference;
      const double halfSteps = angle / (180.0 / s.axialOrder);  // lines A and B alternate
      const double nearest = std::round(halfSteps);
      const bool onLine = std::abs(halfSteps - nearest) < 1e-7;
      const bool lineA = onLine && static_cast<long>(nearest) % 2 == 0;
      const bool lineB = onLine && !lineA;
      const bool familyA = inFamily(h, s, s.patternA), familyB = inFamily(h, s, s.patternB);
      countA += familyA;
      countB += familyB;
      if (lineA != familyA || lineB != familyB) {
        if (++mismatches <= 5) ADD_FAILURE() << text(h, 4) << " geometry A/B " << lineA << lineB;
      }
    });
    EXPECT_GT(countA, 0);
    EXPECT_GT(countB, 0);
  }
}

// --- Published conditions -------------------------------------------------------

enum class Condition {
  classAh5Even,      // c-glide on the class-A lines
  classBh5Even,      // c-glide on the class-B lines
  classAsumEven,     // n-glide on the class-A lines: h1+..+h5 even
  zeroLayerSumEven,  // horizontal n-glide: h5 = 0 needs h1+..+h4 even
  axisH1Mod5,        // 5-fold screw, P: (h1 h h h h h) needs h1 = 5n
  axisH1Plus5hMod10, // 5-fold screw, I and F: (h1 h h h h h) needs h1 + 5h = 10n
  mirrorDiffMod2,    // n-glide: (h1 h2 -h1 -h2 h5 h6) needs h5 - h6 = 2n
  mirrorDiffMod4,    // d-glide: (h1 h2 -h1 -h2 h5 h6) needs h5 - h6 = 4n
};

struct Published {
  const char* symbol;
  std::vector<Condition> conditions;
};

// Decagonal: ITC Vol. B Table 4.6.3.1; octagonal and dodecagonal derived the
// same way (glide of the second symbol position on class A, third on class B);
// icosahedral: the same chapter. The lattice centring comes from the letter.
const std::vector<Published>& published() {
  using C = Condition;
  static const std::vector<Published> table = {
      {"P10/mmm", {}}, {"P10/m", {}}, {"P1022", {}}, {"P10mm", {}}, {"P-10m2", {}}, {"P-102m", {}},
      {"P-10", {}}, {"P10", {}},
      {"P10/mcc", {C::classAh5Even, C::classBh5Even}}, {"P10cc", {C::classAh5Even, C::classBh5Even}},
      {"P10_5/mmc", {C::classBh5Even}}, {"P10_5mc", {C::classBh5Even}}, {"P-102c", {C::classBh5Even}},
      {"P10_5/mcm", {C::classAh5Even}}, {"P10_5cm", {C::classAh5Even}}, {"P-10c2", {C::classAh5Even}},
      {"P12/mmm", {}}, {"P12mm", {}}, {"P1222", {}},
      {"P8/mmm", {}}, {"P8/mcc", {C::classAh5Even, C::classBh5Even}}, {"P8_4/mmc", {C::classBh5Even}},
      {"P8_4/mcm", {C::classAh5Even}}, {"P8/nmm", {C::zeroLayerSumEven}}, {"P8_4/mnm", {C::classAsumEven}},
      {"I8/mmm", {}}, {"I8/mcm", {C::classAh5Even}},
      {"P235", {}}, {"P2_135", {C::axisH1Mod5}}, {"I235", {}}, {"I2_135", {C::axisH1Plus5hMod10}},
      {"F235", {}}, {"F2_135", {C::axisH1Plus5hMod10}}, {"Pm-3-5", {}}, {"Pn-3-5", {C::mirrorDiffMod2}},
      {"Im-3-5", {}}, {"Fm-3-5", {}}, {"Fd-3-5", {C::mirrorDiffMod4}},
  };
  return table;
}

bool even(int v) { return v % 2 == 0; }

bool centringAllows(const std::string& symbol, const Indices& h) {
  if (symbol[0] == 'I') return even(h[0] + h[1] + h[2] + h[3] + h[4] + h[5]);
  if (symbol[0] == 'F') {
    for (int k = 1; k < 6; ++k) {
      if (even(h[k]) != even(h[0])) return false;
    }
  }
  return true;
}

bool conditionAllows(Condition c, const Indices& h, const AxialSystem* s) {
  const bool onAxis = h[1] == h[2] && h[2] == h[3] && h[3] == h[4] && h[4] == h[5];
  const bool onMirror = h[2] == -h[0] && h[3] == -h[1];
  switch (c) {
    case Condition::classAh5Even: return !inFamily(h, *s, s->patternA) || even(h[4]);
    case Condition::classBh5Even: return !inFamily(h, *s, s->patternB) || even(h[4]);
    case Condition::classAsumEven:
      return !inFamily(h, *s, s->patternA) || even(h[0] + h[1] + h[2] + h[3] + h[4]);
    case Condition::zeroLayerSumEven: return h[4] != 0 || even(h[0] + h[1] + h[2] + h[3]);
    case Condition::axisH1Mod5: return !onAxis || h[0] % 5 == 0;
    case Condition::axisH1Plus5hMod10: return !onAxis || (h[0] + 5 * h[1]) % 10 == 0;
    case Condition::mirrorDiffMod2: return !onMirror || even(h[4] - h[5]);
    case Condition::mirrorDiffMod4: return !onMirror || (h[4] - h[5]) % 4 == 0;
  }
  return true;
}


// The mirror-line test accepts directions within 0.8 degrees of a line. Off
// the lines, the decagonal module comes that close only for reflections with
// a large internal component; those are left out of the comparison.
constexpr double kQiBeyondNearMisses = 3.0;

double internalLength(const BasisMatrix& R, const Indices& h) {
  const auto g = reciprocalVector(R, 5, toIndexVector(h));
  return std::hypot(g[2], g[3]);
}

TEST(ShippedScience, MirrorNearMissesOnlyAtLargeInternalComponent) {
  const SpaceGroupTable table = shippedTable();
  struct Case {
    int slot;  // any group of the system
    double minimumQi;
  };
  // Octagonal: no near miss at all for indices up to 3.
  const Case cases[] = {{1, 3.5}, {17, 3.5}, {20, 1e9}};
  for (const Case& c : cases) {
    const AxialSystem& s = *systemOf(axialOrderOf(table.entry(c.slot).symbol));
    SCOPED_TRACE(s.name);
    const PreparedRun run = prepare(table, c.slot, s.matrix);
    int nearMisses = 0;
    forEachVector(4, [&](const Indices& h) {
      if (inFamily(h, s, s.patternA) || inFamily(h, s, s.patternB)) return;
      const auto g = reciprocalVector(run.R, 5, toIndexVector(h));
      const MirrorClass m = classifyMirror(g[0], g[1], run.ctx.referenceDirection, run.ctx.mirrorStepA,
                                           run.ctx.mirrorStepB);
      if (m.onMirrorA || m.onMirrorB) {
        ++nearMisses;
        EXPECT_GT(internalLength(run.R, h), c.minimumQi) << text(h, 4);
      }
    });
    RecordProperty(std::string(s.name) + "NearMisses", nearMisses);
  }
}
TEST(ShippedScience, EveryGroupRemovesExactlyThePublishedReflections) {
  const SpaceGroupTable table = shippedTable();
  ASSERT_EQ(published().size(), 38u);
  for (int number = 1; number <= 38; ++number) {
    const Published& want = published()[number - 1];
    ASSERT_EQ(table.entry(number).symbol, std::string(want.symbol) + " ") << "slot " << number;
    SCOPED_TRACE(std::string("slot ") + std::to_string(number) + " " + want.symbol);
    const AxialSystem* system = systemOf(axialOrderOf(want.symbol));
    const int matrix = system ? system->matrix : 4;
    const PreparedRun setup = prepare(table, number, matrix);
    ASSERT_EQ(setup.n, system ? 5 : 6);

    int extinct = 0, mismatches = 0;
    forEachVector(setup.n, [&](const Indices& h) {
      if (system && internalLength(setup.R, h) > kQiBeyondNearMisses && !inFamily(h, *system, system->patternA) &&
          !inFamily(h, *system, system->patternB)) {
        return;  // the mirror test's tolerance may catch it (see below)
      }
      bool present = centringAllows(want.symbol, h);
      for (Condition c : want.conditions) present = present && conditionAllows(c, h, system);
      const bool programExtinct = isExtinct(setup.ctx, toIndexVector(h));
      extinct += programExtinct;
      if (programExtinct == present && ++mismatches <= 5) {
        ADD_FAILURE() << text(h, setup.n) << (present ? " is present" : " is extinct")
                      << " by the published conditions, the program says the opposite";
      }
    });
    // A group with a condition or a centred lattice must actually remove something.
    if (!want.conditions.empty() || want.symbol[0] != 'P') {
      EXPECT_GT(extinct, 0);
    } else {
      EXPECT_EQ(extinct, 0);
    }
  }
}

// The checks that catch swapped families, screw and glide senses and centring.
TEST(ShippedScience, CheckTableOfTheData) {
  struct Case {
    const char* symbol;
    Indices h;
    bool extinct;
  };
  const Case cases[] = {
      {"P10_5/mmc", {1, 1, -1, -1, 1, 0}, true},  {"P10_5/mmc", {0, 0, 0, 0, 1, 0}, true},
      {"P10_5/mmc", {1, 1, 1, 1, 1, 0}, false},   {"P10_5/mcm", {1, 1, 1, 1, 1, 0}, true},
      {"P10_5/mcm", {1, 1, -1, -1, 1, 0}, false}, {"P2_135", {1, 0, 0, 0, 0, 0}, true},
      {"P2_135", {5, 0, 0, 0, 0, 0}, false},      {"I2_135", {1, 1, 1, 1, 1, 1}, true},
      {"I2_135", {5, 1, 1, 1, 1, 1}, false},      {"Pn-3-5", {0, 0, 0, 0, 1, 0}, true},
      {"Pn-3-5", {0, 0, 0, 0, 1, 1}, false},      {"Im-3-5", {1, 0, 0, 0, 0, 0}, true},
      {"Im-3-5", {1, 1, 0, 0, 0, 0}, false},      {"Fm-3-5", {1, 1, 0, 0, 0, 0}, true},
      {"Fm-3-5", {1, 1, 1, 1, 1, 1}, false},      {"P8/nmm", {1, 0, 0, 0, 0, 0}, true},
      {"P8/nmm", {1, 0, 0, 0, 1, 0}, false},      {"I8/mcm", {1, 0, -1, 1, 1, 0}, true},
      {"I8/mcm", {0, 0, 0, 2, 0, 0}, false},
  };
  const SpaceGroupTable table = shippedTable();
  for (const Case& c : cases) {
    int number = 0;
    for (int k = 1; k <= 38; ++k) {
      if (table.entry(k).symbol == std::string(c.symbol) + " ") number = k;
    }
    ASSERT_NE(number, 0) << c.symbol;
    const int axial = axialOrderOf(c.symbol);
    const PreparedRun setup = prepare(table, number, axial == 1 ? 4 : systemOf(axial)->matrix);
    EXPECT_EQ(isExtinct(setup.ctx, toIndexVector(c.h)), c.extinct) << c.symbol << " " << text(c.h, setup.n);
  }
}

}  // namespace
}  // namespace korvale
