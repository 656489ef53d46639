// Indexing an observed powder pattern against a run's classes, as both front
// ends do it: the classes of a theta range wide enough for the search, the
// wider list of the solutions at a x tau and a / tau, the class strengths of
// a model, the match and, on request, the ranking of the table's groups.
// Computes and writes nothing else; the front ends word the results and the
// rules' problems with their own option or keyword names.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/stop_token.h"
#include "generation/reflection.h"
#include "generation/run_state.h"
#include "params/run_parameters.h"
#include "params/value_check.h"
#include "powder/group_ranking.h"
#include "powder/match.h"
#include "powder/merge.h"
#include "powder/peaks.h"
#include "spacegroups/space_group_table.h"

namespace korvale {

// The rules of the indexing options: tolerance a positive number of degrees,
// search a per cent from 0 to 50, a fixed zero any finite number of degrees.
CheckedValue<double> checkTolerance(double degrees);
CheckedValue<double> checkSearchPercent(double percent);
CheckedValue<double> checkFixedZero(double degrees);

// The user's choices, with the defaults both front ends use.
struct IndexingOptions {
  double tolerance = 0.10;          // degrees 2theta
  double searchPercent = 5;         // +- per cent around the configured constants; 0: refine from them only
  std::optional<double> fixedZero;  // degrees 2theta; refined when not given
  bool rankGroups = false;          // also rank every group of the table that fits the matrix
};

// Per class of a list (from its member rows), its calculated strength, which
// the assignment then prefers to small qi.
using ClassStrengths =
    std::function<std::vector<double>(const MergedList& classes, const std::vector<IndexVector>& members)>;

// The run the peaks are indexed against: its parameters as the run used
// them, its own merged classes and their member rows; with its state and
// table of space groups the search, the tau list and the ranking compute the
// classes they need in memory (without them only the run's own classes).
struct IndexedRun {
  const RunParameters* params = nullptr;
  const MergedList* classes = nullptr;
  const std::vector<IndexVector>* members = nullptr;
  const RunState* state = nullptr;
  const SpaceGroupTable* groups = nullptr;
};

struct IndexingRequest {
  const PeakList* peaks = nullptr;  // in degrees 2theta
  IndexingOptions options;
  ClassStrengths strengths;    // optional
  StopToken stop;  // a stop ends the indexing with EscapeDuringRun
};

struct Indexing {
  // The classes the peaks were indexed against: the run's own, or those of
  // the wider theta range the search needs.
  std::optional<MergedList> wider;
  const MergedList& searched(const IndexedRun& run) const { return wider ? *wider : *run.classes; }
  MatchResult result;
  // Best first, when asked for and the match succeeded.
  std::vector<GroupRank> ranks;
};

// Indexes the peaks. A stop throws EscapeDuringRun (a cancelled match too).
Indexing indexPeaks(const IndexedRun& run, const IndexingRequest& request);

}  // namespace korvale
