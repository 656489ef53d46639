#include "generation/extinction.h"

#include <cmath>
#include <string_view>

#include "matrices/numeric.h"
#include "text/format.h"

namespace korvale {

namespace {

// Radians per degree to ten significant digits; the mirror angles are
// defined with this value.
constexpr double kRadiansPerDegree = 0.01745329252;
// Half width of a mirror line, degrees.
constexpr double kMirrorTolerance = 0.8;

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

ExtinctionContext makeExtinctionContext(int n, const SpaceGroupEntry& group, const BasisMatrix& R,
                                        const RunPlan& values) {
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
  // The five-dimensional names end with a blank, so "Oa " is not found in "Oab ".
  ctx.ruleAoa = contains(rules, "Aoa ");
  ctx.ruleOa = contains(rules, "Oa ");
  ctx.ruleOb = contains(rules, "Ob ");
  ctx.ruleOea = contains(rules, "Oea ");
  ctx.ruleOab = contains(rules, "Oab ");
  ctx.ruleEoa = contains(rules, "Eoa ");
  ctx.ruleZo = contains(rules, "Zo ");
  ctx.ruleZoa = contains(rules, "Zoa ");

  ctx.ruleP235 = contains(rules, "P235.1");
  ctx.ruleI235 = contains(rules, "I235.1");
  ctx.ruleF235 = contains(rules, "F235.1");
  ctx.rulePn35 = contains(rules, "Pn-3-5");
  ctx.ruleFn35 = contains(rules, "Fn-3-5");
  return ctx;
}

namespace {

// Five-dimensional rules: each applicable rule overwrites the decision, so the
// last applicable one in this order decides (it may also lift an extinction).
bool applyAxialRules(const ExtinctionContext& ctx, const IndexVector& h, bool extinct) {
  if (!(ctx.ruleAoa || ctx.ruleOa || ctx.ruleOb || ctx.ruleOea || ctx.ruleOab || ctx.ruleEoa ||
        ctx.ruleZo || ctx.ruleZoa))
    return extinct;
  const auto g = reciprocalVector(ctx.R, 5, h);
  const MirrorClass mirror =
      classifyMirror(g[0], g[1], ctx.referenceDirection, ctx.mirrorStepA, ctx.mirrorStepB);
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

// Six-dimensional rules: the screw axes and glide planes of the icosahedral
// groups. A reflection on the invariant line or plane survives only when its
// phase exp(2 pi i h.t) is 1, e.g. the 5-fold screw of P2_135 (translation
// e1/5) keeps (h1, h, h, h, h, h) only for h1 divisible by 5. These rules never
// lift an extinction.
bool applyIcosahedralRules(const ExtinctionContext& ctx, const IndexVector& h, bool extinct) {
  const int h1 = h.h[0], h2 = h.h[1], h3 = h.h[2], h4 = h.h[3], h5 = h.h[4], h6 = h.h[5];
  const bool onFiveFoldAxis = h2 == h3 && h3 == h4 && h4 == h5 && h5 == h6;
  const bool onGlidePlane = h3 == -h1 && h4 == -h2;

  if (ctx.ruleP235 && onFiveFoldAxis && h1 % 5 != 0) extinct = true;
  if (ctx.ruleI235 && onFiveFoldAxis && (5 * h2 + h1) % 10 != 0) extinct = true;
  if (ctx.ruleF235 && onFiveFoldAxis && (5 * h2 + h1) % 10 != 0) extinct = true;
  if (ctx.rulePn35 && onGlidePlane && isOdd(h5 - h6)) extinct = true;
  if (ctx.ruleFn35 && onGlidePlane && (h5 - h6) % 4 != 0) extinct = true;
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
    if (!ctx.noRuleMark) extinct = applyAxialRules(ctx, h, extinct);
  } else if (ctx.n == 6 && !ctx.noRuleMark) {
    extinct = applyIcosahedralRules(ctx, h, extinct);
  }
  return extinct;
}

}  // namespace korvale
