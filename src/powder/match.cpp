#include "powder/match.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

#include "text/format.h"

namespace korvale {

namespace {

constexpr int kMaxRounds = 20;
constexpr double kTau = 1.6180339887498949;
constexpr double kDegrees = 180 / 3.141592654;  // as the result table converts
constexpr int kSearchStarts = 8;                // candidate starts refined after the search

struct Constants {
  double a = 0, c = 0, zero = 0;
};

// Thrown where a stop was asked for; the match ends with cancelled set.
struct Cancelled {};

// Asks for a stop; cheap when nobody can ask.
void pollCancel(const StopToken& stop) {
  if (stop.stopRequested()) throw Cancelled{};
}

// Classes of equal d and qi (within 1e-9): one line of the pattern.
struct Line {
  std::vector<std::size_t> classes;  // into MergedList::classes, first the earliest
  ReflectionParts parts;
  double strength = 0;    // smaller is stronger: qi, or minus the summed intensity
  std::size_t first = 0;  // table position of the first member
};

std::vector<Line> linesOf(const MergedList& merged, const std::vector<double>& intensity) {
  std::vector<Line> lines;
  for (std::size_t i = 0; i < merged.classes.size(); ++i) {
    const PowderClass& pc = merged.classes[i];
    Line* into = nullptr;
    // The list is sorted by theta, then qi: equal lines are neighbours.
    for (std::size_t back = lines.size(); back-- > 0;) {
      const Line& l = lines[back];
      if (!nearlyEqual(l.parts.plane, pc.parts.plane) || !nearlyEqual(l.parts.axis, pc.parts.axis)) break;
      if (nearlyEqual(l.parts.qi, pc.parts.qi)) {
        into = &lines[back];
        break;
      }
    }
    const double weight = intensity.empty() ? 0 : -intensity.at(i);
    if (into) {
      into->classes.push_back(i);
      if (!intensity.empty()) into->strength += weight;
      into->first = std::min(into->first, pc.first);
      continue;
    }
    Line l;
    l.classes = {i};
    l.parts = pc.parts;
    l.strength = intensity.empty() ? pc.parts.qi : weight;
    l.first = pc.first;
    lines.push_back(l);
  }
  for (Line& l : lines)
    std::sort(l.classes.begin(), l.classes.end(),
              [&](std::size_t x, std::size_t y) { return merged.classes[x].first < merged.classes[y].first; });
  return lines;
}

// The cost of an assignment, compared in order: minus the indexed count, the
// summed strength, the summed |observed - calculated|, the summed table
// positions. It is an ordered group, which is all the Hungarian method needs.
struct Cost {
  double v[4] = {0, 0, 0, 0};
  Cost operator+(const Cost& o) const {
    Cost r;
    for (int i = 0; i < 4; ++i) r.v[i] = v[i] + o.v[i];
    return r;
  }
  Cost operator-(const Cost& o) const {
    Cost r;
    for (int i = 0; i < 4; ++i) r.v[i] = v[i] - o.v[i];
    return r;
  }
  bool operator<(const Cost& o) const {
    for (int i = 0; i < 4; ++i) {
      if (v[i] == o.v[i]) continue;
      if (!std::isfinite(v[i]) || !std::isfinite(o.v[i])) return v[i] < o.v[i];
      // Sums of rounded values: differences at the rounding level are ties.
      const double tie = 1e-9 * std::max({1.0, std::abs(v[i]), std::abs(o.v[i])});
      if (std::abs(v[i] - o.v[i]) > tie) return v[i] < o.v[i];
    }
    return false;
  }
};

// Minimum-cost assignment of rows to distinct columns (rows <= columns), by
// the Hungarian method with potentials. cost[r][c]; returns the column of
// each row. A row costs up to rows x columns steps: the stop is asked for at
// each one.
std::vector<int> hungarian(const std::vector<std::vector<Cost>>& cost, int columns,
                           const StopToken& cancel) {
  const int n = static_cast<int>(cost.size()), m = columns;
  Cost infinite;
  infinite.v[0] = std::numeric_limits<double>::infinity();
  std::vector<Cost> u(n + 1), v(m + 1);
  std::vector<int> p(m + 1, 0), way(m + 1, 0);
  for (int i = 1; i <= n; ++i) {
    pollCancel(cancel);
    p[0] = i;
    int j0 = 0;
    std::vector<Cost> minv(m + 1, infinite);
    std::vector<char> used(m + 1, 0);
    do {
      used[j0] = 1;
      const int i0 = p[j0];
      Cost delta = infinite;
      int j1 = 0;
      for (int j = 1; j <= m; ++j) {
        if (used[j]) continue;
        const Cost current = cost[i0 - 1][j - 1] - u[i0] - v[j];
        if (current < minv[j]) {
          minv[j] = current;
          way[j] = j0;
        }
        if (minv[j] < delta) {
          delta = minv[j];
          j1 = j;
        }
      }
      for (int j = 0; j <= m; ++j) {
        if (used[j]) {
          u[p[j]] = u[p[j]] + delta;
          v[j] = v[j] - delta;
        } else {
          minv[j] = minv[j] - delta;
        }
      }
      j0 = j1;
    } while (p[j0] != 0);
    do {
      const int j1 = way[j0];
      p[j0] = p[j1];
      j0 = j1;
    } while (j0 != 0);
  }
  std::vector<int> column(n, -1);
  for (int j = 1; j <= m; ++j)
    if (p[j] != 0) column[p[j] - 1] = j - 1;
  return column;
}

// Per peak: the chosen line (or none) and the number of lines within tolerance.
struct Assignment {
  std::vector<std::optional<std::size_t>> chosen;
  std::vector<int> candidates;
};

// The calculated 2theta of every line (NaN beyond the wavelength) and the
// lines in order of it.
struct Positions {
  std::vector<double> calc;
  std::vector<std::size_t> order;
};

Positions positionsOf(const std::vector<Line>& lines, const Constants& k, double wavelength) {
  Positions p;
  p.calc.resize(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    p.calc[i] = twoTheta(lines[i].parts, k.a, k.c, wavelength).value + k.zero;
    if (!std::isnan(p.calc[i])) p.order.push_back(i);
  }
  std::sort(p.order.begin(), p.order.end(), [&](std::size_t x, std::size_t y) { return p.calc[x] < p.calc[y]; });
  return p;
}

// The lines within window of observed, in order of position.
template <typename Visit>
void linesNear(const Positions& p, double observed, double window, Visit visit) {
  auto begin = std::lower_bound(p.order.begin(), p.order.end(), observed - window,
                                [&](std::size_t i, double value) { return p.calc[i] < value; });
  for (auto it = begin; it != p.order.end() && p.calc[*it] <= observed + window; ++it) visit(*it);
}

// The peaks and lines of one connected part of the candidate graph (a peak
// and a line are joined when the line lies within tolerance of the peak), in
// the order of the whole problem.
struct Component {
  std::vector<std::size_t> rows;     // peaks
  std::vector<std::size_t> columns;  // positions in the list of candidate lines
};

std::size_t findRoot(std::vector<std::size_t>& parent, std::size_t x) {
  while (parent[x] != x) x = parent[x] = parent[parent[x]];
  return x;
}

Assignment assign(const std::vector<Line>& lines, const PeakList& peaks, const Constants& k, double wavelength,
                  double tolerance, const StopToken& cancel) {
  const Positions pos = positionsOf(lines, k, wavelength);
  const std::size_t count = peaks.twoTheta.size();
  // Candidate lines in the order first met, and each peak's candidates.
  std::vector<std::size_t> columnLine;
  std::vector<int> lineColumn(lines.size(), -1);
  std::vector<std::vector<std::size_t>> near(count);
  Assignment result;
  result.candidates.assign(count, 0);
  for (std::size_t r = 0; r < count; ++r)
    linesNear(pos, peaks.twoTheta[r], tolerance, [&](std::size_t i) {
      ++result.candidates[r];
      if (lineColumn[i] < 0) {
        lineColumn[i] = static_cast<int>(columnLine.size());
        columnLine.push_back(i);
      }
      near[r].push_back(i);
    });
  result.chosen.assign(count, std::nullopt);

  // A peak never takes a line outside its part of the graph (that would cost
  // more than leaving it unindexed), so each part is an assignment problem
  // of its own: the whole one's rows and columns, in the same order.
  const std::size_t nodes = count + columnLine.size();
  std::vector<std::size_t> parent(nodes);
  for (std::size_t x = 0; x < nodes; ++x) parent[x] = x;
  for (std::size_t r = 0; r < count; ++r)
    for (std::size_t i : near[r]) {
      const std::size_t a = findRoot(parent, r), b = findRoot(parent, count + lineColumn[i]);
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
  std::vector<Component> parts;
  std::vector<int> partOf(nodes, -1);
  for (std::size_t r = 0; r < count; ++r) {
    if (near[r].empty()) continue;
    const std::size_t root = findRoot(parent, r);
    if (partOf[root] < 0) {
      partOf[root] = static_cast<int>(parts.size());
      parts.emplace_back();
    }
    parts[partOf[root]].rows.push_back(r);
  }
  for (std::size_t j = 0; j < columnLine.size(); ++j) parts[partOf[findRoot(parent, count + j)]].columns.push_back(j);

  Cost forbidden;
  forbidden.v[0] = 1;
  std::vector<int> local(columnLine.size(), -1);
  for (const Component& part : parts) {
    for (std::size_t c = 0; c < part.columns.size(); ++c) local[part.columns[c]] = static_cast<int>(c);
    // Columns: the part's lines, then one "unindexed" column per peak.
    const int lineColumns = static_cast<int>(part.columns.size());
    const int columns = lineColumns + static_cast<int>(part.rows.size());
    std::vector<std::vector<Cost>> cost(part.rows.size(), std::vector<Cost>(columns, forbidden));
    for (std::size_t q = 0; q < part.rows.size(); ++q) {
      const std::size_t r = part.rows[q];
      for (int u = lineColumns; u < columns; ++u) cost[q][u] = Cost{};
      for (std::size_t i : near[r]) {
        Cost& x = cost[q][local[lineColumn[i]]];
        x.v[0] = -1;
        x.v[1] = lines[i].strength;
        x.v[2] = std::abs(peaks.twoTheta[r] - pos.calc[i]);
        x.v[3] = static_cast<double>(lines[i].first);
      }
    }
    const std::vector<int> column = hungarian(cost, columns, cancel);
    for (std::size_t q = 0; q < part.rows.size(); ++q) {
      const int j = column[q];
      if (j >= 0 && j < lineColumns && cost[q][j].v[0] < 0) result.chosen[part.rows[q]] = columnLine[part.columns[j]];
    }
  }
  return result;
}

struct Refinement {
  bool ok = false;
  std::string problem;
  Constants k;
  double suA = 0, suC = 0, suZero = 0;
};

// The Gauss-Newton step of the linearised problem J x = r and the inverse of
// J^T J, by a column-pivoted QR of J with its columns scaled to unit length
// (a, c and the zero differ in size by orders of magnitude); false when the
// columns are dependent.
bool solveScaled(const Eigen::MatrixXd& jacobian, const Eigen::VectorXd& residuals, Eigen::VectorXd& step,
                 Eigen::MatrixXd& inverseNormal) {
  const Eigen::Index p = jacobian.cols();
  Eigen::VectorXd scale(p);
  for (Eigen::Index j = 0; j < p; ++j) {
    const double norm = jacobian.col(j).norm();
    if (!(norm > 0) || !std::isfinite(norm)) return false;
    scale(j) = 1 / norm;
  }
  const Eigen::MatrixXd scaled = jacobian * scale.asDiagonal();
  Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(scaled);
  // Unit columns: a pivot below this (a normal-equation pivot below 1e-10)
  // means dependent parameters.
  qr.setThreshold(1e-5);
  if (qr.rank() < p) return false;
  step = scale.asDiagonal() * qr.solve(residuals);
  const Eigen::MatrixXd r = qr.matrixR().topLeftCorner(p, p).triangularView<Eigen::Upper>();
  const Eigen::MatrixXd rInverse = r.triangularView<Eigen::Upper>().solve(Eigen::MatrixXd::Identity(p, p));
  // (J^T J)^-1 = S P R^-1 R^-T P^T S for J S P = Q R.
  const Eigen::MatrixXd unpermuted =
      qr.colsPermutation() * (rInverse * rInverse.transpose()) * qr.colsPermutation().transpose();
  inverseNormal = scale.asDiagonal() * unpermuted * scale.asDiagonal();
  return true;
}

// Parameters in order: a, [c,] [zero].
Refinement refine(const std::vector<Line>& lines, const PeakList& peaks, const Assignment& assignment, Constants start,
                  double wavelength, bool axial, bool refineZero) {
  Refinement out;
  const int p = (axial ? 2 : 1) + (refineZero ? 1 : 0);
  std::vector<std::size_t> used;
  for (std::size_t i = 0; i < assignment.chosen.size(); ++i)
    if (assignment.chosen[i]) used.push_back(i);
  if (static_cast<int>(used.size()) <= p) {
    out.problem = std::to_string(used.size()) + " matched peaks are too few to refine " + std::to_string(p) +
                  (p == 1 ? " parameter" : " parameters");
    return out;
  }

  // Residuals and their derivatives at k; false when a peak has no Bragg angle there.
  const Eigen::Index rows = static_cast<Eigen::Index>(used.size());
  auto evaluate = [&](const Constants& k, Eigen::MatrixXd& jacobian, Eigen::VectorXd& residuals, double& squares) {
    jacobian.resize(rows, p);
    residuals.resize(rows);
    for (Eigen::Index row = 0; row < rows; ++row) {
      const std::size_t i = used[row];
      const TwoTheta t = twoTheta(lines[*assignment.chosen[i]].parts, k.a, k.c, wavelength);
      const double r = peaks.twoTheta[i] - (t.value + k.zero);
      if (!std::isfinite(r)) return false;
      Eigen::Index x = 0;
      jacobian(row, x++) = t.byA;
      if (axial) jacobian(row, x++) = t.byC;
      if (refineZero) jacobian(row, x++) = 1;
      residuals(row) = r;
    }
    squares = residuals.squaredNorm();
    return true;
  };

  Constants k = start;
  Eigen::MatrixXd jacobian, inverseNormal;
  Eigen::VectorXd residuals, step;
  double squares = 0;
  const std::string singular = "the refinement is singular: the matched peaks do not determine " +
                               std::string(axial ? (refineZero ? "a, c and the zero shift" : "a and c")
                                                 : (refineZero ? "a and the zero shift" : "a"));
  if (!evaluate(k, jacobian, residuals, squares)) {
    out.problem = "a matched peak has no Bragg angle at the starting constants";
    return out;
  }
  for (int iteration = 0; iteration < 100; ++iteration) {
    if (!solveScaled(jacobian, residuals, step, inverseNormal)) {
      out.problem = singular;
      return out;
    }
    // Halve a step that leaves the range of Bragg angles or makes the fit worse.
    Constants next;
    Eigen::MatrixXd nextJacobian;
    Eigen::VectorXd nextResiduals;
    double nextSquares = 0;
    double factor = 1;
    bool taken = false;
    for (int halving = 0; halving < 40 && !taken; ++halving, factor /= 2) {
      next = k;
      next.a += factor * step(0);
      if (axial) next.c += factor * step(1);
      if (refineZero) next.zero += factor * step(p - 1);
      taken = next.a > 0 && next.c > 0 && evaluate(next, nextJacobian, nextResiduals, nextSquares) &&
              nextSquares <= squares * (1 + 1e-12) + 1e-300;
    }
    if (!taken) break;
    const bool converged = std::abs(next.a - k.a) <= 1e-14 * k.a && std::abs(next.c - k.c) <= 1e-14 * k.c &&
                           std::abs(next.zero - k.zero) <= 1e-12;
    k = next;
    jacobian = nextJacobian;
    residuals = nextResiduals;
    squares = nextSquares;
    if (converged) break;
  }
  if (!solveScaled(jacobian, residuals, step, inverseNormal)) {
    out.problem = singular;
    return out;
  }
  // The variance of unit weight over the degrees of freedom.
  const double variance = squares / (static_cast<double>(used.size()) - p);
  out.ok = true;
  out.k = k;
  out.suA = std::sqrt(variance * inverseNormal(0, 0));
  if (axial) out.suC = std::sqrt(variance * inverseNormal(1, 1));
  if (refineZero) out.suZero = std::sqrt(variance * inverseNormal(p - 1, p - 1));
  return out;
}

// One locally refined solution.
struct Solution {
  bool ok = false;
  std::string problem;
  Refinement refined;
  Assignment used;     // the assignment the constants were refined from
  Assignment current;  // at the refined constants
  int rounds = 0;
  bool stable = false;
  int indexed = 0;
  double mN = 0;
  const std::vector<Line>* lines = nullptr;  // the lines the assignment indexes; null: the matched list's
};

// Whether two solutions give every peak the same line (by d and qi: the
// solutions at a x tau and a / tau index another list).
bool sameAssignment(const Solution& x, const Solution& y, const std::vector<Line>& matched) {
  const std::vector<Line>& xLines = x.lines ? *x.lines : matched;
  const std::vector<Line>& yLines = y.lines ? *y.lines : matched;
  if (x.used.chosen.size() != y.used.chosen.size()) return false;
  for (std::size_t i = 0; i < x.used.chosen.size(); ++i) {
    const auto& cx = x.used.chosen[i];
    const auto& cy = y.used.chosen[i];
    if (cx.has_value() != cy.has_value()) return false;
    if (!cx) continue;
    if (&xLines == &yLines) {
      if (*cx != *cy) return false;
      continue;
    }
    const ReflectionParts& px = xLines[*cx].parts;
    const ReflectionParts& py = yLines[*cy].parts;
    if (!nearlyEqual(px.plane, py.plane) || !nearlyEqual(px.axis, py.axis) || !nearlyEqual(px.qi, py.qi)) return false;
  }
  return true;
}

double qOf(const ReflectionParts& parts, double a, double c) {
  return (parts.plane == 0 ? 0 : parts.plane / (a * a)) + (parts.axis == 0 ? 0 : parts.axis / (c * c));
}

double qObserved(double twoThetaDegrees, double zero, double wavelength) {
  const double s = std::sin((twoThetaDegrees - zero) / 2 / kDegrees);
  return 4 * s * s / (wavelength * wavelength);
}

struct Figures {
  double qN = 0, epsilon = 0, mN = 0, fN = 0, meanAbs = 0;
  int nCalc = 0, indexed = 0;
};

Figures figuresOf(const std::vector<Line>& lines, const PeakList& peaks, const Assignment& used, const Constants& k,
                  double wavelength) {
  Figures f;
  double sumQ = 0, sumT = 0;
  for (std::size_t i = 0; i < used.chosen.size(); ++i) {
    if (!used.chosen[i]) continue;
    const ReflectionParts& parts = lines[*used.chosen[i]].parts;
    const double q = qObserved(peaks.twoTheta[i], k.zero, wavelength);
    f.qN = std::max(f.qN, q);
    sumQ += std::abs(q - qOf(parts, k.a, k.c));
    sumT += std::abs(peaks.twoTheta[i] - (twoTheta(parts, k.a, k.c, wavelength).value + k.zero));
    ++f.indexed;
  }
  if (f.indexed == 0) return f;
  f.epsilon = sumQ / f.indexed;
  f.meanAbs = sumT / f.indexed;
  // Distinct calculated Q up to Q_N, equal d once.
  std::vector<double> qs;
  for (const Line& l : lines) {
    const double q = qOf(l.parts, k.a, k.c);
    if (q > 0 && q <= f.qN * (1 + 1e-12)) qs.push_back(q);
  }
  std::sort(qs.begin(), qs.end());
  for (std::size_t i = 0; i < qs.size(); ++i)
    if (i == 0 || !nearlyEqual(qs[i - 1], qs[i])) ++f.nCalc;
  const double infinite = std::numeric_limits<double>::infinity();
  f.mN = f.epsilon > 0 && f.nCalc > 0 ? f.qN / (2 * f.epsilon * f.nCalc) : infinite;
  f.fN = f.meanAbs > 0 && f.nCalc > 0 ? f.indexed / (f.meanAbs * f.nCalc) : infinite;
  return f;
}

Solution localMatch(const std::vector<Line>& lines, const PeakList& peaks, Constants k, double wavelength,
                    const MatchOptions& options, bool axial) {
  Solution s;
  const bool refineZero = !options.fixedZero;
  Assignment current = assign(lines, peaks, k, wavelength, options.tolerance, options.stop);
  for (int round = 1; round <= kMaxRounds; ++round) {
    pollCancel(options.stop);
    Refinement refined = refine(lines, peaks, current, k, wavelength, axial, refineZero);
    if (!refined.ok) {
      s.problem = refined.problem;
      return s;
    }
    s.ok = true;
    s.refined = refined;
    s.rounds = round;
    s.used = current;
    k = refined.k;
    if (!axial) k.c = k.a;
    current = assign(lines, peaks, k, wavelength, options.tolerance, options.stop);
    if (current.chosen == s.used.chosen) {
      s.stable = true;
      break;
    }
  }
  s.current = current;
  s.refined.k = k;
  const Figures f = figuresOf(lines, peaks, s.used, k, wavelength);
  s.indexed = f.indexed;
  s.mN = f.mN;
  return s;
}

// Solutions compare by indexed count, then by M_N.
bool better(const Solution& x, const Solution& y) {
  if (x.ok != y.ok) return x.ok;
  if (x.indexed != y.indexed) return x.indexed > y.indexed;
  return x.mN > y.mN;
}

// Start values inside the search range: each pair (peak, line) fixes a for
// n = 6; two such pairs fix a and c for n = 5 (Q is linear in 1/a^2 and
// 1/c^2). Each start is scored by the peaks that find a line within a
// window; the best distinct starts are returned.
std::vector<Constants> searchStarts(const std::vector<Line>& lines, const PeakList& peaks, const Constants& k0,
                                    double wavelength, const MatchOptions& options, bool axial) {
  const double f = options.searchPercent / 100;
  const double aLow = k0.a * (1 - f), aHigh = k0.a * (1 + f);
  const double cLow = k0.c * (1 - f), cHigh = k0.c * (1 + f);
  const double zero = options.fixedZero.value_or(0);
  std::vector<double> q(peaks.twoTheta.size());
  for (std::size_t i = 0; i < q.size(); ++i) q[i] = qObserved(peaks.twoTheta[i], zero, wavelength);
  const double window = startWindow(options.tolerance);

  auto poll = [&] { pollCancel(options.stop); };
  std::vector<Constants> starts;
  // Lines that could lie at each peak somewhere in the range.
  auto inRange = [&](const Line& l, double qPeak) {
    const double qMin = qOf(l.parts, aHigh, cHigh), qMax = qOf(l.parts, aLow, cLow);
    return qMin > 0 && qPeak >= qMin * (1 - 1e-9) && qPeak <= qMax * (1 + 1e-9);
  };
  if (!axial) {
    for (std::size_t i = 0; i < q.size(); ++i) {
      poll();
      for (const Line& l : lines)
        if (inRange(l, q[i])) starts.push_back({std::sqrt(l.parts.plane / q[i]), 0, zero});
    }
  } else {
    // Pairs among the lowest peaks: they have the fewest candidate lines.
    std::vector<std::size_t> byAngle(q.size());
    for (std::size_t i = 0; i < q.size(); ++i) byAngle[i] = i;
    std::sort(byAngle.begin(), byAngle.end(), [&](std::size_t x, std::size_t y) { return q[x] < q[y]; });
    byAngle.resize(std::min<std::size_t>(byAngle.size(), 8));
    std::vector<std::vector<const Line*>> candidates(byAngle.size());
    for (std::size_t x = 0; x < byAngle.size(); ++x)
      for (const Line& l : lines)
        if (inRange(l, q[byAngle[x]])) candidates[x].push_back(&l);
    for (std::size_t x = 0; x < byAngle.size(); ++x) {
      for (std::size_t y = x + 1; y < byAngle.size(); ++y) {
        poll();
        const double q1 = q[byAngle[x]], q2 = q[byAngle[y]];
        for (const Line* l1 : candidates[x]) {
          poll();
          for (const Line* l2 : candidates[y]) {
            const double det = l1->parts.plane * l2->parts.axis - l1->parts.axis * l2->parts.plane;
            const double scale = std::max(l1->parts.plane, l1->parts.axis) * std::max(l2->parts.plane, l2->parts.axis);
            if (std::abs(det) <= 1e-9 * scale) continue;
            const double u = (q1 * l2->parts.axis - l1->parts.axis * q2) / det;    // 1/a^2
            const double w = (l1->parts.plane * q2 - q1 * l2->parts.plane) / det;  // 1/c^2
            if (!(u > 0 && w > 0)) continue;
            const double a = 1 / std::sqrt(u), c = 1 / std::sqrt(w);
            if (a >= aLow && a <= aHigh && c >= cLow && c <= cHigh) starts.push_back({a, c, zero});
          }
        }
      }
    }
  }
  if (!axial)
    for (Constants& s : starts) s.c = s.a;

  // Score: peaks with a line within the window, then the summed strength of
  // the nearest such lines (a stronger pattern wins).
  struct Scored {
    Constants k;
    int count = 0;
    double strength = 0;
  };
  std::vector<Scored> scored;
  scored.reserve(starts.size());
  for (std::size_t s = 0; s < starts.size(); ++s) {
    if (s % 16 == 0) poll();  // each start places and sorts every line
    const Positions pos = positionsOf(lines, starts[s], wavelength);
    Scored x{starts[s], 0, 0};
    for (double observed : peaks.twoTheta) {
      double best = std::numeric_limits<double>::infinity();
      linesNear(pos, observed, window, [&](std::size_t i) { best = std::min(best, lines[i].strength); });
      if (std::isfinite(best)) {
        ++x.count;
        x.strength += best;
      }
    }
    scored.push_back(x);
  }
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& x, const Scored& y) {
    return x.count != y.count ? x.count > y.count : x.strength < y.strength;
  });
  std::vector<Constants> chosen;
  for (const Scored& s : scored) {
    if (static_cast<int>(chosen.size()) >= kSearchStarts) break;
    bool distinct = true;
    for (const Constants& c : chosen)
      if (std::abs(c.a - s.k.a) <= 2e-4 * c.a && std::abs(c.c - s.k.c) <= 2e-4 * c.c) distinct = false;
    if (distinct) chosen.push_back(s.k);
  }
  return chosen;
}

}  // namespace

