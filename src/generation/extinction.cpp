#include "generation/extinction.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "matrices/numeric.h"
#include "text/format.h"

namespace korvale {

namespace {

// Radians per degree to ten significant digits; the mirror angles are
// defined with this value.
constexpr double kRadiansPerDegree = 0.01745329252;
// Half width of a mirror line in the angle test, degrees.
constexpr double kMirrorTolerance = 0.8;
// The full icosahedral point group, inversion included.
constexpr std::size_t kIcosahedralOrder = 120;

bool contains(std::string_view text, std::string_view name) {
  return text.find(name) != std::string_view::npos;
}

bool isOdd(int value) { return (value & 1) != 0; }

// frac(phi / step) * step in single precision; phi's distance past the last
// line of that class.
float remainderPast(float phi, float step) {
  const double q = static_cast<double>(phi) / step;
  return static_cast<float>((q - std::trunc(q)) * step);
}

bool nearLine(float phi, float step) {
  if (!(step > 0)) return false;
  const float m = remainderPast(phi, step);
  return m < kMirrorTolerance || m > step - kMirrorTolerance;
}

}  // namespace

RunRefusal checkRunCombination(int n, const RunPlan& values, const BasisMatrix& R) {
  if (n != 5 && n != 6) return RunRefusal::unsupportedDimension;
  if (n == 5) {
    if (values.axialOrder == 1) return RunRefusal::fiveDimensionalWithoutAxis;
    if (R.e[1][1] == 0 && R.e[1][2] == 0) return RunRefusal::noReferenceDirection;
    return RunRefusal::none;
  }
  if (values.axialOrder != 1) return RunRefusal::sixDimensionalWithAxis;
  return RunRefusal::none;
}

int foreignRotationOrder(const std::vector<int>& latticeOrders, int n, int axialOrder) {
  int foreign = 0;
  for (int order : latticeOrders) {
    bool held = false;
    if (n == 5 && axialOrder > 1)
      held = order <= 2 || axialOrder % order == 0;
    else if (n == 6 && axialOrder == 1)
      held = order == 1 || order == 2 || order == 3 || order == 5;
    else
      held = true;
    if (!held) foreign = std::max(foreign, order);
  }
  return foreign;
}

MirrorClass classifyMirror(double w1, double w2, const ReferenceDirection& reference, float mirrorStepA,
                           float mirrorStepB) {
  MirrorClass result;
  const float r = static_cast<float>(std::sqrt(w1 * w1 + w2 * w2));
  // On the periodic axis every mirror contains the reflection.
  if (r == 0) {
    result.onMirrorA = true;
    result.onMirrorB = true;
    return result;
  }
  const double u = w1 / r;
  const double t = w2 / r;
  double k = u * reference.cos + t * reference.sin;
  // Rounding can carry a (nearly) parallel direction just past +-1.
  if (k > 1) k = 1;
  if (k < -1) k = -1;
  const float phi = static_cast<float>(arcCos(k) / kRadiansPerDegree);
  // Class B lines lie halfway between class A lines; only tested off class A.
  if (nearLine(phi, mirrorStepA))
    result.onMirrorA = true;
  else if (nearLine(phi, mirrorStepB))
    result.onMirrorB = true;
  return result;
}

namespace {

// A line is one of the N lines when it lies this close to a multiple of
// mirrorStepB, degrees.
constexpr double kLineAngleTolerance = 0.01;
// Entries of the in-plane action that must be 0 or +-1 for a mirror.
constexpr double kActionTolerance = 1e-3;

bool isInvolution(const SymmetryOperation& op, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      int sum = 0;
      for (int k = 0; k < n; ++k) sum += op.w[i][k] * op.w[k][j];
      if (sum != (i == j ? 1 : 0)) return false;
    }
  return true;
}

// Row 5 and column 5 are those of the identity: h5 is neither changed nor
// mixed into the other indices.
bool keepsAxialIndex(const SymmetryOperation& op) {
  for (int k = 0; k < 5; ++k) {
    const int unit = k == 4 ? 1 : 0;
    if (op.w[4][k] != unit || op.w[k][4] != unit) return false;
  }
  return true;
}

int lineCount(float mirrorStepB) { return static_cast<int>(std::lround(180.0 / mirrorStepB)); }

}  // namespace

