#include "generation/lattice_symmetry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace korvale {

namespace {

// Entries of the rows searched: -kReach..kReach. Enough for the shipped kinds
// of basis, whose point groups permute short star vectors.
constexpr int kReach = 2;
// Partial matrices the search may try. The shipped bases need a few thousand;
// a basis whose rows are nearly dependent can make the tolerance so wide that
// the pruning fails, and then the search gives up rather than run for hours.
constexpr long kSearchBudget = 2'000'000;
// A basis typed with fewer decimals is compared as if typed with this many:
// a wider tolerance would take near misses for symmetries.
constexpr int kFewestDecimals = 3;
// The relative error of a basis given exactly (symbols, whole numbers): the
// rounding of its evaluation and inversion.
constexpr double kExactRelativeError = 1e-12;
// How many times the typed precision's error a Gram entry may be off.
constexpr double kToleranceFactor = 10;

using Gram = std::array<std::array<double, 6>, 6>;
using Square = std::array<std::array<double, 6>, 6>;

bool isParallelColumn(int n, int column) {  // 1-based
  return n == 5 ? (column == 1 || column == 2 || column == 5) : column <= 3;
}

// Gp (parallel) or Gq (internal) of the rows of R.
Gram gramOf(const BasisMatrix& R, int n, bool parallel) {
  Gram g{};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double sum = 0;
      for (int c = 1; c <= n; ++c)
        if (isParallelColumn(n, c) == parallel) sum += R.e[i + 1][c] * R.e[j + 1][c];
      g[i][j] = sum;
    }
  return g;
}

// Gauss-Jordan with partial pivoting; false when m is singular.
bool invert(Square m, int n, Square& inverse) {
  inverse = Square{};
  for (int i = 0; i < n; ++i) inverse[i][i] = 1;
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r)
      if (std::abs(m[r][col]) > std::abs(m[pivot][col])) pivot = r;
    if (m[pivot][col] == 0) return false;
    std::swap(m[pivot], m[col]);
    std::swap(inverse[pivot], inverse[col]);
    const double scale = m[col][col];
    for (int k = 0; k < n; ++k) {
      m[col][k] /= scale;
      inverse[col][k] /= scale;
    }
    for (int r = 0; r < n; ++r) {
      if (r == col || m[r][col] == 0) continue;
      const double f = m[r][col];
      for (int k = 0; k < n; ++k) {
        m[r][k] -= f * m[col][k];
        inverse[r][k] -= f * inverse[col][k];
      }
    }
  }
  return true;
}

// The rows of R, 0-based.
Square rowsOf(const BasisMatrix& R, int n) {
  Square r{};
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) r[j][i] = R.e[j + 1][i + 1];
  return r;
}

// The condition of the direct basis D = R^-T with its rows scaled to unit
// length, ||D0||_F ||D0^-1||_F / n: 1 for orthogonal rows, large for nearly
// dependent ones, and the same however long each row is (a long periodic
// axis does not widen the in-plane comparisons). Empty for a singular R.
std::optional<double> conditionOf(const BasisMatrix& R, int n) {
  const Square r = rowsOf(R, n);
  Square rInverse;
  if (!invert(r, n, rInverse)) return std::nullopt;
  // Row i of D is column i of R^-1; D0^-1 = R^T S with S the lengths of D's
  // rows, so ||D0^-1||_F^2 = sum over i of |d_i|^2 |r_i|^2.
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    double d2 = 0, r2 = 0;
    for (int k = 0; k < n; ++k) {
      d2 += rInverse[k][i] * rInverse[k][i];
      r2 += r[i][k] * r[i][k];
    }
    sum += d2 * r2;
  }
  return std::sqrt(sum / n);
}

