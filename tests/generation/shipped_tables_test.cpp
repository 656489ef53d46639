// Every shipped space group table against reflection conditions derived from
// the groups' own symmetry operations.
//
// Each symbol is read as a set of generators {W | t}: the N-fold rotation or
// screw N_j (t = j/N along the axis) or the rotoinversion -N, the horizontal
// mirror ("/m", or "/n" with the translation (1/2, 1/2, 1/2, 1/2, 0) of the
// octagonal module), and the element of the second symbol position on the
// lines through the reciprocal star vectors (mirror m, c-glide c, b-glide b
// with the in-plane half translation, n-glide n with both, 2-fold 2 or 2_1).
// W comes from the lattice's point group, picked by its action on parallel
// space. The group is closed modulo the lattice (plus the I centring); a
// reflection is extinct exactly when an operation that fixes it gives it a
// phase h.t that is not an integer. The third symbol position and the screw
// are then read back from the closed group, so a symbol that does not name
// its group fails. Icosahedral groups are written out as generators.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <functional>
#include <optional>
#include <cmath>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "generation/extinction.h"
#include "generation/lattice_symmetry.h"
#include "generation/superspace_group.h"
#include "matrices/inversion.h"
#include "spacegroups/run_preparation.h"
#include "spacegroups/space_group_table.h"
#include "support/test_support.h"

