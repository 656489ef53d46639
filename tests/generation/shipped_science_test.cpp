// The shipped space groups against their published reflection conditions.
//
// For every group of data/SYSTEM/qspgr.dat and the matrix of its system, every
// index vector with all |hk| <= 3 goes through the program's extinction
// decision; the expected answer comes from the published conditions, written
// here on the index patterns of each group, independently of the rule names
// and of the program's angle test for mirror lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "generation/extinction.h"
#include "generation/lattice_symmetry.h"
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

// Calls f for every non-zero vector with |hk| <= reach, k = 1..n.
void forEachVector(int n, const std::function<void(const Indices&)>& f, int reach = 3) {
  Indices h{};
  std::function<void(int)> loop = [&](int k) {
    if (k == n) {
      if (h != Indices{}) f(h);
      return;
    }
    for (int v = -reach; v <= reach; ++v) {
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
  s.ctx = makeExtinctionContext(s.n, s.group, s.R, values, findLatticePointGroup(s.R, s.n));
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

// --- The icosahedral point group, built independently ----------------------
//
// In the hypercubic basis a_1* lies on a 5-fold axis and a_2*..a_6* at
// azimuths 72 i around it: the 5-fold rotation permutes indices 2..6
// cyclically. The mirror whose plane is (h1 h2 -h1 -h2 h5 h6) swaps h1 with
// -h3 and h2 with -h4. With the inversion they generate the 120 operations
// (checked against the metric of matrix #4 below).
using Operation = std::array<std::array<int, 6>, 6>;  // row r: image of unit vector r

Indices imageOf(const Operation& w, const Indices& h) {
  Indices out{};
  for (int c = 0; c < 6; ++c)
    for (int r = 0; r < 6; ++r) out[c] += h[r] * w[r][c];
  return out;
}

const std::vector<Operation>& icosahedralGroup() {
  static const std::vector<Operation> group = [] {
    Operation rotation{}, mirror{}, inversion{};
    rotation[0][0] = 1;
    for (int r = 1; r < 6; ++r) rotation[r][r == 5 ? 1 : r + 1] = 1;
    mirror[0][2] = mirror[2][0] = mirror[1][3] = mirror[3][1] = -1;
    mirror[4][4] = mirror[5][5] = 1;
    for (int r = 0; r < 6; ++r) inversion[r][r] = -1;
    Operation identity{};
    for (int r = 0; r < 6; ++r) identity[r][r] = 1;
    std::vector<Operation> all = {identity};
    for (std::size_t i = 0; i < all.size(); ++i)
      for (const Operation& g : {rotation, mirror, inversion}) {
        Operation p{};
        for (int r = 0; r < 6; ++r) p[r] = imageOf(g, all[i][r]);
        if (std::find(all.begin(), all.end(), p) == all.end()) all.push_back(p);
      }
    return all;
  }();
  return group;
}

// A condition of a screw axis or glide plane holds on every image of its
// representative: h is forbidden when hW lies on the representative and fails
// the condition for some W, that is when h = xW for such an x (the group
// holds the inverses). The forbidden vectors of the box, once per condition.
int boxCode(const Indices& h) {
  int c = 0;
  for (int k = 0; k < 6; ++k) c = c * 7 + h[k] + 3;
  return c;
}

bool forbiddenByImages(const Indices& h, const std::function<bool(const Indices&)>& fails, int slot) {
  static std::vector<bool> tables[4];
  std::vector<bool>& forbidden = tables[slot];
  if (forbidden.empty()) {
    forbidden.assign(117649, false);
    forEachVector(6, [&](const Indices& x) {
      if (!fails(x)) return;
      for (const Operation& w : icosahedralGroup()) {
        const Indices y = imageOf(w, x);
        if (std::all_of(y.begin(), y.end(), [](int v) { return std::abs(v) <= 3; })) forbidden[boxCode(y)] = true;
      }
    });
  }
  return forbidden[boxCode(h)];
}

bool conditionAllows(Condition c, const Indices& h, const AxialSystem* s) {
  auto onAxis = [](const Indices& x) { return x[1] == x[2] && x[2] == x[3] && x[3] == x[4] && x[4] == x[5]; };
  auto onMirror = [](const Indices& x) { return x[2] == -x[0] && x[3] == -x[1]; };
  switch (c) {
    case Condition::classAh5Even: return !inFamily(h, *s, s->patternA) || even(h[4]);
    case Condition::classBh5Even: return !inFamily(h, *s, s->patternB) || even(h[4]);
    case Condition::classAsumEven:
      return !inFamily(h, *s, s->patternA) || even(h[0] + h[1] + h[2] + h[3] + h[4]);
    case Condition::zeroLayerSumEven: return h[4] != 0 || even(h[0] + h[1] + h[2] + h[3]);
    case Condition::axisH1Mod5:
      return !forbiddenByImages(h, [&](const Indices& x) { return onAxis(x) && x[0] % 5 != 0; }, 0);
    case Condition::axisH1Plus5hMod10:
      return !forbiddenByImages(h, [&](const Indices& x) { return onAxis(x) && (x[0] + 5 * x[1]) % 10 != 0; }, 1);
    case Condition::mirrorDiffMod2:
      return !forbiddenByImages(h, [&](const Indices& x) { return onMirror(x) && !even(x[4] - x[5]); }, 2);
    case Condition::mirrorDiffMod4:
      return !forbiddenByImages(h, [&](const Indices& x) { return onMirror(x) && (x[4] - x[5]) % 4 != 0; }, 3);
  }
  return true;
}

TEST(ShippedScience, IndependentIcosahedralGroupKeepsTheMetricOfMatrix4) {
  SymbolFactors factors;
  BasisMatrix R;
  std::ostringstream messages;
  ASSERT_FALSE(MATRIXINVERSION(shippedFiles(), factors, 4, 6, 1, 1, R, messages).singular);
  ASSERT_EQ(icosahedralGroup().size(), 120u);
  for (const Operation& w : icosahedralGroup())
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) {
        // Parallel (g1..g3) and internal (g4..g6) products of the images of
        // the unit vectors i and j against those of the vectors themselves.
        double changed[2] = {0, 0};
        for (int part = 0; part < 2; ++part)
          for (int col = 1 + 3 * part; col <= 3 + 3 * part; ++col) {
            double gi = 0, gj = 0;
            for (int r = 0; r < 6; ++r) {
              gi += w[i][r] * R.e[r + 1][col];
              gj += w[j][r] * R.e[r + 1][col];
            }
            changed[part] += gi * gj - R.e[i + 1][col] * R.e[j + 1][col];
          }
        EXPECT_NEAR(changed[0], 0, 1e-9);
        EXPECT_NEAR(changed[1], 0, 1e-9);
      }
}

// The angle test, which bases without the symmetry still use, accepts
// directions within 0.8 degrees of a line. Off the lines, the shipped modules
// come that close only for reflections with a large internal component.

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
// The shipped bases carry a mirror on every line, so the exact test decides,
// and the reflections it puts on each class are exactly the families.
TEST(ShippedScience, ExactMirrorTestFindsExactlyTheFamilies) {
  const SpaceGroupTable table = shippedTable();
  for (int slot : {1, 17, 20}) {
    const AxialSystem& s = *systemOf(axialOrderOf(table.entry(slot).symbol));
    SCOPED_TRACE(s.name);
    const PreparedRun run = prepare(table, slot, s.matrix);
    ASSERT_TRUE(run.ctx.exactMirrors);
    EXPECT_EQ(run.ctx.mirrors.size(), static_cast<std::size_t>(s.axialOrder));
    int mismatches = 0;
    forEachVector(5, [&](const Indices& h) {
      const bool axis = h[0] == 0 && h[1] == 0 && h[2] == 0 && h[3] == 0;
      const MirrorClass m = classifyByMirrors(run.ctx.mirrors, toIndexVector(h));
      const bool a = axis || inFamily(h, s, s.patternA), b = axis || inFamily(h, s, s.patternB);
      if ((m.onMirrorA != a || m.onMirrorB != b) && ++mismatches <= 5)
        ADD_FAILURE() << text(h, 5) << " families A/B " << a << b << ", mirrors " << m.onMirrorA << m.onMirrorB;
    });
  }
}

// Within the box, equivalent reflections share their decision: the images
// of a kept reflection under the lattice's point group are kept, those of a
// removed one removed.
TEST(ShippedScience, EveryGroupDecidesWholeOrbits) {
  const SpaceGroupTable table = shippedTable();
  std::vector<std::string> done;  // groups with the same centring, rules and matrix decide alike
  for (int number = 1; number <= 38; ++number) {
    const AxialSystem* system = systemOf(axialOrderOf(table.entry(number).symbol));
    const std::string inputs = table.entry(number).symbol.substr(0, 1) + table.entry(number).ruleText +
                               std::to_string(system ? system->matrix : 4);
    if (std::find(done.begin(), done.end(), inputs) != done.end()) continue;
    done.push_back(inputs);
    const PreparedRun setup = prepare(table, number, system ? system->matrix : 4);
    SCOPED_TRACE(std::string("slot ") + std::to_string(number) + " " + setup.group.symbol);
    const int n = setup.n;
    const int reach = 2;
    auto code = [n, reach](const Indices& h) {
      int c = 0;
      for (int k = 0; k < n; ++k) c = c * (2 * reach + 1) + h[k] + reach;
      return c;
    };
    std::vector<signed char> decision(static_cast<std::size_t>(std::pow(2 * reach + 1, n)), -1);
    forEachVector(
        n, [&](const Indices& h) { decision[code(h)] = isExtinct(setup.ctx, toIndexVector(h)); }, reach);
    int splits = 0;
    forEachVector(n, [&](const Indices& h) {
      for (const SymmetryOperation& op : setup.ctx.pointGroup.operations) {
        const IndexVector image = applyOperation(op, toIndexVector(h), n);
        Indices x{};
        bool inBox = true;
        for (int k = 0; k < n; ++k) {
          x[k] = image.h[k];
          inBox = inBox && std::abs(x[k]) <= reach;
        }
        if (inBox && decision[code(x)] != decision[code(h)] && ++splits <= 5)
          ADD_FAILURE() << text(h, n) << " and its image " << text(x, n) << " are decided apart";
      }
    }, reach);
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

// (2 1 -2 0 0) and its 45-degree image (2 0 2 1 0) both have qi 3 on paper;
// in double precision one comes out a hair above 3. The limit's rounding
// room keeps or drops them together.
TEST(ShippedScience, EquivalentReflectionsOnTheQiLimitStayTogether) {
  SymbolFactors factors;
  BasisMatrix R;
  std::ostringstream messages;
  ASSERT_FALSE(MATRIXINVERSION(shippedFiles(), factors, 2, 5, 1, 1, R, messages).singular);
  const IndexVector a = toIndexVector({2, 1, -2, 0, 0, 0}), b = toIndexVector({2, 0, 2, 1, 0, 0});
  const LatticePointGroup group = findLatticePointGroup(R, 5);
  const std::vector<IndexVector> orbit = orbitOf(group, a);
  ASSERT_TRUE(std::any_of(orbit.begin(), orbit.end(), [&](const IndexVector& o) { return o.h == b.h; }));
  RunParameters p;
  p.latticeA = 2.45f;
  p.latticeC = 4.08f;
  p.wavelength = 0.5f;
  p.thetaMin = 1;
  p.thetaMax = 90;
  Reflection out;
  for (float qiMax : {3.0f, 2.9999f}) {
    p.qiMax = qiMax;
    const bool keptA = computeReflection(R, 5, p, a, out);
    EXPECT_EQ(computeReflection(R, 5, p, b, out), keptA) << "qi limit " << qiMax;
    EXPECT_EQ(keptA, qiMax == 3.0f);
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
      // Every 5-fold axis and every mirror plane, not only the representative.
      {"P2_135", {0, 1, 0, 0, 0, 0}, true},       {"P2_135", {0, 0, 0, 0, 0, 1}, true},
      {"P2_135", {0, 0, 5, 0, 0, 0}, false},      {"I2_135", {2, 0, 0, 0, 0, 0}, true},
      {"I2_135", {0, 2, 0, 0, 0, 0}, true},       {"I2_135", {0, 0, 0, 0, 0, 2}, true},
      {"F2_135", {2, 0, 0, 0, 0, 0}, true},       {"F2_135", {0, 0, 0, 2, 0, 0}, true},
      {"Pn-3-5", {1, 0, 0, 0, 0, 0}, true},       {"Pn-3-5", {0, 1, 0, 0, 0, 0}, true},
      // Near misses of the old angle test: 0.705 degrees from a class-B line
      // (decagonal) and as close to one (octagonal), on no mirror.
      {"P10_5/mmc", {-5, -5, -3, 2, 1, 0}, false}, {"P10_5/mmc", {-5, -5, -3, 2, -1, 0}, false},
      {"P8_4/mmc", {-6, -4, -4, 3, 1, 0}, false},  {"P8_4/mmc", {-6, -4, -4, 3, -1, 0}, false},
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