// Two Gram entries of rows i and j are taken as equal when they differ by at
// most tolerance[i][j]: the error that rounding the typed basis can cause,
// kToleranceFactor x 10^-p x cond(D0) x |r_i| |r_j| (p the decimals typed,
// |r_i| the whole length of row i of R). Scaled to the two rows compared, the
// test is as strict for short rows as for long ones.
Gram tolerancesOf(const BasisMatrix& R, int n, double condition) {
  const int decimals = std::max(R.typedDecimals, kFewestDecimals);
  const double typedError = std::max(std::pow(10.0, -decimals), kExactRelativeError);
  const double relative = kToleranceFactor * typedError * condition;
  Gram full{};
  for (int i = 0; i < n; ++i)
    for (int c = 1; c <= n; ++c) full[i][i] += R.e[i + 1][c] * R.e[i + 1][c];
  Gram tolerance{};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) tolerance[i][j] = relative * std::sqrt(full[i][i] * full[j][j]);
  return tolerance;
}

// One candidate row: an index vector with v Gp and v Gq kept for the pruning.
struct Candidate {
  std::array<int, 6> v{};
  std::array<double, 6> vGp{};
  std::array<double, 6> vGq{};
};

double dot(const std::array<double, 6>& a, const std::array<int, 6>& b, int n) {
  double sum = 0;
  for (int k = 0; k < n; ++k) sum += a[k] * b[k];
  return sum;
}

// v G for an index vector v.
std::array<double, 6> rowTimes(const std::array<int, 6>& v, const Gram& g, int n) {
  std::array<double, 6> out{};
  for (int col = 0; col < n; ++col) {
    double sum = 0;
    for (int k = 0; k < n; ++k) sum += v[k] * g[k][col];
    out[col] = sum;
  }
  return out;
}

// Integer determinant by fraction-free elimination (Bareiss).
long long determinant(const SymmetryOperation& op, int n) {
  long long a[6][6];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i][j] = op.w[i][j];
  long long sign = 1, previous = 1;
  for (int k = 0; k < n - 1; ++k) {
    if (a[k][k] == 0) {
      int swap = k + 1;
      while (swap < n && a[swap][k] == 0) ++swap;
      if (swap == n) return 0;
      for (int j = 0; j < n; ++j) std::swap(a[k][j], a[swap][j]);
      sign = -sign;
    }
    for (int i = k + 1; i < n; ++i)
      for (int j = k + 1; j < n; ++j) a[i][j] = (a[i][j] * a[k][k] - a[i][k] * a[k][j]) / previous;
    previous = a[k][k];
  }
  return sign * a[n - 1][n - 1];
}

SymmetryOperation scaledIdentity(int n, int s) {
  SymmetryOperation op;
  for (int i = 0; i < n; ++i) op.w[i][i] = s;
  return op;
}

struct Search {
  int n = 0;
  Gram gp{}, gq{};
  Gram tolerance{};
  std::vector<std::vector<const Candidate*>> rowCandidates;  // per row i
  std::vector<const Candidate*> chosen;
  std::vector<SymmetryOperation> found;
  long budget = kSearchBudget;

  void run(int i) {
    if (--budget < 0) return;
    if (i == n) {
      SymmetryOperation op;
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) op.w[r][c] = chosen[r]->v[c];
      const long long det = determinant(op, n);
      if (det == 1 || det == -1) found.push_back(op);
      return;
    }
    for (const Candidate* c : rowCandidates[i]) {
      bool fits = true;
      for (int j = 0; j < i && fits; ++j) {
        fits = std::abs(dot(c->vGp, chosen[j]->v, n) - gp[i][j]) <= tolerance[i][j] &&
               std::abs(dot(c->vGq, chosen[j]->v, n) - gq[i][j]) <= tolerance[i][j];
      }
      if (!fits) continue;
      chosen[i] = c;
      run(i + 1);
    }
  }
};

bool isIdentity(const SymmetryOperation& op, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (op.w[i][j] != (i == j ? 1 : 0)) return false;
  return true;
}

