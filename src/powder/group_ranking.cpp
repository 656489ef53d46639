/*
 * Recomputes a run's reflections in memory and tests space groups against a peak list with them.
 * The costly enumeration does not depend on the table entry, so rankGroups does it once (twice for
 * n = 5) and then filters, merges and matches per entry. The functions for a single entry follow
 * the same path of enumerating, filtering and merging, while tauWidenedOrders and searchThetaRange
 * work out limits wide enough for the solutions sought. A stop leaves as EscapeDuringRun, so
 * callers get no partial list.
 */
#include "powder/group_ranking.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "generation/enumeration.h"
#include "generation/enumeration_bounds.h"
#include "generation/extinction.h"
#include "generation/lattice_symmetry.h"
#include "generation/program.h"
#include "generation/laue_class.h"
#include "powder/merge.h"
#include "text/format.h"

namespace korvale {

namespace {

std::string trimmed(const std::string& text) {
  const std::size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}

// Runs the enumeration with hooks that only collect the index vectors, in the order they are
// found. The progress record is local, so counting here does not disturb another one.
std::vector<IndexVector> acceptedInMemory(const RunParameters& params, const RunState& run, const StopToken& stop) {
  std::vector<IndexVector> accepted;
  EnumerationHooks hooks;
  hooks.stop = stop;
  hooks.accepted = [&](const Reflection& r) { accepted.push_back(r.indices); };
  hooks.h1Pass = [](int) {};
  hooks.h2Pass = [] {};
  EnumerationProgress progress{run.plan.loopTotal, 0};
  enumerateIndexVectors(run, params, hooks, progress);
  return accepted;
}

// The reflections of accepted that the entry's extinctions keep; the stop
// is asked for every few thousand rows (a run has up to millions).
std::vector<IndexVector> keptBy(const ExtinctionContext& context, const std::vector<IndexVector>& accepted,
                                const std::function<void()>& poll) {
  constexpr std::size_t kRowsBetweenPolls = 4096;
  std::vector<IndexVector> kept;
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    // Asks at rows 0, 4096, 8192 and so on; an empty list is never polled.
    if (i % kRowsBetweenPolls == 0) poll();
    if (!isExtinct(context, accepted[i])) kept.push_back(accepted[i]);
  }
  return kept;
}

// A successful match goes before a failed one, then more indexed peaks, then the larger M_N: 20
// peaks with M_N 8 rank above 19 with M_N 30. Equal outcomes compare false both ways, which lets
// the stable sort keep table order.
bool betterRank(const GroupRank& x, const GroupRank& y) {
  if (x.result.ok != y.result.ok) return x.result.ok;
  if (x.result.indexedCount != y.result.indexedCount) return x.result.indexedCount > y.result.indexedCount;
  return x.result.mN > y.result.mN;
}

}  // namespace

