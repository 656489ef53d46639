#include "powder/match.h"

#include <algorithm>
#include <cmath>

#include "text/format.h"

namespace korvale {

namespace {

constexpr int kMaxRounds = 20;

// Per peak: the chosen class (or none) and the number of candidates.
struct Assignment {
  std::vector<std::optional<std::size_t>> chosen;
  std::vector<int> candidates;
};

struct Constants {
  double a = 0, c = 0, zero = 0;
};

Assignment assign(const MergedList& merged, const PeakList& peaks, const Constants& k, double wavelength,
                  double tolerance) {
  const std::size_t count = merged.classes.size();
  std::vector<double> calc(count);
  std::vector<std::size_t> order;
  order.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    calc[i] = twoTheta(merged.classes[i].parts, k.a, k.c, wavelength).value + k.zero;
    if (!std::isnan(calc[i])) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return calc[x] < calc[y]; });

  Assignment result;
  for (double observed : peaks.twoTheta) {
    auto begin = std::lower_bound(order.begin(), order.end(), observed - tolerance,
                                  [&](std::size_t i, double value) { return calc[i] < value; });
    std::optional<std::size_t> best;
    int candidates = 0;
    for (auto it = begin; it != order.end() && calc[*it] <= observed + tolerance; ++it) {
      const std::size_t i = *it;
      ++candidates;
      if (!best) {
        best = i;
        continue;
      }
      const PowderClass& x = merged.classes[i];
      const PowderClass& y = merged.classes[*best];
      bool better;
      if (!nearlyEqual(x.parts.qi, y.parts.qi)) {
        better = x.parts.qi < y.parts.qi;
      } else {
        const double dx = std::abs(observed - calc[i]), dy = std::abs(observed - calc[*best]);
        better = dx != dy ? dx < dy : x.first < y.first;
      }
      if (better) best = i;
    }
    result.chosen.push_back(best);
    result.candidates.push_back(candidates);
  }
  return result;
}

struct Refinement {
  bool ok = false;
  std::string problem;
  Constants k;
  double suA = 0, suC = 0, suZero = 0;
};

// Solves the p x p system s x = b in place by Gauss-Jordan with the columns
// scaled to a unit diagonal; false when it is singular.
bool solveScaled(std::vector<std::vector<double>> s, int p, std::vector<std::vector<double>>& inverse) {
  std::vector<double> scale(p);
  for (int i = 0; i < p; ++i) {
    if (!(s[i][i] > 0)) return false;
    scale[i] = 1 / std::sqrt(s[i][i]);
  }
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) s[i][j] *= scale[i] * scale[j];
  std::vector<std::vector<double>> inv(p, std::vector<double>(p, 0));
  for (int i = 0; i < p; ++i) inv[i][i] = 1;
  for (int col = 0; col < p; ++col) {
    int pivot = col;
    for (int r = col + 1; r < p; ++r)
      if (std::abs(s[r][col]) > std::abs(s[pivot][col])) pivot = r;
    // The scaled matrix has a unit diagonal: a tiny pivot means dependent parameters.
    if (std::abs(s[pivot][col]) < 1e-10) return false;
    std::swap(s[pivot], s[col]);
    std::swap(inv[pivot], inv[col]);
    const double f = s[col][col];
    for (int j = 0; j < p; ++j) {
      s[col][j] /= f;
      inv[col][j] /= f;
    }
    for (int r = 0; r < p; ++r) {
      if (r == col) continue;
      const double g = s[r][col];
      for (int j = 0; j < p; ++j) {
        s[r][j] -= g * s[col][j];
        inv[r][j] -= g * inv[col][j];
      }
    }
  }
  inverse.assign(p, std::vector<double>(p, 0));
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) inverse[i][j] = inv[i][j] * scale[i] * scale[j];
  return true;
}