// Whether the operations are closed under products. Up to kFullClosureCheck
// operations every product is checked (the shipped groups have at most 120);
// a larger set, which only very degenerate bases give (the unit matrix gives
// 2304), is checked against a sample of right factors, enough to expose
// near misses that the tolerance let through.
constexpr std::size_t kFullClosureCheck = 256;
constexpr std::size_t kSampledFactors = 16;

using Matrix = std::array<std::array<int, 6>, 6>;

// A hash of the first two rows, which nearly tell the operations of a group
// apart; the full matrices are compared after it.
uint64_t hashOf(const Matrix& m) {
  uint64_t h = 0;
  uint64_t factor = 0x9E3779B97F4A7C15ull;
  for (int r = 0; r < 2; ++r)
    for (int x : m[r]) {
      h += static_cast<uint64_t>(static_cast<int64_t>(x) + 8) * factor;
      factor = factor * 0xD6E8FEB86659FD93ull + 1;
    }
  return h ^ (h >> 29);
}

Matrix productOf(const Matrix& a, const Matrix& b, int n) {
  Matrix p{};
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k)
      if (a[i][k] != 0)
        for (int j = 0; j < n; ++j) p[i][j] += a[i][k] * b[k][j];
  return p;
}

bool isClosed(const std::vector<SymmetryOperation>& ops, int n) {
  // The operations by the hash of their matrix: a product is looked up among
  // the few of its hash instead of compared along a tree.
  std::vector<std::pair<uint64_t, std::size_t>> byHash;
  byHash.reserve(ops.size());
  for (std::size_t i = 0; i < ops.size(); ++i) byHash.emplace_back(hashOf(ops[i].w), i);
  std::sort(byHash.begin(), byHash.end());
  constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
  auto find = [&](const Matrix& p) {
    const uint64_t h = hashOf(p);
    auto it = std::lower_bound(byHash.begin(), byHash.end(), std::make_pair(h, std::size_t{0}));
    for (; it != byHash.end() && it->first == h; ++it)
      if (ops[it->second].w == p) return it->second;
    return kAbsent;
  };
  if (ops.size() > kFullClosureCheck) {
    const std::size_t stride = ops.size() / kSampledFactors;
    for (const SymmetryOperation& a : ops)
      for (std::size_t f = 0; f < ops.size(); f += stride)
        if (find(productOf(a.w, ops[f].w, n)) == kAbsent) return false;
    return true;
  }
  // Every product, without forming each: a finite set of invertible matrices
  // closed under products is a group, so it holds the identity, and it is
  // the group generated by some of its elements. That group is built here
  // from the identity, each element not yet reached becoming a generator;
  // the set is closed exactly when no product of a reached element and a
  // generator leaves it (then every element is reached, and the reached set
  // is closed under products by its generators, hence under all products).
  const std::size_t identity = find(scaledIdentity(n, 1).w);
  if (identity == kAbsent) return false;
  std::vector<char> reached(ops.size(), 0);
  std::vector<std::size_t> group{identity};
  std::vector<std::size_t> generators;
  reached[identity] = 1;
  for (std::size_t s = 0; s < ops.size(); ++s) {
    if (reached[s]) continue;
    generators.push_back(s);
    for (std::size_t at = 0; at < group.size(); ++at)
      for (std::size_t g : generators) {
        const std::size_t p = find(productOf(ops[group[at]].w, ops[g].w, n));
        if (p == kAbsent) return false;
        if (!reached[p]) {
          reached[p] = 1;
          group.push_back(p);
        }
      }
  }
  return true;
}

}  // namespace