std::vector<GroupRank> rankGroups(const SpaceGroupTable& table, const RunParameters& params, const RunState& run,
                                  const PeakList& peaks, const MatchResult& start, MatchOptions options) {
  // The run's reflections before the extinctions, once for all entries.
  const std::vector<IndexVector> accepted = acceptedInMemory(params, run, options.stop);
  // For n = 5 also in the box that holds the solutions at a x tau and a / tau.
  std::vector<IndexVector> acceptedTau;
  if (run.n == 5) {
    // The widened orders go into a copy, because the entries below still take their plan from run.
    RunState wide = run;
    if (enumerationBounds(run.inverse, run.n, params).usable) wide.plan.maximumOrders = tauWidenedOrders(run);
    acceptedTau = acceptedInMemory(params, wide, options.stop);
  }
  const LatticePointGroup& latticeGroup = run.pointGroup;
  // options is the function's own copy, so these resets do not reach the caller. The tau
  // intensities were worked out for the caller's tau list and would not fit the lists merged here
  // for each entry.
  options.searchPercent = 0;
  options.startZero = start.zero;
  options.tauIntensity.clear();
  const std::function<void()> poll = [&options] {
    if (options.stop.stopRequested()) throw EscapeDuringRun{};
  };
  std::vector<GroupRank> ranks;
  for (int slot = 1; slot <= SpaceGroupTable::kCapacity; ++slot) {
    const SpaceGroupEntry& entry = table.entry(slot);
    const std::string symbol = trimmed(entry.symbol);
    if (symbol.empty() || axialOrderOf(entry.symbol) != run.plan.axialOrder) continue;
    // Copied afresh for each entry, so one entry's check cannot affect the next; the extinction
    // context is built from the same copy that was checked.
    RunPlan plan = run.plan;
    if (checkRunCombination(run.n, plan, run.inverse) != RunRefusal::none) continue;
    const ExtinctionContext context = makeExtinctionContext(run.n, entry, run.inverse, plan, run.pointGroup);
    const std::vector<IndexVector> kept = keptBy(context, accepted, poll);
    // Which reflections merge into one class depends on the entry's Laue class, so the equivalence
    // is chosen again for each entry.
    const Equivalence equivalence = chooseEquivalence(laueClassOf(entry.symbol), latticeGroup, run.inverse, run.n);
    const MergedList merged = mergeReflections(kept, run.inverse, run.n, params.latticeA, params.latticeC,
                                               params.wavelength, entry.symbol, equivalence, options.stop);
    // Must outlive matchPeaks, since options holds only its address. The pointer is reset first
    // because the list of the previous round no longer exists.
    MergedList tauMerged;
    options.tauClasses = nullptr;
    if (run.n == 5) {
      const std::vector<IndexVector> keptTau = keptBy(context, acceptedTau, poll);
      tauMerged = mergeReflections(keptTau, run.inverse, run.n, params.latticeA, params.latticeC, params.wavelength,
                                   entry.symbol, equivalence, options.stop);
      options.tauClasses = &tauMerged;
    }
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

std::vector<IndexVector> reflectionsInMemory(const RunParameters& params, const RunState& run,
                                             const SpaceGroupEntry& entry, const StopToken& stop) {
  const ExtinctionContext context = makeExtinctionContext(run.n, entry, run.inverse, run.plan, run.pointGroup);
  return keptBy(context, acceptedInMemory(params, run, stop), [&stop] {
    if (stop.stopRequested()) throw EscapeDuringRun{};
  });
}

std::array<int16_t, 6> tauWidenedOrders(const RunState& run) {
  std::array<int16_t, 6> orders = run.plan.maximumOrders;
  if (run.n != 5) return orders;
  // g = G h with G = R^T; the scaling S multiplies the plane part by tau and
  // the internal part by its conjugate -1/tau. The vector of S g has the
  // indices G^-1 S G h, and likewise for S^-1.
  constexpr int n = 5;
  const double tau = (1 + std::sqrt(5.0)) / 2;
  Eigen::Matrix<double, n, n> g;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) g(i, j) = run.inverse.e[j + 1][i + 1];
  const Eigen::FullPivLU<Eigen::Matrix<double, n, n>> lu(g);
  // Without an inverse the scaling cannot be expressed in indices, and the run's orders are
  // returned as they are.
  if (!lu.isInvertible()) return orders;
  Eigen::Matrix<double, n, 1> up, down;
  up << tau, tau, -1 / tau, -1 / tau, 1;
  down << 1 / tau, 1 / tau, -tau, -tau, 1;
  for (const auto& scaling : {up, down}) {
    const Eigen::Matrix<double, n, n> m = lu.inverse() * scaling.asDiagonal() * g;
    for (int k = 0; k < n; ++k) {
      // The largest size index k can take for any vector in the run's box: the sum of |m(k, j)|
      // times the order of j. It uses the run's orders and not the ones being widened, so the
      // second scaling does not build on the first.
      double reach = 0;
      for (int j = 0; j < n; ++j) reach += std::abs(m(k, j)) * run.plan.maximumOrders[j];
      // The matrix is whole up to rounding for a lattice that tau scales.
      const double widened = std::min(32767.0, std::ceil(reach - 1e-6));
      orders[k] = std::max(orders[k], static_cast<int16_t>(widened));
    }
  }
  return orders;
}

MergedList tauClassList(const RunParameters& params, const RunState& run, const SpaceGroupEntry& entry,
                        const Equivalence& equivalence, std::vector<IndexVector>& members, const StopToken& stop) {
  RunState wide = run;
  // Only the walk inside the limits' ellipsoid costs what the limits admit;
  // the plain loops over a box widened up to ninefold per index would not.
  if (enumerationBounds(run.inverse, run.n, params).usable) wide.plan.maximumOrders = tauWidenedOrders(run);
  members = reflectionsInMemory(params, wide, entry, stop);
  return mergeReflections(members, run.inverse, run.n, params.latticeA, params.latticeC, params.wavelength,
                          entry.symbol, equivalence, stop);
}

std::pair<float, float> searchThetaRange(const RunParameters& params, const PeakList& peaks, double percent,
                                         double window) {
  constexpr double kRadians = 3.141592654 / 180;
  double low = 180, high = 0;
  for (double t : peaks.twoTheta) {
    low = std::min(low, t);
    high = std::max(high, t);
  }
  // A class at theta for the run's constants lies at sin(theta) a / a' for a'.
  const double f = percent / 100;
  // The window is in 2theta and so is halved along with the peak. For peaks from 20 to 60, a
  // window of 1 and 1 percent, theta 9.5 and 30.5 become about 9.40 and 30.84, and rounding
  // outwards gives 9 to 31.
  const double sinLow = std::sin(std::max(0.0, (low - window) / 2) * kRadians) * (1 - f);
  const double sinHigh = std::sin(std::min(180.0, high + window) / 2 * kRadians) * (1 + f);
  // A high peak with a large percent can push the sine above 1, where asin gives NaN; the clamp
  // makes that 90 degrees.
  const double thetaLow = std::asin(std::clamp(sinLow, 0.0, 1.0)) / kRadians;
  const double thetaHigh = std::asin(std::clamp(sinHigh, 0.0, 1.0)) / kRadians;
  // Only ever widens: a limit of params that already reaches further is kept.
  return {std::min(params.thetaMin, static_cast<float>(std::floor(thetaLow))),
          std::max(params.thetaMax, static_cast<float>(std::min(90.0, std::ceil(thetaHigh))))};
}

std::string groupsReport(const std::vector<GroupRank>& ranks) {
  std::string out = "# space groups, best first: a and c in Angstrom, zero in degrees 2theta\r\n"
                    "slot symbol M_N F_N indexed a c zero status\r\n";
  for (const GroupRank& g : ranks) {
    const MatchResult& r = g.result;
    out += std::to_string(g.slot) + " " + g.symbol + " ";
    if (r.ok) {
      out += figureOfMerit(r.mN) + " " + figureOfMerit(r.fN) + " " + std::to_string(r.indexedCount) + " " +
             formatFixed(r.a, 0, 5) + " " + formatFixed(r.c, 0, 5) + " " + formatFixed(r.zero, 0, 4) + " ";
    } else {
      // Fills the same six columns as a successful match, so the status stays in its place.
      out += "- - 0 - - - ";
    }
    // Drops the first seven characters of the status line; substr would throw on a line shorter
    // than that.
    out += matchStatusLine(r).substr(7) + "\r\n";
  }
  return out;
}

}  // namespace korvale
