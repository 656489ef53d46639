// Superspace groups built from generators, and the reflection conditions that
// follow from their operations. The shipped space group tables are checked
// against these conditions.
//
// An operation {W | t} maps direct coordinates x (in the direct basis) to
// W x + t and index vectors h to hW. The structure factor then satisfies
// F(h) = F(hW) exp(2 pi i h.t), so a reflection with hW = h is extinct when
// h.t is not an integer. Closing the generators modulo the lattice
// translations gives every operation of the group; a centred lattice adds its
// centring translations as operations {I | c}.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "generation/lattice_symmetry.h"
#include "generation/reflection.h"
#include "matrices/basis_matrix.h"

namespace korvale::testing {

// Translations are kept as numerators over kDenominator, a multiple of every
// denominator a screw or glide needs (2, 3, 4, 5, 8, 10, 12).
inline constexpr int kDenominator = 120;
using Translation = std::array<int, 6>;
using IntMatrix = std::array<std::array<int, 6>, 6>;
using Matrix3 = std::array<std::array<double, 3>, 3>;

// (numerators[k] / denominator), k = 1..n, in units of 1/kDenominator.
inline Translation fraction(std::array<int, 6> numerators, int denominator) {
  Translation t{};
  for (int k = 0; k < 6; ++k) t[k] = numerators[k] * (kDenominator / denominator);
  return t;
}

struct SpaceOperation {
  IntMatrix w{};
  Translation t{};
};

// --- The parallel action of a lattice operation ------------------------------

// Parallel components of a reciprocal vector: (g1, g2, g5) for n = 5 (the
// periodic axis last), (g1, g2, g3) for n = 6.
inline std::array<double, 3> parallelPart(const BasisMatrix& R, int n, const std::array<int, 6>& h) {
  const int cols5[3] = {1, 2, 5}, cols6[3] = {1, 2, 3};
  std::array<double, 3> g{};
  for (int c = 0; c < 3; ++c) {
    const int col = n == 5 ? cols5[c] : cols6[c];
    for (int j = 1; j <= n; ++j) g[c] += h[j - 1] * R.at(j, col);
  }
  return g;
}

// The 3 x 3 matrix A with g(hW) = g(h) A for every h (least squares over the
// basis vectors; exact for an operation of the lattice).
inline Matrix3 parallelAction(const BasisMatrix& R, int n, const IntMatrix& w) {
  std::vector<std::array<double, 3>> p(n), pw(n);
  for (int j = 0; j < n; ++j) {
    std::array<int, 6> e{}, image{};
    e[j] = 1;
    for (int c = 0; c < n; ++c) image[c] = w[j][c];
    p[j] = parallelPart(R, n, e);
    pw[j] = parallelPart(R, n, image);
  }
  // Normal equations: (P^T P) A = P^T (W P).
  Matrix3 m{}, b{};
  for (int j = 0; j < n; ++j)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        m[r][c] += p[j][r] * p[j][c];
        b[r][c] += p[j][r] * pw[j][c];
      }
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix3 inv{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  Matrix3 a{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) a[r][c] += inv[r][k] * b[k][c];
  return a;
}

// Actions on parallel space, written as the matrix A of g -> gA.

// Rotation by angleDeg about the unit axis u (right-handed).
inline Matrix3 rotationAction(std::array<double, 3> u, double angleDeg) {
  const double norm = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (double& x : u) x /= norm;
  const double rad = angleDeg * std::numbers::pi / 180, c = std::cos(rad), s = std::sin(rad);
  Matrix3 m{};  // column form M, x -> M x
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) m[r][k] = (r == k ? c : 0) + (1 - c) * u[r] * u[k];
  m[0][1] -= s * u[2], m[0][2] += s * u[1], m[1][0] += s * u[2];
  m[1][2] -= s * u[0], m[2][0] -= s * u[1], m[2][1] += s * u[0];
  Matrix3 a{};  // row form A = M^T
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) a[r][k] = m[k][r];
  return a;
}

inline Matrix3 scaled(Matrix3 a, double f) {
  for (auto& row : a)
    for (double& x : row) x *= f;
  return a;
}

inline Matrix3 identityAction() { return rotationAction({0, 0, 1}, 0); }

// Five dimensions, axis along g5: a line in the plane at lineDeg from the
// x axis. Mirror through the vertical plane of that line, 2-fold rotation
// about the line, horizontal mirror.
inline Matrix3 verticalMirrorAction(double lineDeg) {
  return scaled(rotationAction({std::cos(lineDeg * std::numbers::pi / 180 + std::numbers::pi / 2),
                                std::sin(lineDeg * std::numbers::pi / 180 + std::numbers::pi / 2), 0},
                               180),
                -1);
}
inline Matrix3 twofoldAboutLineAction(double lineDeg) {
  return rotationAction({std::cos(lineDeg * std::numbers::pi / 180), std::sin(lineDeg * std::numbers::pi / 180), 0},
                        180);
}
inline Matrix3 horizontalMirrorAction() { return scaled(rotationAction({0, 0, 1}, 180), -1); }