LatticePointGroup findLatticePointGroup(const BasisMatrix& R, int n) {
  LatticePointGroup group;
  if (n != 5 && n != 6) {
    const int size = std::clamp(n, 0, 6);
    group.n = size;
    group.operations = {scaledIdentity(size, 1), scaledIdentity(size, -1)};
    return group;
  }
  group.n = n;

  Search search;
  search.n = n;
  search.gp = gramOf(R, n, true);
  search.gq = gramOf(R, n, false);
  const std::optional<double> condition = conditionOf(R, n);
  if (!condition) {
    group.operations = {scaledIdentity(n, 1), scaledIdentity(n, -1)};
    return group;
  }
  search.tolerance = tolerancesOf(R, n, *condition);
  // Whether an index vector's two lengths match those of row i.
  auto matchesRow = [&search](double normP, double normQ, int i) {
    return std::abs(normP - search.gp[i][i]) <= search.tolerance[i][i] &&
           std::abs(normQ - search.gq[i][i]) <= search.tolerance[i][i];
  };

  // Every index vector of the box whose two lengths match some row's. The
  // walk keeps the parallel length of the entries chosen so far and adds one
  // entry at a time (the box has 15,625 vectors for n = 6); that running sum
  // only preselects, the lengths of the few that pass are formed in full.
  std::vector<Candidate> candidates;
  // The running sum's own rounding is far below this margin.
  double longest = 0;
  for (int i = 0; i < n; ++i) longest = std::max(longest, search.gp[i][i]);
  auto preselected = [&search, n, margin = 1e-9 * longest](double normP) {
    for (int i = 0; i < n; ++i)
      if (std::abs(normP - search.gp[i][i]) <= search.tolerance[i][i] * (1 + 1e-6) + margin) return true;
    return false;
  };
  std::array<int, 6> v{};
  // partial[k][j]: sum over the entries already chosen (indices k and above)
  // of v[m] * Gp[m][j], for the entries j below k still to choose.
  std::array<std::array<double, 6>, 7> partial{};
  auto keep = [&]() {
    Candidate c;
    c.v = v;
    c.vGp = rowTimes(v, search.gp, n);
    const double normP = dot(c.vGp, v, n);
    bool matchesSomeLength = false;
    for (int i = 0; i < n && !matchesSomeLength; ++i)
      matchesSomeLength = std::abs(normP - search.gp[i][i]) <= search.tolerance[i][i];
    if (!matchesSomeLength) return;
    c.vGq = rowTimes(v, search.gq, n);
    const double normQ = dot(c.vGq, v, n);
    bool matchesSomeRow = false;
    for (int i = 0; i < n && !matchesSomeRow; ++i) matchesSomeRow = matchesRow(normP, normQ, i);
    if (matchesSomeRow) candidates.push_back(c);
  };
  // Entries are chosen from the last to the first, each from -kReach up, so
  // the candidates come in the order of the first entry running fastest.
  auto walk = [&](auto& self, int k, double norm) -> void {
    if (k < 0) {
      bool zero = true;
      for (int m = 0; m < n; ++m) zero = zero && v[m] == 0;
      if (zero) return;
      if (preselected(norm)) keep();
      return;
    }
    const std::array<double, 6>& p = partial[k + 1];
    for (int x = -kReach; x <= kReach; ++x) {
      v[k] = x;
      for (int j = 0; j < k; ++j) partial[k][j] = p[j] + x * search.gp[k][j];
      self(self, k - 1, norm + x * (search.gp[k][k] * x + 2 * p[k]));
    }
  };
  walk(walk, n - 1, 0.0);

  search.rowCandidates.resize(n);
  for (int i = 0; i < n; ++i)
    for (const Candidate& c : candidates) {
      const double normP = dot(c.vGp, c.v, n), normQ = dot(c.vGq, c.v, n);
      if (matchesRow(normP, normQ, i)) search.rowCandidates[i].push_back(&c);
    }
  search.chosen.assign(n, nullptr);
  search.run(0);
  // A search cut short, or matrices that do not form a group (the tolerance
  // let near misses through), say nothing reliable: only +-identity is sure.
  if (search.budget < 0 || !isClosed(search.found, n)) {
    group.operations = {scaledIdentity(n, 1), scaledIdentity(n, -1)};
    return group;
  }

  // The identity is always among them (each row of R matches itself); it goes
  // first, the others keep the order of the search.
  auto identity = std::find_if(search.found.begin(), search.found.end(),
                               [n](const SymmetryOperation& op) { return isIdentity(op, n); });
  if (identity == search.found.end()) {
    // Only a basis whose Gram matrices defeat the tolerance can get here.
    group.operations = {scaledIdentity(n, 1), scaledIdentity(n, -1)};
    return group;
  }
  std::rotate(search.found.begin(), identity, identity + 1);
  group.operations = std::move(search.found);
  return group;
}

