#include "powder/indexing.h"

#include <cmath>
#include <tuple>

#include "generation/program.h"
#include "powder/powder_geometry.h"
#include "text/format.h"

namespace korvale {

namespace {

constexpr double kTau = 1.6180339887498949;

// The list of a P icosahedral lattice is self-similar only under tau^3; that
// of an I or F lattice under every power of tau.
std::vector<int> tauPowers(const std::string& symbol) {
  const std::size_t at = symbol.find_first_not_of(' ');
  if (at != std::string::npos && symbol[at] == 'P') return {-3, 3};
  return {-3, -2, -1, 1, 2, 3};
}

// The run's reflections (its orders and qi limit or the one given) at the
// constants given, over the theta range that holds the peaks, merged.
MergedList classesAt(const IndexedRun& run, RunParameters q, const PeakList& peaks, double a, double c, double window,
                     std::vector<IndexVector>& members, const StopToken& stop) {
  const RunState& s = *run.state;
  const SpaceGroupEntry& entry = run.groups->entry(q.spaceGroupNumber);
  q.latticeA = static_cast<float>(a);
  q.latticeC = static_cast<float>(c);
  std::tie(q.thetaMin, q.thetaMax) = searchThetaRange(q, peaks, 1, window);
  members = reflectionsInMemory(q, s, entry, stop);
  return mergeReflections(members, s.inverse, s.n, q.latticeA, q.latticeC, q.wavelength, entry.symbol, s.equivalence,
                          stop);
}

// Indexing of an icosahedral pattern is unique only up to powers of tau in
// a: each setting a x tau^k that indexes as many peaks with the run's orders
// and limits, refined, is an alternative.
void addTauSettings(const IndexedRun& run, const IndexingRequest& request, MatchOptions options, MatchResult& best) {
  const RunParameters& p = *run.params;
  options.searchPercent = 0;
  options.startZero = best.zero;
  options.tauClasses = nullptr;
  const double window = startWindow(options.tolerance) + 1;
  bool added = false;
  for (int k : tauPowers(run.groups->entry(p.spaceGroupNumber).symbol)) {
    const double a = best.a * std::pow(kTau, k);
    std::vector<IndexVector> members;
    const MergedList classes = classesAt(run, p, *request.peaks, a, a, window, members, request.stop);
    if (classes.classes.empty()) continue;
    options.intensity = request.strengths ? request.strengths(classes, members) : std::vector<double>{};
    const MatchResult r = matchPeaks(classes, *request.peaks, a, a, p.wavelength, options);
    if (r.cancelled) throw EscapeDuringRun{};
    if (!r.ok || r.indexedCount != best.indexedCount) continue;
    Alternative x{r.a, r.c, r.zero, r.mN, r.indexedCount, k};
    bool first = true;
    for (const PeakMatch& m : r.peaks) {
      if (!m.indexed) continue;
      const double qi = classes.classes[m.classIndex].parts.qi;
      x.qiLow = first ? qi : std::min(x.qiLow, qi);
      x.qiHigh = first ? qi : std::max(x.qiHigh, qi);
      first = false;
      for (std::size_t c : m.classes)
        for (int i = 0; i < classes.n; ++i)
          x.largestIndex = std::max(x.largestIndex, std::abs(static_cast<int>(classes.classes[c].indices.h[i])));
    }
    best.alternatives.push_back(x);
    added = true;
  }
  if (!added) return;
  for (const std::string& reason : best.reasons)
    if (reason == "alternative") return;
  // In the order matchPeaks gives its reasons: before "weak".
  auto at = best.reasons.end();
  if (!best.reasons.empty() && best.reasons.back() == "weak") --at;
  best.reasons.insert(at, "alternative");
}

// An unindexed peak that a class of the run's orders would index if the qi
// limit were up to twice as high: the user hears of the qi it needs.
void warnOfQiLimit(const IndexedRun& run, const IndexingRequest& request, const MatchOptions& options,
                   MatchResult& best) {
  const RunParameters& p = *run.params;
  const PeakList& peaks = *request.peaks;
  std::vector<std::size_t> unindexed;
  for (std::size_t i = 0; i < best.peaks.size(); ++i)
    if (!best.peaks[i].indexed) unindexed.push_back(i);
  if (unindexed.empty() || !(p.qiMax > 0)) return;
  RunParameters q = p;
  q.qiMax = 2 * p.qiMax;
  std::vector<IndexVector> members;
  const MergedList classes =
      classesAt(run, q, peaks, best.a, best.c, startWindow(options.tolerance) + 1, members, request.stop);
  for (std::size_t i : unindexed) {
    double needed = 0;
    for (const PowderClass& pc : classes.classes) {
      if (!(pc.parts.qi > p.qiMax) || (needed > 0 && pc.parts.qi >= needed)) continue;
      const double calculated = twoTheta(pc.parts, best.a, best.c, p.wavelength).value + best.zero;
      if (std::abs(calculated - peaks.twoTheta[i]) <= options.tolerance) needed = pc.parts.qi;
    }
    if (needed == 0) continue;
    const std::string line = i < peaks.lines.size() ? " (line " + std::to_string(peaks.lines[i]) + ")" : "";
    best.warnings.push_back("peak " + formatFixed(peaks.twoTheta[i], 0, 4) + line + " is unindexed; a class of qi " +
                            formatFixed(needed, 0, 5) + ", above the qi limit " + formatFixed(p.qiMax, 0, 5) +
                            ", would index it");
  }
}

}  // namespace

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
  if (out.result.ok && inMemory) {
    if (run.state->n == 6) addTauSettings(run, request, options, out.result);
    warnOfQiLimit(run, request, options, out.result);
    pollStop();
  }
  if (!out.result.ok || !chosen.rankGroups || !inMemory) return out;

  // Other groups have other classes: the ranking compares them by qi.
  options.intensity.clear();
  options.tauIntensity.clear();
  out.ranks = rankGroups(*run.groups, p, *run.state, peaks, out.result, options);
  pollStop();
  return out;
}

}  // namespace korvale