double startWindow(double tolerance) { return std::max(2 * tolerance, 0.3); }

MatchResult matchPeaks(const MergedList& merged, const PeakList& peaks, double a, double c, double wavelength,
                       const MatchOptions& options) {
  MatchResult result;
  result.axial = merged.n == 5;
  result.zeroFixed = options.fixedZero.has_value();
  result.qiMax = options.qiMax;
  const std::vector<Line> lines = linesOf(merged, options.intensity);
  const Constants k0{a, result.axial ? c : a, options.fixedZero.value_or(options.startZero)};

  std::vector<Line> tauLines;
  std::vector<Solution> solutions;
  try {
    solutions.push_back(localMatch(lines, peaks, k0, wavelength, options, result.axial));
    if (options.searchPercent > 0)
      for (const Constants& start : searchStarts(lines, peaks, k0, wavelength, options, result.axial))
        solutions.push_back(localMatch(lines, peaks, start, wavelength, options, result.axial));
    std::size_t bestIndex = 0;
    for (std::size_t i = 1; i < solutions.size(); ++i)
      if (better(solutions[i], solutions[bestIndex])) bestIndex = i;
    std::swap(solutions[0], solutions[bestIndex]);
    // Indexing of an axial pattern is unique only up to powers of tau in a:
    // those solutions take part as alternatives only, sought in a list whose
    // orders reach them.
    if (result.axial && solutions[0].ok) {
      const Constants found = solutions[0].refined.k;
      const std::vector<Line>* scaled = &lines;
      if (options.tauClasses) {
        tauLines = linesOf(*options.tauClasses, options.tauIntensity);
        scaled = &tauLines;
      }
      for (double factor : {kTau, 1 / kTau}) {
        solutions.push_back(
            localMatch(*scaled, peaks, {found.a * factor, found.c, found.zero}, wavelength, options, result.axial));
        solutions.back().lines = scaled;
      }
    }
  } catch (const Cancelled&) {
    result.cancelled = true;
    result.problem = "interrupted";
    return result;
  }
  const std::size_t bestIndex = 0;
  const Solution& best = solutions[bestIndex];

  result.peaks.resize(peaks.twoTheta.size());
  for (std::size_t i = 0; i < peaks.twoTheta.size(); ++i) result.peaks[i].observed = peaks.twoTheta[i];
  if (!best.ok) {
    result.problem = best.problem;
    return result;
  }

  const Constants k = best.refined.k;
  result.ok = true;
  result.a = k.a;
  result.c = k.c;
  result.zero = k.zero;
  result.suA = best.refined.suA;
  result.suC = best.refined.suC;
  result.suZero = best.refined.suZero;
  result.rounds = best.rounds;
  result.stable = best.stable;
  const Figures f = figuresOf(lines, peaks, best.used, k, wavelength);
  result.indexedCount = f.indexed;
  result.meanAbsResidual = f.meanAbs;
  result.qN = f.qN;
  result.epsilon = f.epsilon;
  result.nCalc = f.nCalc;
  result.mN = f.mN;
  result.fN = f.fN;
  for (std::size_t i = 0; i < peaks.twoTheta.size(); ++i) {
    PeakMatch& m = result.peaks[i];
    m.otherCandidates = std::max(0, best.current.candidates[i] - 1);
    if (!best.used.chosen[i]) continue;
    const Line& l = lines[*best.used.chosen[i]];
    m.indexed = true;
    m.classes = l.classes;
    m.classIndex = l.classes.front();
    for (std::size_t x : l.classes) m.multiplicity += merged.classes[x].multiplicity;
    m.calculated = twoTheta(l.parts, k.a, k.c, wavelength).value + k.zero;
  }

  // A structure model that makes a peak's line far weaker than the rest of
  // the pattern doubts the indexing: the peak is marked, and a weak peak
  // observed among the strong ones, or many weak peaks, make it doubtful.
  bool weakButStrong = false;
  if (!options.intensity.empty()) {
    double strongest = 0;
    for (const Line& l : lines) strongest = std::max(strongest, -l.strength);
    double highest = 0;
    for (double h : peaks.heights)
      if (std::isfinite(h)) highest = std::max(highest, h);
    for (std::size_t i = 0; i < result.peaks.size() && strongest > 0; ++i) {
      if (!best.used.chosen[i]) continue;
      const double share = -lines[*best.used.chosen[i]].strength / strongest;
      if (!(share < kWeakShare)) continue;
      result.peaks[i].weak = true;
      ++result.weakCount;
      const double height = i < peaks.heights.size() ? peaks.heights[i] : std::nan("");
      if (highest > 0 && std::isfinite(height) && height / highest > kStrongObserved * share) weakButStrong = true;
    }
  }

  // Other solutions: a different assignment, as many peaks, M_N at least 0.8
  // of the best. Each distinct assignment is named once.
  std::vector<const Solution*> named;
  for (std::size_t i = 0; i < solutions.size(); ++i) {
    const Solution& s = solutions[i];
    if (i == bestIndex || !s.ok || s.indexed != best.indexed || !(s.mN >= 0.8 * best.mN)) continue;
    if (sameAssignment(s, best, lines)) continue;
    bool seen = false;
    for (const Solution* x : named) seen = seen || sameAssignment(*x, s, lines);
    if (seen) continue;
    named.push_back(&s);
    result.alternatives.push_back({s.refined.k.a, s.refined.k.c, s.refined.k.zero, s.mN, s.indexed});
  }

  const int unindexed = static_cast<int>(peaks.twoTheta.size()) - result.indexedCount;
  if (unindexed > 0) result.reasons.push_back(std::to_string(unindexed) + " unindexed");
  // A zero the user fixed is no finding of the fit.
  if (!result.zeroFixed && std::abs(result.zero) > 0.1 && std::abs(result.zero) > 3 * result.suZero)
    result.reasons.push_back("zero " + formatFixed(result.zero, 0, 4));
  if (!result.alternatives.empty()) result.reasons.push_back("alternative");
  if (weakButStrong || 4 * result.weakCount > result.indexedCount) result.reasons.push_back("weak");
  return result;
}

