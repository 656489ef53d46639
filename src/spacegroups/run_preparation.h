// The values a generation run derives once, before it enumerates index
// vectors: axial order, index loop limits, loop total, output base name and,
// for five-dimensional runs, the reference direction and mirror-line steps.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "matrices/basis_matrix.h"
#include "params/run_parameters.h"
#include "spacegroups/space_group_table.h"

namespace korvale {

// Unit vector (cos, sin) of the in-plane part of the reciprocal vector of the
// index vector (1, 0, 0, 0, 0).
struct ReferenceDirection {
  double cos = 0;
  double sin = 0;
};

// A run's plan, made once before it enumerates index vectors. A run that does
// not need a value takes it from the previous plan (the mirror steps survive
// runs of axial order 1, the reference direction six-dimensional runs).
struct RunPlan {
  int axialOrder = 1;                      // 1, 8, 10 or 12
  std::array<int16_t, 6> maximumOrders{};  // m1..m6; hk runs from +mk down to -mk
  double loopTotal = 0;                    // index vectors the enumeration visits
  std::string baseName;                    // dataFileName up to its first "."
  ReferenceDirection referenceDirection;   // five-dimensional runs
  float mirrorStepA = 0;                   // degrees: 45, 36 or 30
  float mirrorStepB = 0;                   // degrees: 22.5, 18 or 15
};

// 12 if the symbol contains "12", else 10 if it contains "10", else 8 if it
// contains "8", else 1.
int axialOrderOf(std::string_view symbol);

// m1..mn from blank-separated tokens, exactly one blank between two tokens
// (two blanks make an empty token). Empty, malformed and out-of-range
// (outside -32768..32767) tokens give 0; indices above n stay 0.
std::array<int16_t, 6> parseMaximumOrders(std::string_view text, int n);

// The base name of a run's files: dataFileName up to, not including, its
// first ".".
std::string baseNameOf(std::string_view dataFileName);

// The plan of a run of dimension n with the stored inverse R, starting from
// the previous run's plan. Sets params.thetaMin to 1 when it is exactly 0 (the
// change is meant to stay). Shows nothing: the caller shows
// necessaryLoopsText(plan.loopTotal).
RunPlan prepareRun(RunParameters& params, const SpaceGroupEntry& group, int n, const BasisMatrix& R,
                   const RunPlan& previous = {});

// "necessary loops: " and the loop total without decimals, e.g.
// "necessary loops: 16807 ".
std::string necessaryLoopsText(double loopTotal);

}  // namespace korvale
