#include "powder/indexing.h"

#include <cmath>
#include <tuple>

#include "generation/program.h"

namespace korvale {

CheckedValue<double> checkTolerance(double degrees) { return checked(degrees, std::isfinite(degrees) && degrees > 0); }

CheckedValue<double> checkSearchPercent(double percent) { return checked(percent, percent >= 0 && percent <= 50); }

CheckedValue<double> checkFixedZero(double degrees) { return checked(degrees, std::isfinite(degrees)); }

Indexing indexPeaks(const IndexedRun& run, const IndexingRequest& request) {
  const RunParameters& p = *run.params;
  const PeakList& peaks = *request.peaks;
  const IndexingOptions& chosen = request.options;
  const auto pollStop = [&request] {
    if (request.stop.stopRequested()) throw EscapeDuringRun{};
  };
  MatchOptions options;
  options.tolerance = chosen.tolerance;
  options.searchPercent = chosen.searchPercent;
  options.fixedZero = chosen.fixedZero;
  options.qiMax = p.qiMax;
  options.stop = request.stop;

  Indexing out;
  const bool inMemory = run.state && run.groups;
  // The search needs every class that could meet a peak anywhere in its
  // range: a wider theta range, computed in memory; the run's files stay.
  RunParameters searchedRange = p;
  if (options.searchPercent > 0)
    std::tie(searchedRange.thetaMin, searchedRange.thetaMax) =
        searchThetaRange(p, peaks, options.searchPercent, startWindow(options.tolerance) + 1);
  const std::vector<IndexVector>* members = run.members;
  std::vector<IndexVector> wider;
  if (options.searchPercent > 0 && inMemory &&
      (searchedRange.thetaMin != p.thetaMin || searchedRange.thetaMax != p.thetaMax)) {
    const SpaceGroupEntry& entry = run.groups->entry(p.spaceGroupNumber);
    wider = reflectionsInMemory(searchedRange, *run.state, entry, options.stop);
    pollStop();
    const RunState& s = *run.state;
    out.wider = mergeReflections(wider, s.inverse, s.n, p.latticeA, p.latticeC, p.wavelength, entry.symbol,
                                 s.equivalence, request.stop);
    members = &wider;
  }
  const MergedList& classes = out.searched(run);
  // The solutions at a x tau and a / tau need orders that reach them: another
  // list in memory, over the same theta range.
  MergedList tauClasses;
  std::vector<IndexVector> tauMembers;
  if (inMemory && run.state->n == 5) {
    tauClasses = tauClassList(searchedRange, *run.state, run.groups->entry(p.spaceGroupNumber), run.state->equivalence,
                              tauMembers, options.stop);
    pollStop();
    options.tauClasses = &tauClasses;
  }
  // With a structure model, the assignment prefers the strongest calculated classes.
  if (request.strengths) {
    options.intensity = request.strengths(classes, *members);
    if (options.tauClasses) options.tauIntensity = request.strengths(tauClasses, tauMembers);
  }
  out.result = matchPeaks(classes, peaks, p.latticeA, p.latticeC, p.wavelength, options);
  if (out.result.cancelled) throw EscapeDuringRun{};
  pollStop();
  if (!out.result.ok || !chosen.rankGroups || !inMemory) return out;

  // Other groups have other classes: the ranking compares them by qi.
  options.intensity.clear();
  options.tauIntensity.clear();
  out.ranks = rankGroups(*run.groups, p, *run.state, peaks, out.result, options);
  pollStop();
  return out;
}

}  // namespace korvale