namespace korvale {
namespace {

using namespace korvale::testing;
using Indices = std::array<int, 6>;

DosFileSystem shippedFiles() { return DosFileSystem{sourceDir() / "data"}; }

SpaceGroupTable loadTable(const std::string& dosName) {
  SpaceGroupTable table;
  TextReader file = TextReader::open(shippedFiles(), dosName);
  loadSpaceGroupTable(file, table);
  return table;
}

int entryCount(const SpaceGroupTable& table) {
  int count = 0;
  while (count < SpaceGroupTable::kCapacity && !table.entry(count + 1).symbol.empty()) ++count;
  return count;
}

std::string text(const Indices& h, int n) {
  std::string s = "(";
  for (int k = 0; k < n; ++k) s += (k ? " " : "") + std::to_string(h[k]);
  return s + ")";
}

IndexVector toIndexVector(const Indices& h) {
  IndexVector v;
  for (int k = 0; k < 6; ++k) v.h[k] = static_cast<int16_t>(h[k]);
  return v;
}

// --- One lattice per system ---------------------------------------------------

struct Lattice {
  int matrix = 0;
  int n = 0;
  BasisMatrix R;
  LatticePointGroup pointGroup;
  double referenceDeg = 0;  // in-plane direction of a_1*
};

const Lattice& latticeOf(int matrix) {
  static std::array<Lattice, 5> cache;
  Lattice& l = cache[matrix];
  if (l.matrix == 0) {
    l.matrix = matrix;
    l.n = matrix == 4 ? 6 : 5;
    SymbolFactors factors;
    std::ostringstream messages;
    EXPECT_FALSE(MATRIXINVERSION(shippedFiles(), factors, matrix, l.n, 1, 1, l.R, messages).singular);
    l.pointGroup = findLatticePointGroup(l.R, l.n);
    l.referenceDeg = std::atan2(l.R.at(1, 2), l.R.at(1, 1)) * 180 / std::numbers::pi;
  }
  return l;
}

int matrixOfAxialOrder(int axialOrder) { return axialOrder == 10 ? 1 : axialOrder == 8 ? 2 : axialOrder == 12 ? 3 : 4; }

IntMatrix operation(const Lattice& l, const Matrix3& action, const std::string& what) {
  std::optional<IntMatrix> w = operationWithAction(l.pointGroup, l.R, action);
  EXPECT_TRUE(w.has_value()) << "the lattice has no " << what;
  return w.value_or(identityMatrix(l.n));
}

// --- Index boxes --------------------------------------------------------------

// Five dimensions: in-plane indices up to 2 with h5 up to 12 (every screw
// divisor shows), and all indices up to 3. Six: all indices up to 2.
const std::vector<Indices>& box(int n) {
  static std::vector<Indices> five, six;
  std::vector<Indices>& b = n == 5 ? five : six;
  if (!b.empty()) return b;
  auto add = [&](int reach, int axialReach) {
    Indices h{};
    std::function<void(int)> loop = [&](int k) {
      if (k == n) {
        if (h != Indices{}) b.push_back(h);
        return;
      }
      const int r = (n == 5 && k == 4) ? axialReach : reach;
      for (int v = -r; v <= r; ++v) {
        h[k] = v;
        loop(k + 1);
      }
      h[k] = 0;
    };
    loop(0);
  };
  if (n == 5) {
    add(2, 12);
    add(3, 3);
  } else {
    add(2, 2);
  }
  return b;
}

// --- Axial symbols ------------------------------------------------------------

struct AxialSymbol {
  char lattice = 'P';
  bool rotoinversion = false;
  int order = 0;  // N
  int screw = 0;  // j of N_j
  std::string horizontal, second, third;  // "m", "c", "b", "n", "2", "2_1" or ""
};

std::optional<AxialSymbol> parseAxial(const std::string& symbolWithBlank) {
  const std::string s = symbolWithBlank.substr(0, symbolWithBlank.find_last_not_of(' ') + 1);
  AxialSymbol a;
  std::size_t i = 0;
  a.lattice = s[i++];
  if (s[i] == '-') a.rotoinversion = true, ++i;
  if (s.compare(i, 2, "10") == 0 || s.compare(i, 2, "12") == 0) {
    a.order = std::stoi(s.substr(i, 2));
    i += 2;
  } else if (s[i] == '8') {
    a.order = 8;
    ++i;
  } else {
    return std::nullopt;
  }
  if (i < s.size() && s[i] == '_') {
    ++i;
    // j < N: "12_1122" is 12_11 22, "12_122" is 12_1 22.
    if (i + 1 < s.size() && std::isdigit(s[i + 1]) && std::stoi(s.substr(i, 2)) < a.order) {
      a.screw = std::stoi(s.substr(i, 2));
      i += 2;
    } else {
      a.screw = s[i++] - '0';
    }
  }
  if (i < s.size() && s[i] == '/') {
    a.horizontal = s.substr(i + 1, 1);
    i += 2;
  }
  std::vector<std::string> positions;
  while (i < s.size()) {
    if (s[i] == ' ') {
      ++i;
    } else if (s.compare(i, 3, "2_1") == 0) {
      positions.push_back("2_1");
      i += 3;
    } else {
      positions.push_back(s.substr(i++, 1));
    }
  }
  if (positions.size() == 1 || positions.size() > 2) return std::nullopt;
  if (positions.size() == 2) a.second = positions[0], a.third = positions[1];
  return a;
}

// The in-plane half translation that the octagonal rotation leaves invariant.
Translation octagonalHalf() { return fraction({1, 1, 1, 1, 0, 0}, 2); }

std::optional<Translation> glideTranslation(const std::string& letter, int order) {
  const Translation half = octagonalHalf(), c = fraction({0, 0, 0, 0, 1, 0}, 2);
  if (letter == "m" || letter == "2") return Translation{};
  if (letter == "c") return c;
  if (order != 8) return std::nullopt;
  if (letter == "b" || letter == "2_1") return half;
  if (letter == "n") return fraction({1, 1, 1, 1, 1, 0}, 2);
  return std::nullopt;
}

struct Derived {
  SuperspaceGroup group;
  std::string problem;
};

bool centringAllows(const SuperspaceGroup& g, const Indices& h) {
  for (const Translation& c : g.centring)
    if (phase(h, c, g.n) % kDenominator != 0) return false;
  return true;
}

// Which letter the operation W of the group earns on the reflections it fixes.
std::string letterOf(const SuperspaceGroup& g, const IntMatrix& w, bool twofold) {
  for (const SpaceOperation& op : g.operations) {
    if (op.w != w) continue;
    bool zero = true, c = true, b = true, n = true;
    for (const Indices& h : box(g.n)) {
      if (!fixes(w, h, g.n) || !centringAllows(g, h)) continue;
      const int p = modD(phase(h, op.t, g.n));
      const int half = kDenominator / 2;
      zero &= p == 0;
      c &= p == modD(static_cast<long>(h[4]) * half);
      b &= p == modD(static_cast<long>(h[0] + h[1] + h[2] + h[3]) * half);
      n &= p == modD(static_cast<long>(h[0] + h[1] + h[2] + h[3] + h[4]) * half);
    }
    if (twofold) return zero ? "2" : "2_1";
    return zero ? "m" : c ? "c" : b ? "b" : n ? "n" : "?";
  }
  return "";  // not in the group
}

Derived deriveAxial(const std::string& symbol) {
  Derived d;
  const std::optional<AxialSymbol> a = parseAxial(symbol);
  if (!a) {
    d.problem = "unreadable symbol";
    return d;
  }
  const Lattice& l = latticeOf(matrixOfAxialOrder(a->order));
  const double step = 360.0 / a->order;
  const Matrix3 rotation = rotationAction({0, 0, 1}, step);
  const double lineA = l.referenceDeg, lineB = l.referenceDeg + step / 2;

  std::vector<SpaceOperation> generators;
  if (a->rotoinversion) {
    generators.push_back({operation(l, scaled(rotation, -1), "rotoinversion"), Translation{}});
  } else {
    generators.push_back({operation(l, rotation, "rotation"), fraction({0, 0, 0, 0, a->screw, 0}, a->order)});
  }
  const IntMatrix mz = operation(l, horizontalMirrorAction(), "horizontal mirror");
  if (!a->horizontal.empty()) {
    const std::optional<Translation> t = glideTranslation(a->horizontal == "n" ? "b" : a->horizontal, a->order);
    if (!t || a->horizontal == "c" || a->horizontal == "b") {
      d.problem = "no horizontal " + a->horizontal;
      return d;
    }
    generators.push_back({mz, *t});
  }
  const bool secondIsTwofold = a->second == "2" || a->second == "2_1";
  const bool thirdIsTwofold = a->third == "2" || a->third == "2_1";
  // A mirror of the second position has its line through the reciprocal star
  // vectors (class A), one of the third position halfway between (class B).
  // A 2-fold lies along the direct star vector (second position) or between
  // two (third); the decagonal direct star is turned 18 degrees from the
  // reciprocal one, so there the 2-folds change class.
  const bool turnedStar = a->order == 10;
  const double secondLine = secondIsTwofold && turnedStar ? lineB : lineA;
  const double thirdLine = thirdIsTwofold && turnedStar ? lineA : lineB;
  const IntMatrix second = operation(
      l, secondIsTwofold ? twofoldAboutLineAction(secondLine) : verticalMirrorAction(secondLine), "second position");
  const IntMatrix third = operation(
      l, thirdIsTwofold ? twofoldAboutLineAction(thirdLine) : verticalMirrorAction(thirdLine), "third position");
  if (!a->second.empty()) {
    const std::optional<Translation> t = glideTranslation(a->second, a->order);
    if (!t) {
      d.problem = "no element " + a->second;
      return d;
    }
    Translation tt = *t;
    // A 2-fold about an in-plane line may sit at height 1/4: then the
    // operations of the third position are c-glides.
    if (secondIsTwofold && a->third == "c") tt[4] += kDenominator / 2;
    generators.push_back({second, tt});
  }
  std::vector<Translation> centring;
  if (a->lattice == 'I') {
    centring.push_back(fraction({1, 1, 1, 1, 1, 0}, 2));
  } else if (a->lattice != 'P') {
    d.problem = "lattice " + std::string(1, a->lattice);
    return d;
  }

  d.group = closeGroup(5, generators, centring);
  if (!d.group.problem.empty()) {
    d.problem = d.group.problem;
    return d;
  }

  // Read the symbol back from the group.
  if (!a->rotoinversion) {
    const IntMatrix r = generators[0].w;
    int screw = -1;
    for (int j = 0; j < a->order && screw < 0; ++j) {
      bool all = true;
      for (const SpaceOperation& op : d.group.operations) {
        if (op.w != r) continue;
        for (int h5 = -12; h5 <= 12; ++h5) {
          const Indices h{0, 0, 0, 0, h5, 0};
          if (centringAllows(d.group, h))
            all &= modD(phase(h, op.t, 5)) == modD(static_cast<long>(h5) * j * (kDenominator / a->order));
        }
      }
      if (all) screw = j;
    }
    if (screw != a->screw) d.problem = "the group's screw is " + std::to_string(screw);
  }
  if (!a->horizontal.empty()) {
    std::string got = letterOf(d.group, mz, false);
    if (got == "b") got = "n";  // horizontal: the in-plane half translation is an n-glide
    if (got != a->horizontal) d.problem = "horizontal element " + got;
  }
  if (!a->second.empty() && letterOf(d.group, second, secondIsTwofold) != a->second)
    d.problem = "second position " + letterOf(d.group, second, secondIsTwofold);
  if (!a->third.empty() && letterOf(d.group, third, thirdIsTwofold) != a->third)
    d.problem = "third position " + letterOf(d.group, third, thirdIsTwofold);
  return d;
}

// --- Icosahedral groups ---------------------------------------------------------

Derived deriveIcosahedral(const std::string& symbolWithBlank) {
  const std::string s = symbolWithBlank.substr(0, symbolWithBlank.find_last_not_of(' ') + 1);
  Derived d;
  const Lattice& l = latticeOf(4);
  auto axis = [&](Indices h) { return parallelPart(l.R, 6, h); };
  // 5-fold along a_1*, 2-fold between the neighbouring 5-fold axes a_1* and a_2*.
  const IntMatrix five = operation(l, rotationAction(axis({1, 0, 0, 0, 0, 0}), 72), "5-fold axis");
  const IntMatrix two = operation(l, rotationAction(axis({1, 1, 0, 0, 0, 0}), 180), "2-fold axis");
  const IntMatrix inversion = operation(l, scaled(identityAction(), -1), "inversion");
  std::vector<Translation> centring;
  if (s[0] == 'I') centring.push_back(fraction({1, 1, 1, 1, 1, 1}, 2));
  if (s[0] == 'F') {
    for (int k = 0; k < 5; ++k) {
      std::array<int, 6> v{};
      v[k] = v[k + 1] = 1;
      centring.push_back(fraction(v, 2));
    }
  }
  struct Generators {
    const char* body;  // the symbol without its lattice letter
    Translation fiveFold, twoFold;
    bool centric;
    Translation inversion;
  };
  const std::array<Generators, 5> settings = {{
      {"235", {}, {}, false, {}},
      // 5-fold screw: e1/5 (P); for I and F the screw (1/10)(1,1,1,1,1,1),
      // whose fifth power is the centring translation (1/2)(1,1,1,1,1,1).
      // The 2-fold then needs a translation too (the generators close only
      // with it).
      {"2_135", s[0] == 'P' ? fraction({1, 0, 0, 0, 0, 0}, 5) : fraction({1, 1, 1, 1, 1, 1}, 10),
       s[0] == 'P'   ? fraction({0, 0, 8, 8, 0, 2}, 10)
       : s[0] == 'I' ? fraction({0, 0, 7, 6, 0, 3}, 10)
                     : fraction({0, 0, 2, 1, 0, 3}, 10),
       false, {}},
      {"m-3-5", {}, {}, true, {}},
      // Glides: the inversion's translation t; on the mirror plane
      // (h1 h2 -h1 -h2 h5 h6) the phase h.t is (h5 + h6)/2 for the n-glide
      // and (h5 + 3 h6)/4 for the d-glide, as published.
      {"n-3-5", {}, {}, true, fraction({1, 1, 1, 1, 1, 1}, 2)},
      {"d-3-5", {}, {}, true, fraction({1, 1, 1, 1, 1, 3}, 4)},
  }};
  for (const Generators& g : settings) {
    if (s.substr(1) != g.body) continue;
    std::vector<SpaceOperation> generators = {{five, g.fiveFold}, {two, g.twoFold}};
    if (g.centric) generators.push_back({inversion, g.inversion});
    d.group = closeGroup(6, generators, centring);
    d.problem = d.group.problem;
    const std::size_t order = g.centric ? 120 : 60;
    if (d.problem.empty() && d.group.operations.size() != order)
      d.problem = std::to_string(d.group.operations.size()) + " operations";
    return d;
  }
  d.problem = "unknown symbol";
  return d;
}

Derived derive(const std::string& symbol) {
  return axialOrderOf(symbol) == 1 ? deriveIcosahedral(symbol) : deriveAxial(symbol);
}

// --- The program's side -------------------------------------------------------

ExtinctionContext programContext(const SpaceGroupEntry& group, const Lattice& l) {
  RunParameters params;
  params.maxOrderText = "3 3 3 3 3 3";
  params.dataFileName = "T.DAT";
  const RunPlan values = prepareRun(params, group, l.n, l.R);
  EXPECT_EQ(checkRunCombination(l.n, values, l.R), RunRefusal::none) << group.symbol;
  return makeExtinctionContext(l.n, group, l.R, values, l.pointGroup);
}

struct ShippedTable {
  const char* dosName;
  int axialOrder;  // every entry's, 0 for the mixed default table
  int entries;
};

const ShippedTable kTables[] = {
    {"SYSTEM\\qspgr.dat", 0, 85},         {"tables\\decagonal.dat", 10, 34},
    {"tables\\dodecagonal.dat", 12, 37},  {"tables\\octagonal.dat", 8, 76},
    {"tables\\icosahedral.dat", 1, 11},
};

TEST(ShippedTables, EveryEntryRemovesExactlyWhatItsGroupsOperationsForbid) {
  for (const ShippedTable& t : kTables) {
    const SpaceGroupTable table = loadTable(t.dosName);
    EXPECT_EQ(entryCount(table), t.entries) << t.dosName;
    for (int number = 1; number <= entryCount(table); ++number) {
      const SpaceGroupEntry& entry = table.entry(number);
      SCOPED_TRACE(std::string(t.dosName) + " slot " + std::to_string(number) + " " + entry.symbol + "(" +
                   entry.ruleText + ")");
      const int axial = axialOrderOf(entry.symbol);
      if (t.axialOrder != 0) {
        EXPECT_EQ(axial, t.axialOrder);
      }
      const Derived d = derive(entry.symbol);
      if (!d.problem.empty()) {
        ADD_FAILURE() << d.problem;
        continue;
      }
      const Lattice& l = latticeOf(matrixOfAxialOrder(axial));
      const ExtinctionContext ctx = programContext(entry, l);
      int extinct = 0, mismatches = 0;
      for (const Indices& h : box(l.n)) {
        const bool want = derivedExtinct(d.group, h);
        extinct += want;
        if (isExtinct(ctx, toIndexVector(h)) != want && ++mismatches <= 5)
          ADD_FAILURE() << text(h, l.n) << (want ? " is extinct" : " is present")
                        << " by the group's operations, the program says the opposite";
      }
      // A group with conditions shows them in the box.
      EXPECT_EQ(extinct > 0, entry.ruleText != "- " || entry.symbol[0] != 'P');
    }
  }
}

// Published conditions as anchors of the derivation: the derived group and
// the program both give them.
TEST(ShippedTables, PublishedConditionsHold) {
  struct Case {
    const char* symbol;
    Indices h;
    bool extinct;
  };
  const Case cases[] = {
      // 10_5: 0 0 0 0 h5 present only for h5 even; 10_2: h5 divisible by 5;
      // 10_1: by 10 (International Tables Vol. B, Table 4.6.3.1).
      {"P10_5", {0, 0, 0, 0, 1, 0}, true}, {"P10_5", {0, 0, 0, 0, 2, 0}, false},
      {"P10_5", {1, 0, 0, 0, 1, 0}, false}, {"P10_2", {0, 0, 0, 0, 5, 0}, false},
      {"P10_2", {0, 0, 0, 0, 2, 0}, true},  {"P10_1", {0, 0, 0, 0, 5, 0}, true},
      {"P10_1", {0, 0, 0, 0, 10, 0}, false}, {"P10_5/m", {0, 0, 0, 0, 3, 0}, true},
      {"P10_922", {0, 0, 0, 0, 10, 0}, false}, {"P10_922", {0, 0, 0, 0, 9, 0}, true},
      // The same for the 12- and 8-fold screws.
      {"P12_4", {0, 0, 0, 0, 3, 0}, false}, {"P12_4", {0, 0, 0, 0, 2, 0}, true},
      {"P12_3", {0, 0, 0, 0, 4, 0}, false}, {"P12_3", {0, 0, 0, 0, 6, 0}, true},
      {"P8_2", {0, 0, 0, 0, 4, 0}, false},  {"P8_2", {0, 0, 0, 0, 2, 0}, true},
      // c-glides as in the decagonal table, 12-fold.
      {"P12_6/mcm", {0, 0, 0, 0, 1, 0}, true}, {"P12/mcc", {0, 0, 0, 0, 2, 0}, false},
      // Octagonal n- and b-glides (tetragonal analogues P4/nmm, P4bm, P42_12).
      {"P8/nmm", {1, 0, 0, 0, 0, 0}, true}, {"P8/nmm", {1, 0, 0, 0, 1, 0}, false},
      {"P8bm", {1, 0, -1, 1, 0, 0}, true},  {"P8bm", {1, 0, -1, 1, 1, 0}, true},
      {"P8bm", {1, 0, -1, 2, 1, 0}, false}, {"P8 2_1 2", {1, 0, -1, 1, 0, 0}, true},
      {"P8 2_1 2", {1, 0, -1, 1, 1, 0}, false},
      {"I8/mcm", {1, 0, -1, 1, 1, 0}, true}, {"I8/mcm", {0, 0, 0, 2, 0, 0}, false},
      // Icosahedral (same chapter): screw and glide senses, centring.
      {"P2_135", {1, 0, 0, 0, 0, 0}, true},  {"P2_135", {5, 0, 0, 0, 0, 0}, false},
      {"P2_135", {0, 1, 0, 0, 0, 0}, true},  {"I2_135", {1, 1, 1, 1, 1, 1}, true},
      {"I2_135", {5, 1, 1, 1, 1, 1}, false}, {"Pn-3-5", {0, 0, 0, 0, 1, 0}, true},
      {"Pn-3-5", {0, 0, 0, 0, 1, 1}, false}, {"Fd-3-5", {1, 1, -1, -1, 1, 1}, false},
      {"Fd-3-5", {1, 1, -1, -1, 3, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.symbol) + " " + text(c.h, 6));
    const SpaceGroupEntry* entry = nullptr;
    SpaceGroupTable table;
    for (const ShippedTable& t : kTables) {
      table = loadTable(t.dosName);
      for (int k = 1; k <= entryCount(table) && !entry; ++k)
        if (table.entry(k).symbol == std::string(c.symbol) + " ") entry = &table.entry(k);
      if (entry) break;
    }
    ASSERT_NE(entry, nullptr) << "not shipped";
    const Derived d = derive(entry->symbol);
    ASSERT_EQ(d.problem, "");
    EXPECT_EQ(derivedExtinct(d.group, c.h), c.extinct) << "derived";
    const Lattice& l = latticeOf(matrixOfAxialOrder(axialOrderOf(c.symbol)));
    EXPECT_EQ(isExtinct(programContext(*entry, l), toIndexVector(c.h)), c.extinct) << "program";
  }
}

// A symbol that does not fit its group is caught by reading it back.
TEST(ShippedTables, DerivationRejectsSymbolsThatDoNotNameTheirGroup) {
  EXPECT_EQ(derive("P10_5/mmc ").problem, "");
  EXPECT_NE(derive("P10_3/m ").problem, "");    // a 10_3 screw has no horizontal mirror
  EXPECT_NE(derive("P10_5/mcc ").problem, "");  // the third position is an m there
  EXPECT_NE(derive("P8mb ").problem, "");       // a b-glide on class A makes class B m
  EXPECT_NE(derive("P10bm ").problem, "");      // no half translation in the decagonal module
}

}  // namespace
}  // namespace korvale