// The lattice operation with the given parallel action, if the lattice has one.
inline std::optional<IntMatrix> operationWithAction(const LatticePointGroup& group, const BasisMatrix& R,
                                                    const Matrix3& action) {
  for (const SymmetryOperation& op : group.operations) {
    IntMatrix w{};
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 6; ++c) w[r][c] = op.w[r][c];
    const Matrix3 a = parallelAction(R, group.n, w);
    double diff = 0;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) diff = std::max(diff, std::abs(a[r][c] - action[r][c]));
    if (diff < 1e-6) return w;
  }
  return std::nullopt;
}

// --- Closing a group ----------------------------------------------------------

inline int modD(long v) {
  const long r = v % kDenominator;
  return static_cast<int>(r < 0 ? r + kDenominator : r);
}

inline Translation reduced(Translation t, int n) {
  for (int k = 0; k < 6; ++k) t[k] = k < n ? modD(t[k]) : 0;
  return t;
}

// {A | a}{B | b} = {AB | A b + a}
inline SpaceOperation compose(const SpaceOperation& a, const SpaceOperation& b, int n) {
  SpaceOperation r;
  for (int i = 0; i < n; ++i) {
    long ti = a.t[i];
    for (int k = 0; k < n; ++k) {
      ti += static_cast<long>(a.w[i][k]) * b.t[k];
      int wik = 0;
      for (int j = 0; j < n; ++j) wik += a.w[i][j] * b.w[j][k];
      r.w[i][k] = wik;
    }
    r.t[i] = static_cast<int>(ti);
  }
  r.t = reduced(r.t, n);
  return r;
}

inline IntMatrix identityMatrix(int n) {
  IntMatrix w{};
  for (int k = 0; k < n; ++k) w[k][k] = 1;
  return w;
}

struct SuperspaceGroup {
  int n = 0;
  // One operation per point-group element (translations modulo the centred
  // lattice), the identity first.
  std::vector<SpaceOperation> operations;
  // The centring translations modulo the primitive lattice, 0 included.
  std::vector<Translation> centring;
  // Empty when the generators close to a space group; otherwise what went wrong.
  std::string problem;
};

// Closes generators and centring translations modulo Z^n. The generators
// are consistent when the pure translations that the closure produces are the
// centring translations and nothing more.
inline SuperspaceGroup closeGroup(int n, const std::vector<SpaceOperation>& generators,
                                  const std::vector<Translation>& centringGenerators) {
  SuperspaceGroup g;
  g.n = n;
  std::vector<SpaceOperation> gens = generators;
  for (auto& s : gens) s.t = reduced(s.t, n);
  for (const Translation& c : centringGenerators) gens.push_back({identityMatrix(n), reduced(c, n)});

  std::set<std::pair<IntMatrix, Translation>> seen;
  std::vector<SpaceOperation> all{{identityMatrix(n), Translation{}}};
  seen.insert({all[0].w, all[0].t});
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (const SpaceOperation& s : gens) {
      SpaceOperation p = compose(all[i], s, n);
      if (seen.insert({p.w, p.t}).second) all.push_back(p);
      if (all.size() > 50000) {
        g.problem = "the closure does not end";
        return g;
      }
    }
  }

  // The centring alone, closed.
  std::set<Translation> centring{Translation{}};
  for (bool grew = true; grew;) {
    grew = false;
    for (const Translation& a : std::set<Translation>(centring))
      for (const Translation& c : centringGenerators) {
        Translation s{};
        for (int k = 0; k < n; ++k) s[k] = a[k] + c[k];
        grew |= centring.insert(reduced(s, n)).second;
      }
  }
  g.centring.assign(centring.begin(), centring.end());

  std::map<IntMatrix, std::vector<Translation>> byMatrix;
  for (const SpaceOperation& s : all) byMatrix[s.w].push_back(s.t);
  const std::vector<Translation>& pure = byMatrix[identityMatrix(n)];
  if (pure.size() != centring.size()) {
    g.problem = "the generators imply " + std::to_string(pure.size()) + " translations modulo the lattice, the centring " +
                std::to_string(centring.size());
    return g;
  }
  g.operations.push_back({identityMatrix(n), Translation{}});
  for (const auto& [w, ts] : byMatrix) {
    if (w != identityMatrix(n)) g.operations.push_back({w, ts.front()});
  }
  return g;
}

// hW = h
inline bool fixes(const IntMatrix& w, const std::array<int, 6>& h, int n) {
  for (int c = 0; c < n; ++c) {
    int v = 0;
    for (int r = 0; r < n; ++r) v += h[r] * w[r][c];
    if (v != h[c]) return false;
  }
  return true;
}

inline long phase(const std::array<int, 6>& h, const Translation& t, int n) {
  long p = 0;
  for (int k = 0; k < n; ++k) p += static_cast<long>(h[k]) * t[k];
  return p;
}

// The reflection condition of the group: h is extinct when a centring
// translation or an operation that fixes h gives it a phase that is not an
// integer.
inline bool derivedExtinct(const SuperspaceGroup& g, const std::array<int, 6>& h) {
  for (const Translation& c : g.centring)
    if (phase(h, c, g.n) % kDenominator != 0) return true;
  for (const SpaceOperation& s : g.operations)
    if (fixes(s.w, h, g.n) && phase(h, s.t, g.n) % kDenominator != 0) return true;
  return false;
}

}  // namespace korvale::testing
