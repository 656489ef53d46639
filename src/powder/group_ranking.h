// Ranking the space groups of the table by how well each indexes a pattern:
// how a user tells P, I or F, or a screw or glide, from a powder pattern.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "generation/lattice_symmetry.h"
#include "generation/run_state.h"
#include "params/run_parameters.h"
#include "powder/match.h"
#include "powder/merge.h"
#include "spacegroups/space_group_table.h"

namespace korvale {

struct GroupRank {
  int slot = 0;
  std::string symbol;  // trimmed
  MatchResult result;
};

// For every entry of the table that fits the run's matrix (the run's axial
// order and a combination the run accepts), the run's reflections (in
// memory, at the run's limits) without those the entry forbids are merged
// and matched, refined from start (a, c, zero) without a search. Best first
// as solutions compare (indexed count, then M_N); entries with the same
// outcome stay in table order. options.stop is asked during the
// enumeration and the matches (EscapeDuringRun). run is a prepared run
// (prepareGeneration), whose point group the entries share.
std::vector<GroupRank> rankGroups(const SpaceGroupTable& table, const RunParameters& params, const RunState& run,
                                  const PeakList& peaks, const MatchResult& start, MatchOptions options);

// The index vectors of the reflections a run with params (its limits may
// differ from the run's own) accepts, computed in memory in the run's loop
// order, without those the entry forbids. A stop throws EscapeDuringRun.
std::vector<IndexVector> reflectionsInMemory(const RunParameters& params, const RunState& run,
                                             const SpaceGroupEntry& entry, const StopToken& stop);

// For n = 5, the run's maximum orders widened so that the box holds, with
// every vector of the run's box, the vectors whose plane part is tau and
// 1/tau times its own (axis part the same): the classes of the solutions at
// a x tau and a / tau with c unchanged. Other dimensions: the run's orders.
std::array<int16_t, 6> tauWidenedOrders(const RunState& run);

// The classes the match seeks its solutions at a x tau and a / tau in (n =
// 5): the reflections of params in the box of tauWidenedOrders (the run's
// box when its limits give no ellipsoid to walk), computed in memory without
// those the entry forbids, merged at params' constants as the run's own
// list (equivalence: the run's, RunState::equivalence). members receives
// their index vectors. A stop throws EscapeDuringRun.
MergedList tauClassList(const RunParameters& params, const RunState& run, const SpaceGroupEntry& entry,
                        const Equivalence& equivalence, std::vector<IndexVector>& members, const StopToken& stop);

// The theta range (degrees) that holds every class which could lie within
// window degrees 2theta of a peak at lattice constants within +-percent % of
// the run's: the run's own range widened as needed.
std::pair<float, float> searchThetaRange(const RunParameters& params, const PeakList& peaks, double percent,
                                         double window);

// A comment line with the units, "slot symbol M_N F_N indexed a c zero
// status", then one line per entry; CR LF.
std::string groupsReport(const std::vector<GroupRank>& ranks);

}  // namespace korvale
