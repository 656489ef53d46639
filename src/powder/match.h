// Indexing an observed powder pattern against the merged reflection list:
// a search over the lattice constants, a one-to-one assignment of peaks to
// classes, a least-squares refinement of the constants and the zero shift,
// figures of merit and a verdict.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/stop_token.h"
#include "powder/merge.h"
#include "powder/peaks.h"

namespace korvale {

struct MatchOptions {
  double tolerance = 0.10;          // degrees 2theta: a class within this of a peak is a candidate
  std::optional<double> fixedZero;  // degrees; the zero shift is refined when not given
  double startZero = 0;             // degrees: where a refined zero shift starts
  double searchPercent = 0;         // search a (and c) within +- this per cent first; 0: local refinement only
  double qiMax = 0;                 // the run's qi limit, reported with M_N
  // Per class (MergedList::classes), larger is stronger. Empty: the smaller
  // qi is the stronger class.
  std::vector<double> intensity;
  // For n = 5: the classes the solutions at a x tau and a / tau (c
  // unchanged) are sought in, a list with the orders widened to hold them,
  // and its intensities as for intensity. Null: the classes matched.
  const MergedList* tauClasses = nullptr;
  std::vector<double> tauIntensity;
  // Asked during the search and the refinements; a stop ends the match with
  // MatchResult::cancelled set.
  StopToken stop;
};

// The window (degrees 2theta) within which a start of the search counts a
// peak as meeting a line: twice the tolerance, but never so narrow that a
// zero shift of a few tenths of a degree hides a start.
double startWindow(double tolerance);

struct PeakMatch {
  double observed = 0;
  bool indexed = false;
  // The classes of equal d and qi that the peak takes as one line, first the
  // one earliest in the merged list; empty when not indexed.
  std::vector<std::size_t> classes;
  std::size_t classIndex = 0;  // classes.front()
  int multiplicity = 0;        // summed over classes
  double calculated = 0;       // 2theta at the refined constants, zero shift included
  int otherCandidates = 0;     // other lines within the tolerance
  // With intensities: the line's summed intensity is below kWeakShare of the
  // strongest line's.
  bool weak = false;
};

// A line weaker than this share of the strongest calculated line makes a
// weak peak; an observed height above kStrongObserved times that share of
// the highest observed peak makes the peak too strong for it.
constexpr double kWeakShare = 0.01;
constexpr double kStrongObserved = 10;

// Another solution worth a look: a different assignment with as many indexed
// peaks and an M_N of at least 0.8 of the best one's.
struct Alternative {
  double a = 0, c = 0, zero = 0;
  double mN = 0;
  int indexedCount = 0;
  // An icosahedral setting a x tau^k (k not 0), with the qi range and the
  // largest |index| of the classes its indexed peaks take.
  int tauPower = 0;
  double qiLow = 0, qiHigh = 0;
  int largestIndex = 0;
};

struct MatchResult {
  bool ok = false;
  bool cancelled = false;
  std::string problem;  // when not ok: too few matched peaks, or a singular refinement
  bool axial = false;   // a and c refined (n = 5); a alone otherwise
  bool zeroFixed = false;
  double a = 0, c = 0, zero = 0;
  double suA = 0, suC = 0, suZero = 0;
  double meanAbsResidual = 0;
  int rounds = 0;       // refinements done for the kept solution
  bool stable = false;  // the last assignment repeated the one before
  int indexedCount = 0;
  int weakCount = 0;  // indexed peaks marked weak
  // Figures of merit over the indexed peaks (see matchPeaks).
  double qN = 0;       // the largest Q_obs = 1/d^2, Angstrom^-2
  double epsilon = 0;  // mean |Q_obs - Q_calc|
  int nCalc = 0;       // distinct calculated Q from 0 to qN
  double mN = 0;       // de Wolff's M_N (infinite for an exact fit)
  double fN = 0;       // Smith and Snyder's F_N
  double qiMax = 0;
  std::vector<Alternative> alternatives;
  std::vector<std::string> reasons;  // why the result is doubtful; empty: ok
  // For the user, not the match file: unindexed peaks that a class beyond
  // the qi limit would index, each naming the qi it needs.
  std::vector<std::string> warnings;
  std::vector<PeakMatch> peaks;
};

// One-to-one assignment: each class (a line of classes of equal d and qi)
// goes to at most one peak. Among the assignments of classes within
// tolerance, the one indexing the most peaks, then with the strongest classes
// (smallest sum of qi, or largest sum of intensity), then the smallest sum of
// |observed - calculated|, then the earliest classes in the table.
// a, c (and the zero shift, unless fixed) are refined by least squares with
// unit weights; the peaks are assigned again at the refined values until the
// assignment stays the same, at most 20 refinements. With a search, start
// values for a (and c) come from pairs of peaks and classes inside the range,
// the best few are refined, and the solutions compare by indexed count, then
// by M_N. The figures: Q = 1/d^2, Q_obs from the observed 2theta minus the
// zero shift; M_N = Q_N / (2 eps N_calc), F_N = N / (mean |delta 2theta|
// N_calc), with N_calc the number of distinct Q of the merged list up to
// Q_N. With intensities, a peak whose line is weak (see PeakMatch::weak) is
// marked; the result is doubtful ("weak") when such a peak has a height
// (PeakList::heights) above kStrongObserved times its line's share of the
// highest given height, or when weak peaks are more than a quarter of the
// indexed ones.
MatchResult matchPeaks(const MergedList& merged, const PeakList& peaks, double a, double c, double wavelength,
                       const MatchOptions& options);
MatchResult matchPeaks(const MergedList& merged, const PeakList& peaks, double a, double c, double wavelength,
                       double tolerance);

// The match file: "status ok", "status doubtful: REASONS" or "status failed:
// REASON"; then (not for failed) "a VALUE SU", ["c VALUE SU",] "zero VALUE
// SU", "mean_abs_residual VALUE", "M_N VALUE N n N_calc m qi_max q", "F_N
// VALUE", "unindexed_count k", one "alternative a c zero M_N indexed" line per
// alternative (an icosahedral setting a x tau^k goes on with "k qi_low
// qi_high largest_index"); then one line per peak ("weak" after its columns, before any
// "also", when marked); CR LF.
std::string matchReport(const MergedList& merged, const MatchResult& result);
// The first line of it, without the line end.
std::string matchStatusLine(const MatchResult& result);
// M_N or F_N as the match file writes it: one decimal, "inf" for an exact fit.
std::string figureOfMerit(double value);

}  // namespace korvale
