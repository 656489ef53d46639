// Systematic extinctions: lattice centring, the mirror-line classification of
// five-dimensional (axial) reflections and the named extinction rules of the
// chosen space group.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "generation/lattice_symmetry.h"
#include "generation/reflection.h"
#include "matrices/basis_matrix.h"
#include "spacegroups/run_preparation.h"
#include "spacegroups/space_group_table.h"

namespace korvale {

// Combinations of matrix and space group for which the extinction decision is
// not defined; the run refuses them before enumerating.
enum class RunRefusal {
  none,
  unsupportedDimension,         // n is not 5 or 6
  fiveDimensionalWithoutAxis,   // n = 5 and axial order 1: no mirror lines
  noReferenceDirection,         // n = 5 and R[1][1] = R[1][2] = 0
  sixDimensionalWithAxis,       // n = 6 and axial order 8, 10 or 12
};

// Checked after prepareRun, in the order of the enum.
RunRefusal checkRunCombination(int n, const RunPlan& values, const BasisMatrix& R);

// The order of a rotation of the lattice that no group of the space group's
// system holds, or 0 when there is none; latticeOrders as rotationOrders
// gives them. An axial group of order N (n = 5) holds the rotations about
// the periodic axis whose order divides N: a decagonal basis (order 10)
// under an octagonal group is foreign. An icosahedral group (n = 6) holds
// rotations of order 1, 2, 3 and 5 only. A lattice that lacks some of the
// group's rotations is not foreign (its runs use the representative axes).
// The largest foreign order is given; other combinations (n not 5 or 6, an
// axial group with n = 6) give 0, as checkRunCombination refuses them.
int foreignRotationOrder(const std::vector<int>& latticeOrders, int n, int axialOrder);

// The rule names the rule text is searched for (case-sensitive substrings).
// The five-dimensional names end in a blank, so that no name is found inside
// another ("Oa " not in "Oab ", "S2 " not in "S12 ").
namespace rule {
inline constexpr std::string_view Aoa = "Aoa ", Oa = "Oa ", Ob = "Ob ", Oea = "Oea ", Oab = "Oab ",
                                  Eoa = "Eoa ", Zo = "Zo ", Zoa = "Zoa ";
// Screw axes along the periodic axis: an N_j screw needs k = N / gcd(N, j)
// (10_5 -> "S2 ", 10_2 -> "S5 ", 8_2 -> "S4 ", 12_4 -> "S3 ", ...).
inline constexpr std::array<std::string_view, 8> screwNames = {"S2 ", "S3 ", "S4 ",  "S5 ",
                                                                "S6 ", "S8 ", "S10 ", "S12 "};
inline constexpr std::array<int, 8> screwDivisors = {2, 3, 4, 5, 6, 8, 10, 12};
inline constexpr std::string_view P235 = "P235.1", I235 = "I235.1", F235 = "F235.1", Pn35 = "Pn-3-5",
                                  Fn35 = "Fn-3-5";
inline constexpr std::array<std::string_view, 21> allNames = {
    Aoa, Oa, Ob, Oea, Oab, Eoa, Zo, Zoa, screwNames[0], screwNames[1], screwNames[2], screwNames[3],
    screwNames[4], screwNames[5], screwNames[6], screwNames[7], P235, I235, F235, Pn35, Fn35};
}  // namespace rule

// Whether a five-dimensional reflection's in-plane direction lies on a mirror
// line. Off the periodic axis at most one of the two is set.
struct MirrorClass {
  bool onMirrorA = false;
  bool onMirrorB = false;
};

// (w1, w2): the in-plane part of the reflection's reciprocal vector. r, the
// angle phi to the reference direction (0..180 degrees) and the remainders
// are rounded to single precision; a line is met within 0.8 degrees either
// side. A step that is not positive has no lines.
MirrorClass classifyMirror(double w1, double w2, const ReferenceDirection& reference, float mirrorStepA,
                           float mirrorStepB);

// A mirror of the lattice whose line is one of the N lines of the axial
// group (five dimensions): h lies on its line exactly when hW = h, that is
// when h (W - I) = 0: fixEquations[0..fixCount) are the columns of W - I
// that are not 0.
struct MirrorLine {
  SymmetryOperation op;
  std::array<std::array<int, 6>, 5> fixEquations{};
  int fixCount = 0;
  bool classA = false;  // the line's angle is an even multiple of mirrorStepB
  double angleDeg = 0;  // of the line, from the reference direction, 0..180
};

// The mirrors of the point group whose lines lie at multiples of mirrorStepB
// from the reference direction (within 0.01 degrees), folded into 0..180
// degrees. Only operations with W W = I that leave h5 alone and act on the
// in-plane parallel components as a reflection count; det W is +1 for them,
// as the internal plane is reflected too.
std::vector<MirrorLine> axialMirrorLines(const LatticePointGroup& group, const BasisMatrix& R,
                                         const ReferenceDirection& reference, float mirrorStepB);

// Whether every one of the 180 / mirrorStepB lines has a mirror.
bool coversEveryLine(const std::vector<MirrorLine>& mirrors, float mirrorStepB);

// The exact classification: off the periodic axis a reflection is on class A
// (B) when a class-A (class-B) mirror leaves it unchanged; one that every
// mirror leaves unchanged lies on the axis and is on both.
MirrorClass classifyByMirrors(const std::vector<MirrorLine>& mirrors, const IndexVector& h);

// One image, under a point-group operation W, of the invariant axis or plane
// of a six-dimensional rule: h lies on it when every equation e gives e.h = 0
// (hW matches the rule's index pattern), and the rule then tests value.h
// (the rule's value taken on hW).
struct RuleImage {
  std::array<std::array<int, 6>, 5> equations{};  // the first equationCount are used
  int equationCount = 0;
  std::array<int, 6> value{};
};

// The distinct images of an index pattern (at most 5 equations on x = hW,
// e.x = 0) and of the value a rule tests on it (value.x), under every
// operation of the group, or the pattern itself alone when allImages is
// false. Images whose tests agree for every h, up to the sign of the value,
// are kept once. A pattern of more than 5 equations is a programming error
// (std::invalid_argument).
std::vector<RuleImage> ruleImages(const LatticePointGroup& group, bool allImages,
                                  const std::vector<std::array<int, 6>>& pattern, const std::array<int, 6>& value);

// True when some image holds h (every equation gives 0) and its value on h
// is not divisible by modulus.
bool failsOnSomeImage(const std::vector<RuleImage>& images, const IndexVector& h, int modulus);

// Everything isExtinct needs, with the per-run text searches done once.
struct ExtinctionContext {
  int n = 0;
  std::string symbol;
  std::string ruleText;
  BasisMatrix R;
  ReferenceDirection referenceDirection;
  float mirrorStepA = 0;
  float mirrorStepB = 0;