std::vector<MirrorLine> axialMirrorLines(const LatticePointGroup& group, const BasisMatrix& R,
                                         const ReferenceDirection& reference, float mirrorStepB) {
  std::vector<MirrorLine> lines;
  if (group.n != 5 || !(mirrorStepB > 0)) return lines;
  const double step = mirrorStepB;
  const double referenceDeg = std::atan2(reference.sin, reference.cos) * 180 / std::numbers::pi;
  for (const SymmetryOperation& op : group.operations) {
    if (!keepsAxialIndex(op) || !isInvolution(op, 5)) continue;
    const std::optional<ParallelAction> action = parallelAction(op, R, 5);
    if (!action) continue;
    const ParallelAction& o = *action;
    // The axis is kept and not mixed with the plane; the plane is reflected.
    if (std::abs(o[0][2]) > kActionTolerance || std::abs(o[1][2]) > kActionTolerance ||
        std::abs(o[2][0]) > kActionTolerance || std::abs(o[2][1]) > kActionTolerance ||
        std::abs(o[2][2] - 1) > kActionTolerance)
      continue;
    const double det = o[0][0] * o[1][1] - o[0][1] * o[1][0];
    if (std::abs(det + 1) > kActionTolerance) continue;
    // A reflection in the line at angle beta is [[cos 2b, sin 2b], [sin 2b, -cos 2b]].
    const double twoBeta = std::atan2((o[0][1] + o[1][0]) / 2, (o[0][0] - o[1][1]) / 2);
    double phi = std::fmod(twoBeta / 2 * 180 / std::numbers::pi - referenceDeg, 180.0);
    if (phi < 0) phi += 180;
    const double multiple = std::round(phi / step);
    if (std::abs(phi - multiple * step) > kLineAngleTolerance) continue;
    MirrorLine line;
    line.op = op;
    line.classA = static_cast<long>(multiple) % 2 == 0;
    line.angleDeg = phi;
    for (int c = 0; c < 5; ++c) {
      std::array<int, 6> column{};
      bool zero = true;
      for (int r = 0; r < 5; ++r) {
        column[r] = op.w[r][c] - (r == c ? 1 : 0);
        zero = zero && column[r] == 0;
      }
      if (!zero) line.fixEquations[static_cast<std::size_t>(line.fixCount++)] = column;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

bool coversEveryLine(const std::vector<MirrorLine>& mirrors, float mirrorStepB) {
  if (!(mirrorStepB > 0)) return false;
  const int count = lineCount(mirrorStepB);
  std::vector<bool> covered(count, false);
  for (const MirrorLine& m : mirrors) {
    const long multiple = std::lround(m.angleDeg / mirrorStepB);
    covered[static_cast<std::size_t>(((multiple % count) + count) % count)] = true;
  }
  return std::all_of(covered.begin(), covered.end(), [](bool c) { return c; });
}

namespace {

using Row = std::array<int, 6>;

Row widened(const IndexVector& h) {
  Row x{};
  for (int k = 0; k < 6; ++k) x[k] = h.h[k];
  return x;
}

int dot(const Row& e, const Row& x) {
  return e[0] * x[0] + e[1] * x[1] + e[2] * x[2] + e[3] * x[3] + e[4] * x[4] + e[5] * x[5];
}

template <std::size_t N>
bool satisfiesAll(const std::array<Row, N>& equations, int count, const Row& x) {
  for (int i = 0; i < count; ++i)
    if (dot(equations[static_cast<std::size_t>(i)], x) != 0) return false;
  return true;
}

}  // namespace

MirrorClass classifyByMirrors(const std::vector<MirrorLine>& mirrors, const IndexVector& h) {
  MirrorClass result;
  const Row x = widened(h);
  std::size_t fixing = 0;
  for (const MirrorLine& m : mirrors) {
    if (!satisfiesAll(m.fixEquations, m.fixCount, x)) continue;
    ++fixing;
    if (m.classA)
      result.onMirrorA = true;
    else
      result.onMirrorB = true;
  }
  if (fixing == mirrors.size()) result.onMirrorA = result.onMirrorB = true;
  return result;
}

namespace {

// The rules' index patterns as equations on x = hW, and their values.
const std::vector<Row> kAxisPattern = {{0, 1, -1, 0, 0, 0}, {0, 0, 1, -1, 0, 0}, {0, 0, 0, 1, -1, 0},
                                       {0, 0, 0, 0, 1, -1}};             // h2 = h3 = h4 = h5 = h6
const std::vector<Row> kPlanePattern = {{1, 0, 1, 0, 0, 0}, {0, 1, 0, 1, 0, 0}};  // h3 = -h1, h4 = -h2
constexpr Row kValueH1 = {1, 0, 0, 0, 0, 0};
constexpr Row kValueH1Plus5H2 = {1, 5, 0, 0, 0, 0};
constexpr Row kValueH5MinusH6 = {0, 0, 0, 0, 1, -1};

// e.(hW) = (W e).h.
Row pullBack(const SymmetryOperation& op, const Row& e) {
  Row out{};
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) out[r] += op.w[r][c] * e[c];
  return out;
}

// A canonical form of one image's test: the reduced row echelon form of its
// equations and the value reduced modulo them, up to sign (every rule's test
// is unchanged by h -> -h). Entries are small rationals; rounding them to
// 1e-6 keeps the forms of equal tests equal.
std::vector<long long> canonicalTest(const RuleImage& image) {
  std::vector<std::array<double, 6>> m;
  for (int i = 0; i < image.equationCount; ++i) {
    const Row& e = image.equations[static_cast<std::size_t>(i)];
    m.push_back({double(e[0]), double(e[1]), double(e[2]), double(e[3]), double(e[4]), double(e[5])});
  }
  std::array<double, 6> value{};
  for (int k = 0; k < 6; ++k) value[k] = image.value[k];
  std::size_t rank = 0;
  for (int col = 0; col < 6 && rank < m.size(); ++col) {
    std::size_t pivot = rank;
    for (std::size_t r = rank + 1; r < m.size(); ++r)
      if (std::abs(m[r][col]) > std::abs(m[pivot][col])) pivot = r;
    if (std::abs(m[pivot][col]) < 1e-9) continue;
    std::swap(m[pivot], m[rank]);
    const double p = m[rank][col];
    for (double& x : m[rank]) x /= p;
    for (std::size_t r = 0; r < m.size(); ++r) {
      if (r == rank) continue;
      const double f = m[r][col];
      for (int k = 0; k < 6; ++k) m[r][k] -= f * m[rank][k];
    }
    const double f = value[col];
    for (int k = 0; k < 6; ++k) value[k] -= f * m[rank][k];
    ++rank;
  }
  double sign = 1;
  for (double x : value)
    if (std::abs(x) > 1e-9) {
      sign = x < 0 ? -1 : 1;
      break;
    }
  std::vector<long long> key;
  for (std::size_t r = 0; r < rank; ++r)
    for (double x : m[r]) key.push_back(std::llround(x * 1e6));
  for (double x : value) key.push_back(std::llround(sign * x * 1e6));
  return key;
}

}  // namespace

std::vector<RuleImage> ruleImages(const LatticePointGroup& group, bool allImages, const std::vector<Row>& pattern,
                                  const Row& value) {
  if (pattern.size() > RuleImage{}.equations.size())
    throw std::invalid_argument("ruleImages: more than 5 equations in a pattern");
  std::vector<RuleImage> images;
  std::vector<std::vector<long long>> keys;
  const std::size_t count = allImages ? group.operations.size() : 1;
  for (std::size_t i = 0; i < count; ++i) {
    RuleImage image;
    for (const Row& e : pattern)
      image.equations[static_cast<std::size_t>(image.equationCount++)] =
          allImages ? pullBack(group.operations[i], e) : e;
    image.value = allImages ? pullBack(group.operations[i], value) : value;
    std::vector<long long> key = canonicalTest(image);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    images.push_back(std::move(image));
  }
  return images;
}

bool failsOnSomeImage(const std::vector<RuleImage>& images, const IndexVector& h, int modulus) {
  const Row x = widened(h);
  for (const RuleImage& image : images)
    if (satisfiesAll(image.equations, image.equationCount, x) && dot(image.value, x) % modulus != 0) return true;
  return false;
}

ExtinctionContext makeExtinctionContext(int n, const SpaceGroupEntry& group, const BasisMatrix& R,
                                        const RunPlan& values, const LatticePointGroup& pointGroup) {
  ExtinctionContext ctx;
  ctx.n = n;
  ctx.symbol = group.symbol;
  ctx.ruleText = group.ruleText;
  ctx.R = R;
  ctx.referenceDirection = values.referenceDirection;
  ctx.mirrorStepA = values.mirrorStepA;
  ctx.mirrorStepB = values.mirrorStepB;

  ctx.bodyCentred = contains(ctx.symbol, "I");
  ctx.faceCentred = contains(ctx.symbol, "F");
  // "-" alone marks a group without rules; names such as "Pn-3-5" do not.
  ctx.noRuleMark = trimBlanks(ctx.ruleText) == "-";

  const std::string_view rules = ctx.ruleText;
  ctx.ruleAoa = contains(rules, rule::Aoa);
  ctx.ruleOa = contains(rules, rule::Oa);
  ctx.ruleOb = contains(rules, rule::Ob);
  ctx.ruleOea = contains(rules, rule::Oea);
  ctx.ruleOab = contains(rules, rule::Oab);
  ctx.ruleEoa = contains(rules, rule::Eoa);
  ctx.ruleZo = contains(rules, rule::Zo);
  ctx.ruleZoa = contains(rules, rule::Zoa);
  for (std::size_t k = 0; k < rule::screwNames.size(); ++k) {
    if (contains(rules, rule::screwNames[k])) ctx.screwDivisors.push_back(rule::screwDivisors[k]);
  }

  ctx.ruleP235 = contains(rules, rule::P235);
  ctx.ruleI235 = contains(rules, rule::I235);
  ctx.ruleF235 = contains(rules, rule::F235);
  ctx.rulePn35 = contains(rules, rule::Pn35);
  ctx.ruleFn35 = contains(rules, rule::Fn35);

  ctx.pointGroup = pointGroup;
  if (n == 5) {
    ctx.mirrors = axialMirrorLines(ctx.pointGroup, R, ctx.referenceDirection, ctx.mirrorStepB);
    ctx.exactMirrors = coversEveryLine(ctx.mirrors, ctx.mirrorStepB);
  } else if (n == 6) {
    // The lattice's group is the space group's point group, possibly times
    // {1, -1}, and every rule is unchanged by h -> -h.
    ctx.orbitRules = ctx.pointGroup.operations.size() == kIcosahedralOrder;
    ctx.axisImagesP = ruleImages(ctx.pointGroup, ctx.orbitRules, kAxisPattern, kValueH1);
    ctx.axisImagesIF = ruleImages(ctx.pointGroup, ctx.orbitRules, kAxisPattern, kValueH1Plus5H2);
    ctx.planeImages = ruleImages(ctx.pointGroup, ctx.orbitRules, kPlanePattern, kValueH5MinusH6);
  }
  return ctx;
}

namespace {

// The in-plane part of the reciprocal vector is zero: exactly, when every
// mirror of the lattice leaves the indices unchanged; for a basis without the
// mirrors, when the in-plane length rounds to 0 in single precision.
bool onPeriodicAxis(const ExtinctionContext& ctx, const IndexVector& h) {
  if (ctx.exactMirrors) {
    const MirrorClass m = classifyByMirrors(ctx.mirrors, h);
    return m.onMirrorA && m.onMirrorB;
  }
  const auto g = reciprocalVector(ctx.R, 5, h);
  return static_cast<float>(std::sqrt(g[0] * g[0] + g[1] * g[1])) == 0;
}

// Five-dimensional rules: each applicable rule overwrites the decision, so the
// last applicable one in this order decides (it may also lift an extinction).
bool applyAxialRules(const ExtinctionContext& ctx, const IndexVector& h, bool extinct) {
  if (!(ctx.ruleAoa || ctx.ruleOa || ctx.ruleOb || ctx.ruleOea || ctx.ruleOab || ctx.ruleEoa ||
        ctx.ruleZo || ctx.ruleZoa))
    return extinct;
  MirrorClass mirror;
  if (ctx.exactMirrors) {
    mirror = classifyByMirrors(ctx.mirrors, h);
  } else {
    const auto g = reciprocalVector(ctx.R, 5, h);
    mirror = classifyMirror(g[0], g[1], ctx.referenceDirection, ctx.mirrorStepA, ctx.mirrorStepB);
  }
  const bool onA = mirror.onMirrorA;
  const bool onB = mirror.onMirrorB;
  const int h5 = h.h[4];
  const bool sumOdd = isOdd(h.h[0] + h.h[1] + h.h[2] + h.h[3] + h.h[4]);
  const bool h5Odd = isOdd(h5);

  if (ctx.ruleAoa && onA) extinct = sumOdd;
  if (ctx.ruleOa && onA) extinct = h5Odd;
  if (ctx.ruleOb && onB) extinct = h5Odd;
  if (ctx.ruleOea && onA && !sumOdd) extinct = h5Odd;
  if (ctx.ruleOab && (onA || onB)) extinct = h5Odd;
  if (ctx.ruleEoa && onA && !h5Odd) extinct = sumOdd;
  if (ctx.ruleZo && h5 == 0) extinct = sumOdd;
  if (ctx.ruleZoa && h5 == 0 && onA) extinct = sumOdd;
  return extinct;
}

// A screw N_j along the periodic axis: a reflection on the axis has the phase
// exp(2 pi i j h5 / N), so it survives only when h5 is divisible by
// N / gcd(N, j). Only ever makes a reflection extinct.
bool applyScrewRules(const ExtinctionContext& ctx, const IndexVector& h, bool extinct) {
  if (ctx.screwDivisors.empty() || extinct || !onPeriodicAxis(ctx, h)) return extinct;
  for (int k : ctx.screwDivisors) {
    if (h.h[4] % k != 0) return true;
  }
  return extinct;
}

// Six-dimensional rules: the screw axes and glide planes of the icosahedral
// groups. A reflection on the invariant line or plane survives only when its
// phase exp(2 pi i h.t) is 1, e.g. the 5-fold screw of P2_135 (translation
// e1/5) keeps (h1, h, h, h, h, h) only for h1 divisible by 5. A screw or glide
// conjugated by a point-group operation W acts on the image axis or plane
// with the same phase, so h is tested wherever hW lies on the representative.
// These rules never lift an extinction.
bool applyIcosahedralRules(const ExtinctionContext& ctx, const IndexVector& h, bool extinct) {
  if (ctx.ruleP235 && failsOnSomeImage(ctx.axisImagesP, h, 5)) extinct = true;
  if ((ctx.ruleI235 || ctx.ruleF235) && failsOnSomeImage(ctx.axisImagesIF, h, 10)) extinct = true;
  if (ctx.rulePn35 && failsOnSomeImage(ctx.planeImages, h, 2)) extinct = true;
  if (ctx.ruleFn35 && failsOnSomeImage(ctx.planeImages, h, 4)) extinct = true;
  return extinct;
}

}  // namespace

bool isExtinct(const ExtinctionContext& ctx, const IndexVector& h) {
  bool extinct = false;
  if (ctx.bodyCentred) {
    int sum = 0;
    for (int16_t v : h.h) sum += v;
    extinct = isOdd(sum);
  }
  if (ctx.faceCentred) {
    int odd = 0;
    for (int16_t v : h.h) odd += isOdd(v) ? 1 : 0;
    extinct = odd != 0 && odd != 6;
  }
  if (ctx.n < 6) {
    if (!ctx.noRuleMark) extinct = applyScrewRules(ctx, h, applyAxialRules(ctx, h, extinct));
  } else if (ctx.n == 6 && !ctx.noRuleMark) {
    extinct = applyIcosahedralRules(ctx, h, extinct);
  }
  return extinct;
}

}  // namespace korvale
