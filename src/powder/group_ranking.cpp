#include "powder/group_ranking.h"

#include <algorithm>

#include "generation/enumeration.h"
#include "generation/extinction.h"
#include "generation/lattice_symmetry.h"
#include "generation/program.h"
#include "powder/laue_class.h"
#include "powder/merge.h"
#include "text/format.h"

namespace korvale {

namespace {

std::string trimmed(const std::string& text) {
  const std::size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}

bool betterRank(const GroupRank& x, const GroupRank& y) {
  if (x.result.ok != y.result.ok) return x.result.ok;
  if (x.result.indexedCount != y.result.indexedCount) return x.result.indexedCount > y.result.indexedCount;
  return x.result.mN > y.result.mN;
}

}  // namespace

std::vector<GroupRank> rankGroups(const SpaceGroupTable& table, const RunParameters& params, const RunState& run,
                                  const PeakList& peaks, const MatchResult& start, MatchOptions options) {
  // The run's reflections before the extinctions, once for all entries.
  std::vector<IndexVector> accepted;
  EnumerationHooks hooks;
  hooks.poll = [&options] {
    if (options.cancel && options.cancel()) throw EscapeDuringRun{};
  };
  hooks.accepted = [&](const Reflection& r) { accepted.push_back(r.indices); };
  hooks.h1Pass = [](int) {};
  hooks.h2Pass = [] {};
  EnumerationProgress progress{run.plan.loopTotal, 0};
  enumerateIndexVectors(run, params, hooks, progress);

  const LatticePointGroup latticeGroup = findLatticePointGroup(run.inverse, run.n);
  options.searchPercent = 0;
  options.startZero = start.zero;
  std::vector<GroupRank> ranks;
  for (int slot = 1; slot <= SpaceGroupTable::kCapacity; ++slot) {
    const SpaceGroupEntry& entry = table.entry(slot);
    const std::string symbol = trimmed(entry.symbol);
    if (symbol.empty() || axialOrderOf(entry.symbol) != run.plan.axialOrder) continue;
    RunPlan plan = run.plan;
    if (checkRunCombination(run.n, plan, run.inverse) != RunRefusal::none) continue;
    const ExtinctionContext context = makeExtinctionContext(run.n, entry, run.inverse, plan);
    std::vector<IndexVector> kept;
    for (const IndexVector& h : accepted)
      if (!isExtinct(context, h)) kept.push_back(h);
    const Equivalence equivalence = chooseEquivalence(laueClassOf(entry.symbol), latticeGroup, run.inverse, run.n);
    const MergedList merged = mergeReflections(kept, run.inverse, run.n, params.latticeA, params.latticeC,
                                               params.wavelength, entry.symbol, equivalence);
    GroupRank rank;
    rank.slot = slot;
    rank.symbol = symbol;
    rank.result = matchPeaks(merged, peaks, start.a, start.c, params.wavelength, options);
    if (rank.result.cancelled) throw EscapeDuringRun{};
    ranks.push_back(rank);
  }
  std::stable_sort(ranks.begin(), ranks.end(), betterRank);
  return ranks;
}

std::string groupsReport(const std::vector<GroupRank>& ranks) {
  std::string out = "slot symbol M_N F_N indexed a c zero status\r\n";
  for (const GroupRank& g : ranks) {
    const MatchResult& r = g.result;
    out += std::to_string(g.slot) + " " + g.symbol + " ";
    if (r.ok) {
      out += figureOfMerit(r.mN) + " " + figureOfMerit(r.fN) + " " + std::to_string(r.indexedCount) + " " +
             formatFixed(r.a, 0, 5) + " " + formatFixed(r.c, 0, 5) + " " + formatFixed(r.zero, 0, 4) + " ";
    } else {
      out += "- - 0 - - - ";
    }
    out += matchStatusLine(r).substr(7) + "\r\n";
  }
  return out;
}

}  // namespace korvale