Refinement refine(const MergedList& merged, const PeakList& peaks, const Assignment& assignment, Constants start,
                  double wavelength, bool axial) {
  Refinement out;
  const int p = axial ? 3 : 2;
  std::vector<std::size_t> used;
  for (std::size_t i = 0; i < assignment.chosen.size(); ++i)
    if (assignment.chosen[i]) used.push_back(i);
  if (static_cast<int>(used.size()) <= p) {
    out.problem = std::to_string(used.size()) + " matched peaks are too few to refine " + std::to_string(p) +
                  " parameters";
    return out;
  }

  // Residuals and normal equations at k; false when a peak has no Bragg angle there.
  auto evaluate = [&](const Constants& k, std::vector<std::vector<double>>& normal, std::vector<double>& rhs,
                      double& squares) {
    normal.assign(p, std::vector<double>(p, 0));
    rhs.assign(p, 0);
    squares = 0;
    for (std::size_t i : used) {
      const TwoTheta t = twoTheta(merged.classes[*assignment.chosen[i]].parts, k.a, k.c, wavelength);
      const double r = peaks.twoTheta[i] - (t.value + k.zero);
      if (!std::isfinite(r)) return false;
      std::vector<double> row = axial ? std::vector<double>{t.byA, t.byC, 1} : std::vector<double>{t.byA, 1};
      for (int x = 0; x < p; ++x) {
        rhs[x] += row[x] * r;
        for (int y = 0; y < p; ++y) normal[x][y] += row[x] * row[y];
      }
      squares += r * r;
    }
    return true;
  };

  Constants k = start;
  std::vector<std::vector<double>> normal, inverse;
  std::vector<double> rhs;
  double squares = 0;
  if (!evaluate(k, normal, rhs, squares)) {
    out.problem = "a matched peak has no Bragg angle at the starting constants";
    return out;
  }
  for (int iteration = 0; iteration < 100; ++iteration) {
    if (!solveScaled(normal, p, inverse)) {
      out.problem = "the refinement is singular: the matched peaks do not determine " +
                    std::string(axial ? "a, c and the zero shift" : "a and the zero shift");
      return out;
    }
    std::vector<double> step(p, 0);
    for (int x = 0; x < p; ++x)
      for (int y = 0; y < p; ++y) step[x] += inverse[x][y] * rhs[y];
    // Halve a step that leaves the range of Bragg angles or makes the fit worse.
    Constants next;
    std::vector<std::vector<double>> nextNormal;
    std::vector<double> nextRhs;
    double nextSquares = 0;
    double factor = 1;
    bool taken = false;
    for (int halving = 0; halving < 40 && !taken; ++halving, factor /= 2) {
      next = k;
      next.a += factor * step[0];
      if (axial) next.c += factor * step[1];
      next.zero += factor * step[p - 1];
      taken = next.a > 0 && next.c > 0 && evaluate(next, nextNormal, nextRhs, nextSquares) &&
              nextSquares <= squares * (1 + 1e-12) + 1e-300;
    }
    if (!taken) break;
    const bool converged = std::abs(next.a - k.a) <= 1e-14 * k.a && std::abs(next.c - k.c) <= 1e-14 * k.c &&
                           std::abs(next.zero - k.zero) <= 1e-12;
    k = next;
    normal = nextNormal;
    rhs = nextRhs;
    squares = nextSquares;
    if (converged) break;
  }
  if (!solveScaled(normal, p, inverse)) {
    out.problem = "the refinement is singular";
    return out;
  }
  const double variance = squares / (static_cast<double>(used.size()) - p);
  out.ok = true;
  out.k = k;
  out.suA = std::sqrt(variance * inverse[0][0]);
  if (axial) out.suC = std::sqrt(variance * inverse[1][1]);
  out.suZero = std::sqrt(variance * inverse[p - 1][p - 1]);
  return out;
}

}  // namespace

MatchResult matchPeaks(const MergedList& merged, const PeakList& peaks, double a, double c, double wavelength,
                       double tolerance) {
  MatchResult result;
  result.axial = merged.n == 5;
  Constants k{a, result.axial ? c : a, 0};
  Assignment used;
  Refinement refined;
  Assignment current = assign(merged, peaks, k, wavelength, tolerance);
  for (int round = 1; round <= kMaxRounds; ++round) {
    refined = refine(merged, peaks, current, k, wavelength, result.axial);
    if (!refined.ok) {
      result.problem = refined.problem;
      return result;
    }
    result.rounds = round;
    used = current;
    k = refined.k;
    if (!result.axial) k.c = k.a;
    current = assign(merged, peaks, k, wavelength, tolerance);
    if (current.chosen == used.chosen) {
      result.stable = true;
      break;
    }
  }

  result.ok = true;
  result.a = k.a;
  result.c = k.c;
  result.zero = k.zero;
  result.suA = refined.suA;
  result.suC = refined.suC;
  result.suZero = refined.suZero;
  double sum = 0;
  for (std::size_t i = 0; i < peaks.twoTheta.size(); ++i) {
    PeakMatch m;
    m.observed = peaks.twoTheta[i];
    m.otherCandidates = std::max(0, current.candidates[i] - 1);
    if (used.chosen[i]) {
      m.indexed = true;
      m.classIndex = *used.chosen[i];
      m.calculated = twoTheta(merged.classes[m.classIndex].parts, k.a, k.c, wavelength).value + k.zero;
      sum += std::abs(m.observed - m.calculated);
      ++result.indexedCount;
    }
    result.peaks.push_back(m);
  }
  result.meanAbsResidual = result.indexedCount > 0 ? sum / result.indexedCount : 0;
  return result;
}

std::string matchReport(const MergedList& merged, const MatchResult& r) {
  std::string out;
  out += "a " + formatFixed(r.a, 0, 5) + " " + formatFixed(r.suA, 0, 5) + "\r\n";
  if (r.axial) out += "c " + formatFixed(r.c, 0, 5) + " " + formatFixed(r.suC, 0, 5) + "\r\n";
  out += "zero " + formatFixed(r.zero, 0, 4) + " " + formatFixed(r.suZero, 0, 4) + "\r\n";
  out += "mean_abs_residual " + formatFixed(r.meanAbsResidual, 0, 4) + "\r\n";
  for (const PeakMatch& m : r.peaks) {
    out += formatFixed(m.observed, 9, 4);
    if (!m.indexed) {
      out += "  unindexed\r\n";
      continue;
    }
    const PowderClass& pc = merged.classes[m.classIndex];
    for (int k = 0; k < merged.n; ++k) out += formatInt(pc.indices.h[k], 4);
    out += formatInt(pc.multiplicity, 5) + formatFixed(m.calculated, 10, 4) + formatFixed(m.observed - m.calculated, 9, 4) +
           formatFixed(pc.parts.qi, 10, 5) + formatInt(m.otherCandidates, 4) + "\r\n";
  }
  return out;
}

}  // namespace korvale
