#include "generation/equivalence.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace korvale {

namespace {

bool isMinusIdentity(const SymmetryOperation& op, int n) {
  const auto& w = op.w;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (w[i][j] != (i == j ? -1 : 0)) return false;
  return true;
}

bool isWholeNumber(double x) { return std::abs(x - std::round(x)) < 1e-6; }

// Whether a parallel action is an operation of the Laue class. Axial: it
// keeps the axis (the third component, g5 for n = 5, to within its sign) and
// turns the plane by a multiple of 360/N degrees, or, for N/mmm, mirrors it
// in a line a multiple of 180/N degrees from the reference direction (the
// class's mirror lines). Icosahedral: it is, or its negative is, a rotation
// of order 1, 2, 3 or 5 (the action alone does not tell the class's
// orientation).
bool inLaueClass(const ParallelAction& m, const LaueClass& laue, double referenceAngle) {
  const double tolerance = 1e-6;
  const double turn = 2 * M_PI;
  if (laue.kind == LaueKind::icosahedral) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    const double trace = (det < 0 ? -1 : 1) * (m[0][0] + m[1][1] + m[2][2]);
    const double turns = std::acos(std::clamp((trace - 1) / 2, -1.0, 1.0)) / turn;
    for (int order : {1, 2, 3, 5})
      if (isWholeNumber(order * turns)) return true;
    return false;
  }
  if (std::abs(m[0][2]) > tolerance || std::abs(m[1][2]) > tolerance || std::abs(m[2][0]) > tolerance ||
      std::abs(m[2][1]) > tolerance || std::abs(std::abs(m[2][2]) - 1) > tolerance)
    return false;
  const int order = laue.axialOrder;
  const double angle = std::atan2(m[0][1], m[0][0]);
  if (m[0][0] * m[1][1] - m[0][1] * m[1][0] > 0) return isWholeNumber(angle / turn * order);
  // A mirror's matrix turns by twice its line's angle.
  return laue.kind == LaueKind::axialFull && isWholeNumber((angle - 2 * referenceAngle) / turn * order);
}

// How many of the Laue class's operations the lattice has: the distinct
// parallel actions of its operations that are operations of the class. So
// never more than the class has, whatever else the lattice holds.
std::size_t classOperationsFound(const LaueClass& laue, const LatticePointGroup& group, const BasisMatrix& R, int n) {
  if (laue.kind == LaueKind::none) return 0;
  const double referenceAngle = std::atan2(R.e[1][2], R.e[1][1]);
  std::vector<ParallelAction> found;
  auto same = [](const ParallelAction& x, const ParallelAction& y) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (std::abs(x[i][j] - y[i][j]) > 1e-6) return false;
    return true;
  };
  for (const SymmetryOperation& w : group.operations) {
    const std::optional<ParallelAction> action = parallelAction(w, R, n);
    if (!action || !inLaueClass(*action, laue, referenceAngle)) continue;
    if (std::none_of(found.begin(), found.end(), [&](const ParallelAction& f) { return same(f, *action); }))
      found.push_back(*action);
  }
  return found.size();
}

}  // namespace

Equivalence chooseEquivalence(const LaueClass& laue, const LatticePointGroup& group, const BasisMatrix& R,
                              int n) {
  const std::vector<SymmetryOperation>& latticeGroup = group.operations;
  Equivalence eq;
  eq.laue = laue;
  eq.latticeOperations = classOperationsFound(laue, group, R, n);
  switch (laue.kind) {
    case LaueKind::icosahedral:
      eq.neededOperations = 120;
      break;
    case LaueKind::axialFull:
      eq.neededOperations = static_cast<std::size_t>(4 * laue.axialOrder);
      break;
    case LaueKind::axialRotations:
      eq.neededOperations = static_cast<std::size_t>(2 * laue.axialOrder);
      break;
    case LaueKind::none:
      break;
  }
  if (laue.kind == LaueKind::icosahedral) {
    if (n == 6 && latticeGroup.size() == 120) {
      eq.bySymmetry = true;
      eq.operations = latticeGroup;
    }
    return eq;
  }
  if (laue.kind == LaueKind::none || n != 5) return eq;

  const int order = laue.axialOrder;
  const double tolerance = 1e-6;
  bool hasInversion = false, hasStep = false;
  std::vector<SymmetryOperation> rotations;
  for (const SymmetryOperation& w : latticeGroup) {
    // g -> g m on the parallel components (g1, g2, g5).
    const std::optional<ParallelAction> action = parallelAction(w, R, n);
    if (!action) return eq;
    const ParallelAction& m = *action;
    // The axis (g5) must stay the axis, or the lattice is not axial at all.
    if (std::abs(m[0][2]) > tolerance || std::abs(m[1][2]) > tolerance || std::abs(m[2][0]) > tolerance ||
        std::abs(m[2][1]) > tolerance)
      return eq;
    const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    if (det < 0) continue;
    rotations.push_back(w);
    hasInversion = hasInversion || isMinusIdentity(w, n);
    const double trace = m[0][0] + m[1][1];
    hasStep = hasStep || std::abs(trace - 2 * std::cos(2 * M_PI / order)) < tolerance;
  }
  if (!hasInversion || !hasStep || rotations.size() != static_cast<std::size_t>(2 * order)) return eq;
  if (laue.kind == LaueKind::axialFull) {
    if (latticeGroup.size() != static_cast<std::size_t>(4 * order)) return eq;
    eq.operations = latticeGroup;
  } else {
    eq.operations = rotations;
  }
  eq.bySymmetry = true;
  return eq;
}

std::string missingSymmetryText(const Equivalence& eq) {
  if (eq.bySymmetry || eq.laue.kind == LaueKind::none) return "";
  return "the basis has " + std::to_string(eq.latticeOperations) + " of the " + std::to_string(eq.neededOperations) +
         " operations of " + eq.laue.name + ": extinctions on the representative axes only, classes by d and qi";
}

}  // namespace korvale
