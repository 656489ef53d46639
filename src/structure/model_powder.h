// The powder work of a run with a structure model: the merged list with each
// class's |F| and intensity, the class strengths the indexing prefers, and
// the simulated pattern, at the refined constants after a match. Computes
// and writes nothing else.
#pragma once

#include <vector>

#include "powder/indexing.h"
#include "powder/match.h"
#include "powder/merge.h"
#include "powder/powder_run.h"
#include "structure/model.h"
#include "structure/pattern.h"
#include "structure/structure_factor.h"

namespace korvale {

struct SimulationRequest {
  double stepDeg = 0.01;
  PeakWidth width;
};

// The run's classes with the model's intensities.
struct ModelClasses {
  PreparedModel prepared;
  Diffraction setting;  // at the run's constants
  MergedList merged;
  std::vector<ClassIntensity> intensities;
};

// Merges the run's reflections and works out each class's |F| and intensity
// (the rows' structure factors on a second thread meanwhile). A stop throws
// EscapeDuringRun.
ModelClasses mergeWithModel(const PowderRun& run, const StructureModel& model);

// The strengths the assignment prefers: each class's calculated intensity.
// Refers to classes, which must outlive it.
ClassStrengths modelStrengths(const ModelClasses& classes);

// The pattern a simulation draws: after a successful match at the refined
// constants, shifted by the zero (the classes of the run's orders and qi
// limit there, in memory), else at the configured ones.
struct DrawnPattern {
  bool refined = false;
  MergedList merged;
  std::vector<ClassIntensity> intensities;
  double zero = 0;
  SimulatedPattern pattern;
};
DrawnPattern drawnPattern(const PowderRun& run, const ModelClasses& classes, const MatchResult* matched,
                          const SimulationRequest& simulation);

}  // namespace korvale