std::optional<ParallelAction> parallelAction(const SymmetryOperation& op, const BasisMatrix& R, int n) {
  if (n != 5 && n != 6) return std::nullopt;
  const Square r = rowsOf(R, n);  // row j: the reciprocal basis vector of index j + 1
  Square rInverse;
  if (!invert(r, n, rInverse)) return std::nullopt;
  int columns[3];  // 0-based
  for (int c = 1, k = 0; c <= n; ++c)
    if (isParallelColumn(n, c)) columns[k++] = c - 1;
  // W R, then the parallel block of R^-1 (W R).
  Square wr{};
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j) wr[i][k] += op.w[i][j] * r[j][k];
  ParallelAction action{};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int j = 0; j < n; ++j) action[a][b] += rInverse[columns[a]][j] * wr[j][columns[b]];
  return action;
}

namespace {

// The least k <= 60 for which k turns by the angle (radians) make whole
// turns, or 0. Lattice rotations have orders far below 60; the angle comes
// from an action exact to about 1e-10 (parallelAction).
int turnOrder(double angle) {
  const double turns = angle / (2 * std::numbers::pi);
  for (int k = 1; k <= 60; ++k)
    if (std::abs(k * turns - std::round(k * turns)) < 1e-6 * k) return k;
  return 0;
}

}  // namespace

std::vector<int> rotationOrders(const LatticePointGroup& group, const BasisMatrix& R, int n) {
  constexpr double kTolerance = 1e-6;
  std::vector<int> orders;
  for (const SymmetryOperation& op : group.operations) {
    const std::optional<ParallelAction> action = parallelAction(op, R, n);
    if (!action) return {};
    const ParallelAction& m = *action;
    double angle = 0;
    if (n == 5) {
      // About the periodic axis: g5 is kept, the plane turned (not mirrored).
      if (std::abs(m[0][2]) > kTolerance || std::abs(m[1][2]) > kTolerance || std::abs(m[2][0]) > kTolerance ||
          std::abs(m[2][1]) > kTolerance || std::abs(m[2][2] - 1) > kTolerance)
        continue;
      if (m[0][0] * m[1][1] - m[0][1] * m[1][0] < 0) continue;
      angle = std::atan2(m[0][1], m[0][0]);
    } else {
      const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
      if (det < 0) continue;  // its negative, also in the group, is the rotation
      const double cosine = (m[0][0] + m[1][1] + m[2][2] - 1) / 2;
      angle = std::acos(std::clamp(cosine, -1.0, 1.0));
    }
    const int order = turnOrder(angle);
    if (order > 0 && std::find(orders.begin(), orders.end(), order) == orders.end()) orders.push_back(order);
  }
  std::sort(orders.begin(), orders.end());
  return orders;
}

std::vector<IndexVector> orbitOf(const LatticePointGroup& group, const IndexVector& h) {
  std::vector<IndexVector> orbit;
  for (const SymmetryOperation& op : group.operations) {
    const IndexVector image = applyOperation(op, h, group.n);
    if (std::none_of(orbit.begin(), orbit.end(), [&](const IndexVector& o) { return o.h == image.h; }))
      orbit.push_back(image);
  }
  return orbit;
}

}  // namespace korvale
