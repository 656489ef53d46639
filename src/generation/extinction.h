// Systematic extinctions: lattice centring, the mirror-line classification of
// five-dimensional (axial) reflections and the named extinction rules of the
// chosen space group.
#pragma once

#include <string>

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
  // Six-dimensional rules.
  bool ruleP235 = false, ruleI235 = false, ruleF235 = false, rulePn35 = false, ruleFn35 = false;
};

ExtinctionContext makeExtinctionContext(int n, const SpaceGroupEntry& group, const BasisMatrix& R,
                                        const RunPlan& values);

// True when the space group forbids the reflection with these indices.
bool isExtinct(const ExtinctionContext& ctx, const IndexVector& h);

}  // namespace korvale
