// Times the bounded and the exhaustive enumeration of index vectors on the
// same realistic inputs and prints vectors visited, reflections accepted,
// wall time and the speed-up. Run: cmake --build <dir> --target bench
// (or <dir>/bench/enumeration_bench [--quick] [path to data/]).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "generation/enumeration.h"
#include "generation/enumeration_bounds.h"
#include "matrices/inversion.h"

namespace {

using namespace korvale;

struct Workload {
  const char* name;
  int matrix;  // entry of data/SYSTEM/qmatrix.dat
  int n;
  int order;  // every maximum order
  float a, c;
  double qiFactor;  // qi limit in shortest internal components
  bool exhaustiveToo;
};

struct Timing {
  int64_t visited = 0;
  int64_t accepted = 0;
  int64_t loopsDone = 0;
  double seconds = 0;
  bool bounded = false;
};

// One enumeration, repeated until a quarter of a second has passed so that
// short runs are timed reliably; seconds is the time of one.
Timing timeEnumeration(const RunState& run, const RunParameters& p, EnumerationMode mode) {
  Timing t;
  EnumerationHooks hooks;
  hooks.h1Pass = [](int) {};
  hooks.h2Pass = []() {};
  hooks.accepted = [&t](const Reflection&) { ++t.accepted; };
  int repeats = 0;
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  do {
    RunState copy = run;
    EnumerationProgress progress;
    t.accepted = 0;
    const EnumerationCounts counts = enumerateIndexVectors(copy, p, hooks, progress, mode);
    t.visited = counts.visited;
    t.bounded = counts.bounded;
    t.loopsDone = progress.loopsDone;
    ++repeats;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (elapsed < 0.25);
  t.seconds = elapsed / repeats;
  return t;
}

// The shortest non-zero internal-space part among the reciprocal basis vectors.
double shortestInternal(const BasisMatrix& R, int n) {
  double best = 0;
  for (int j = 1; j <= n; ++j) {
    double sum = 0;
    for (int i = 1; i <= n; ++i) {
      const bool internal = n == 5 ? (i == 3 || i == 4) : i >= 4;
      if (internal) sum += R.e[j][i] * R.e[j][i];
    }
    const double length = std::sqrt(sum);
    if (length > 0 && (best == 0 || length < best)) best = length;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data = KORVALE_SOURCE_DIR "/data";
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0)
      quick = true;
    else
      data = argv[i];
  }
  const Workload workloads[] = {
      {"5D decagonal, orders 8", 1, 5, 8, 2.45f, 4.08f, 1, true},
      {"6D icosahedral, orders 10", 4, 6, 10, 6.45f, 6.45f, 1, !quick},
      {"6D icosahedral, orders 16", 4, 6, 16, 6.45f, 6.45f, 1, false},
      {"6D icosahedral, orders 16, qi x3", 4, 6, 16, 6.45f, 6.45f, 3, false},
  };
  std::printf("Cu K-alpha 1.5406 A, theta 1 to 60 deg, qi limit = shortest internal component\n");
  std::printf("(of the reciprocal basis vectors; x3: three times that)\n");
  std::printf("decagonal Al-Ni-Co a = 2.45 A, c = 4.08 A; icosahedral Al-Pd-Mn a = 6.45 A\n\n");
  std::printf("%-34s %-10s %14s %14s %10s %12s %10s\n", "workload", "mode", "box", "visited", "accepted",
              "seconds", "speed-up");
  for (const Workload& w : workloads) {
    RunState run;
    run.n = w.n;
    std::ostringstream console;
    const InversionResult inversion =
        MATRIXINVERSION(DosFileSystem{data}, run.symbolFactors, w.matrix, w.n, 1, 1, run.inverse, console);
    if (inversion.singular) {
      std::fprintf(stderr, "matrix #%d of %s/SYSTEM/qmatrix.dat cannot be inverted\n", w.matrix, data.c_str());
      return 1;
    }
    double box = 1;
    for (int k = 0; k < 6; ++k) {
      run.plan.maximumOrders[k] = static_cast<int16_t>(k < w.n ? w.order : 0);
      box *= 2 * run.plan.maximumOrders[k] + 1;
    }
    run.plan.loopTotal = box;
    RunParameters p;
    p.latticeA = w.a;
    p.latticeC = w.c;
    p.wavelength = 1.5406f;
    p.thetaMin = 1;
    p.thetaMax = 60;
    p.qiMax = static_cast<float>(w.qiFactor * shortestInternal(run.inverse, w.n));

    const Timing bounded = timeEnumeration(run, p, EnumerationMode::bounded);
    if (!bounded.bounded || bounded.loopsDone != static_cast<int64_t>(box)) {
      std::fprintf(stderr, "%s: the bounded loops were not used or lost count\n", w.name);
      return 1;
    }
    std::printf("%-34s %-10s %14.0f %14lld %10lld %12.6f\n", w.name, "bounded", box,
                static_cast<long long>(bounded.visited), static_cast<long long>(bounded.accepted), bounded.seconds);
    if (w.exhaustiveToo) {
      const Timing plain = timeEnumeration(run, p, EnumerationMode::exhaustive);
      if (plain.accepted != bounded.accepted) {
        std::fprintf(stderr, "%s: accepted counts differ\n", w.name);
        return 1;
      }
      std::printf("%-34s %-10s %14.0f %14lld %10lld %12.6f %9.0fx\n", "", "exhaustive", box,
                  static_cast<long long>(plain.visited), static_cast<long long>(plain.accepted), plain.seconds,
                  plain.seconds / bounded.seconds);
    } else {
      // The exhaustive loops cost about the same per vector whatever the box:
      // estimate from the rate measured on a box of orders 6 with the same limits.
      RunState small = run;
      for (int k = 0; k < w.n; ++k) small.plan.maximumOrders[k] = 6;
      const Timing sample = timeEnumeration(small, p, EnumerationMode::exhaustive);
      const double estimate = sample.seconds / static_cast<double>(sample.visited) * box;
      std::printf("%-34s %-10s %14.0f %14.0f %10s %12.1f %9.0fx  (estimated from %.1f ns per vector)\n", "",
                  "exhaustive", box, box, "-", estimate, estimate / bounded.seconds,
                  1e9 * sample.seconds / static_cast<double>(sample.visited));
    }
  }
  return 0;
}