MatchResult matchPeaks(const MergedList& merged, const PeakList& peaks, double a, double c, double wavelength,
                       double tolerance) {
  MatchOptions options;
  options.tolerance = tolerance;
  return matchPeaks(merged, peaks, a, c, wavelength, options);
}

std::string figureOfMerit(double value) { return std::isfinite(value) ? formatFixed(value, 0, 1) : std::string("inf"); }

std::string matchStatusLine(const MatchResult& r) {
  std::string out = "status ";
  if (!r.ok) return out + "failed: " + r.problem;
  if (r.reasons.empty()) return out + "ok";
  out += "doubtful: ";
  for (std::size_t i = 0; i < r.reasons.size(); ++i) out += (i > 0 ? "; " : "") + r.reasons[i];
  return out;
}

namespace {

// The per-peak table's columns and units, as a comment line.
std::string peakTableHeader(int n) {
  std::string out = "# observed";
  for (int k = 1; k <= n; ++k) out += " h" + std::to_string(k);
  return out + " multiplicity calculated residual qi other_candidates (2theta in degrees, qi in units of 1/a)\r\n";
}

}  // namespace

std::string matchReport(const MergedList& merged, const MatchResult& r) {
  std::string out = matchStatusLine(r) + "\r\n";
  if (r.ok) {
    out += "a " + formatFixed(r.a, 0, 5) + " " + formatFixed(r.suA, 0, 5) + "\r\n";
    if (r.axial) out += "c " + formatFixed(r.c, 0, 5) + " " + formatFixed(r.suC, 0, 5) + "\r\n";
    out += "zero " + formatFixed(r.zero, 0, 4) + " " + formatFixed(r.suZero, 0, 4) + "\r\n";
    out += "mean_abs_residual " + formatFixed(r.meanAbsResidual, 0, 4) + "\r\n";
    out += "M_N " + figureOfMerit(r.mN) + " N " + std::to_string(r.indexedCount) + " N_calc " +
           std::to_string(r.nCalc) + " qi_max " + formatFixed(r.qiMax, 0, 5) + "\r\n";
    out += "F_N " + figureOfMerit(r.fN) + "\r\n";
    out += "unindexed_count " + std::to_string(static_cast<int>(r.peaks.size()) - r.indexedCount) + "\r\n";
    for (const Alternative& x : r.alternatives)
      out += "alternative " + formatFixed(x.a, 0, 5) + " " + formatFixed(x.c, 0, 5) + " " + formatFixed(x.zero, 0, 4) +
             " " + figureOfMerit(x.mN) + " " + std::to_string(x.indexedCount) +
             (x.tauPower == 0 ? std::string()
                              : " " + std::to_string(x.tauPower) + " " + formatFixed(x.qiLow, 0, 5) + " " +
                                    formatFixed(x.qiHigh, 0, 5) + " " + std::to_string(x.largestIndex)) +
             "\r\n";
  }
  out += peakTableHeader(merged.n);
  for (const PeakMatch& m : r.peaks) {
    out += formatFixed(m.observed, 9, 4);
    if (!m.indexed) {
      out += "  unindexed\r\n";
      continue;
    }
    const PowderClass& pc = merged.classes[m.classIndex];
    for (int k = 0; k < merged.n; ++k) out += formatInt(pc.indices.h[k], 4);
    out += formatInt(m.multiplicity, 5) + formatFixed(m.calculated, 10, 4) +
           formatFixed(m.observed - m.calculated, 9, 4) + formatFixed(pc.parts.qi, 10, 5) +
           formatInt(m.otherCandidates, 4);
    if (m.weak) out += "  weak";
    // The other classes of the same d and qi, named after the columns.
    for (std::size_t x = 1; x < m.classes.size(); ++x) {
      out += "  also";
      for (int k = 0; k < merged.n; ++k) out += formatInt(merged.classes[m.classes[x]].indices.h[k], 4);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace korvale
