#include "generation/enumeration.h"

#include <array>
#include <limits>

#include "generation/enumeration_bounds.h"
#include "generation/program.h"

namespace korvale {

namespace {

constexpr int64_t kCountMax = std::numeric_limits<int64_t>::max();

// Sums and products of vector counts stop at the largest count instead of
// overflowing; only boxes far beyond any run that could finish get there.
int64_t saturatedProduct(int64_t x, int64_t y) {
  int64_t out;
  return __builtin_mul_overflow(x, y, &out) ? kCountMax : out;
}

void addCount(int64_t& counter, int64_t amount) {
  if (__builtin_add_overflow(counter, amount, &counter)) counter = kCountMax;
}

EnumerationCounts enumerateExhaustive(const RunState& run, const RunParameters& params, const EnumerationHooks& hooks,
                                      EnumerationProgress& progress) {
  const auto& m = run.plan.maximumOrders;
  const BasisMatrix& R = run.inverse;
  const int n = run.n;
  EnumerationCounts counts;
  IndexVector h;
  Reflection r;
  for (int h1 = m[0]; h1 >= -m[0]; --h1) {
    h.h[0] = static_cast<int16_t>(h1);
    hooks.h1Pass(h1);
    for (int h2 = m[1]; h2 >= -m[1]; --h2) {
      h.h[1] = static_cast<int16_t>(h2);
      hooks.h2Pass();
      for (int h3 = m[2]; h3 >= -m[2]; --h3) {
        h.h[2] = static_cast<int16_t>(h3);
        for (int h4 = m[3]; h4 >= -m[3]; --h4) {
          h.h[3] = static_cast<int16_t>(h4);
          for (int h5 = m[4]; h5 >= -m[4]; --h5) {
            h.h[4] = static_cast<int16_t>(h5);
            for (int h6 = m[5]; h6 >= -m[5]; --h6) {
              h.h[5] = static_cast<int16_t>(h6);
              ++progress.loopsDone;
              ++counts.visited;
              if (hooks.stop.stopRequested()) throw EscapeDuringRun{};
              if (h1 == 0 && h2 == 0 && h3 == 0 && h4 == 0 && h5 == 0 && h6 == 0) continue;
              if (computeReflection(R, n, params, h, r)) hooks.accepted(r);
            }
          }
        }
      }
    }
  }
  return counts;
}

// The same loops, each cut to the interval of the ellipsoid; a value outside
// it only adds the vectors below it to loopsDone, in one sum. The h1 and h2
// hooks come at the passes that are entered, so the progress jumps over the
// rest: a run with orders far beyond its limits costs what its limits admit.
class BoundedWalk {
 public:
  BoundedWalk(const RunState& run, const RunParameters& params, const EnumerationHooks& hooks,
              const EnumerationBounds& bounds, EnumerationProgress& progress)
      : run_(run), params_(params), hooks_(hooks), bounds_(bounds), progress_(progress), m_(run.plan.maximumOrders),
        test_(acceptanceTest(params)) {
    // below_[k]: the vectors inside one pass of loop k, that is of loops k+1..6.
    int64_t size = 1;
    for (int k = 5; k >= 0; --k) {
      below_[k] = size;
      size = m_[k] < 0 ? 0 : saturatedProduct(size, 2 * static_cast<int64_t>(m_[k]) + 1);
    }
  }

  EnumerationCounts run() {
    level(0, 0);
    return counts_;
  }

 private:
  void level(int k, double used) {
    const int m = m_[k];
    if (m < 0) return;  // this loop runs no time, nor anything inside it
    const IndexInterval interval = allowedInterval(bounds_, k, h_, used, m);
    if (interval.lo > interval.hi) {
      addCount(progress_.loopsDone, saturatedProduct(2 * static_cast<int64_t>(m) + 1, below_[k]));
      return;
    }
    addCount(progress_.loopsDone, saturatedProduct(m - interval.hi, below_[k]));
    for (int v = interval.hi; v >= interval.lo; --v) {
      h_[k] = v;
      // The reciprocal vector summed as reciprocalVector sums it, one index
      // after the other, each partial sum formed once for all the loops inside.
      if (k < run_.n) {
        const double hk = static_cast<double>(v);
        for (int i = 0; i < run_.n; ++i) sums_[k + 1][i] = sums_[k][i] + hk * run_.inverse.e[k + 1][i + 1];
      } else {
        sums_[k + 1] = sums_[k];
      }
      if (k == 5) {
        visit();
        continue;
      }
      if (k == 0) hooks_.h1Pass(v);
      if (k == 1) hooks_.h2Pass();
      if (k >= 1 && k <= 3 && hooks_.stop.stopRequested()) throw EscapeDuringRun{};
      level(k + 1, used + usedByIndex(bounds_, k, v, interval));
    }
    addCount(progress_.loopsDone, saturatedProduct(interval.lo + static_cast<int64_t>(m), below_[k]));
  }

  void visit() {
    addCount(progress_.loopsDone, 1);
    ++counts_.visited;
    if (hooks_.stop.stopRequested()) throw EscapeDuringRun{};
    bool zero = true;
    for (int k = 0; k < 6; ++k) {
      vector_.h[k] = static_cast<int16_t>(h_[k]);
      zero = zero && h_[k] == 0;
    }
    if (zero) return;
    if (reflectionFromVector(sums_[6], run_.n, params_, test_, vector_, reflection_)) hooks_.accepted(reflection_);
  }

  const RunState& run_;
  const RunParameters& params_;
  const EnumerationHooks& hooks_;
  const EnumerationBounds& bounds_;
  EnumerationProgress& progress_;
  const std::array<int16_t, 6> m_;
  const AcceptanceTest test_;
  std::array<int64_t, 6> below_{};
  std::array<int, 6> h_{};
  // sums_[k]: the reciprocal vector's sums over the first k indices.
  std::array<std::array<double, 6>, 7> sums_{};
  IndexVector vector_;
  Reflection reflection_;
  EnumerationCounts counts_{0, true};
};

}  // namespace

double EnumerationProgress::percentDone() const {
  if (loopTotal <= 0) return 0;
  return 100.0 * static_cast<double>(loopsDone) / loopTotal;
}

EnumerationCounts enumerateIndexVectors(const RunState& run, const RunParameters& params, const EnumerationHooks& hooks,
                                        EnumerationProgress& progress, EnumerationMode mode) {
  progress.loopsDone = 0;
  if (mode == EnumerationMode::bounded) {
    const EnumerationBounds bounds = enumerationBounds(run.inverse, run.n, params);
    if (bounds.usable) return BoundedWalk(run, params, hooks, bounds, progress).run();
  }
  return enumerateExhaustive(run, params, hooks, progress);
}

}  // namespace korvale