  bool bodyCentred = false;  // symbol contains "I"
  bool faceCentred = false;  // symbol contains "F"
  bool noRuleMark = false;   // rule text is "-" alone
  // Five-dimensional rules, in the order they are applied.
  bool ruleAoa = false, ruleOa = false, ruleOb = false, ruleOea = false;
  bool ruleOab = false, ruleEoa = false, ruleZo = false, ruleZoa = false;
  // Screw rules found, as their divisors k (several names: every one applies).
  std::vector<int> screwDivisors;
  // Six-dimensional rules.
  bool ruleP235 = false, ruleI235 = false, ruleF235 = false, rulePn35 = false, ruleFn35 = false;

  // The lattice's point group, as the run found it.
  LatticePointGroup pointGroup;
  // Five dimensions: mirrors on all N lines of the axial order, so the exact
  // test decides; otherwise the angle test of classifyMirror.
  bool exactMirrors = false;
  std::vector<MirrorLine> mirrors;
  // Six dimensions: the distinct images of the 5-fold axis (h1 h h h h h)
  // and of the mirror plane (h1 h2 -h1 -h2 h5 h6) with the values that the
  // rules test on them. All images when the point group has its 120
  // operations (orbitRules); the representative alone otherwise.
  bool orbitRules = false;
  std::vector<RuleImage> axisImagesP;   // value h1 of hW ("P235.1")
  std::vector<RuleImage> axisImagesIF;  // value 5 h2 + h1 of hW ("I235.1", "F235.1")
  std::vector<RuleImage> planeImages;   // value h5 - h6 of hW ("Pn-3-5", "Fn-3-5")
};

// pointGroup: the lattice's point group (findLatticePointGroup of R), which
// the run finds once and hands to every context it makes.
ExtinctionContext makeExtinctionContext(int n, const SpaceGroupEntry& group, const BasisMatrix& R,
                                        const RunPlan& values, const LatticePointGroup& pointGroup);

// True when the space group forbids the reflection with these indices.
bool isExtinct(const ExtinctionContext& ctx, const IndexVector& h);

}  // namespace korvale
