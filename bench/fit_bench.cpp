// Times one Le Bail fit: 10,000 points, 100 classes, every value refined
// from constants 0.3 % off. The scan is drawn here (pseudo-Voigt lines,
// a smooth background, Poisson noise from a fixed seed); the classes are
// icosahedral-like lines spread over the range. The fit must end ok, with
// the constant back, in under 2 seconds on one core (exit 1 otherwise).
// Run: cmake --build <dir> --target bench (or <dir>/bench/fit_bench).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "fit/le_bail.h"

namespace {

using namespace korvale;
using Clock = std::chrono::steady_clock;

double profile(double dx, double h, double eta) {
  const double ln2 = std::log(2.0);
  const double gauss = 2 / h * std::sqrt(ln2 / std::numbers::pi) * std::exp(-4 * ln2 * dx * dx / (h * h));
  const double lorentz = 2 / (std::numbers::pi * h) / (1 + 4 * dx * dx / (h * h));
  return eta * lorentz + (1 - eta) * gauss;
}

}  // namespace

int main() {
  constexpr double kA = 6.45, kWavelength = 1.5406, kZero = 0.03;
  constexpr double kU = 0.02, kV = -0.005, kW = 0.01, kEta = 0.5;
  constexpr std::size_t kPoints = 10000;
  constexpr int kClasses = 100;
  const double from = 15, to = 115, step = (to - from) / (kPoints - 1);
  std::mt19937 random(2027);
  // Squared lengths |g_par|^2 (for a = 1) putting the lines between 17 and
  // 113 degrees 2theta, a little irregularly spaced.
  std::vector<FitClass> classes;
  std::uniform_real_distribution<double> jitter(-0.3, 0.3), height(3000, 10000);
  for (int k = 0; k < kClasses; ++k) {
    const double tt = 17 + (113 - 17) * (k + 0.5 + jitter(random)) / kClasses;
    const double s = std::sin(tt / 2 * std::numbers::pi / 180);
    FitClass c;
    c.indices.h[0] = static_cast<int16_t>(k + 1);
    c.multiplicity = 60;
    c.parts.plane = std::pow(2 * s / kWavelength * kA, 2);
    c.parts.qi = 0.1 * k;
    classes.push_back(c);
  }
  FitScan scan;
  std::vector<double> mean(kPoints);
  for (std::size_t i = 0; i < kPoints; ++i) {
    scan.twoTheta.push_back(from + step * static_cast<double>(i));
    const double u = (2 * scan.twoTheta[i] - (from + to)) / (to - from);
    mean[i] = 110 - 25 * u + 12 * u * u;
  }
  for (const FitClass& c : classes) {
    const double tt = 2 * std::asin(kWavelength * std::sqrt(c.parts.plane) / kA / 2) * 180 / std::numbers::pi;
    const double t = std::tan(tt / 2 * std::numbers::pi / 180);
    const double h = std::sqrt(kU * t * t + kV * t + kW);
    const double area = height(random) / profile(0, h, kEta);
    for (std::size_t i = 0; i < kPoints; ++i) {
      const double dx = scan.twoTheta[i] - tt - kZero;
      if (std::abs(dx) < 60 * h) mean[i] += area * profile(dx, h, kEta);
    }
  }
  for (double m : mean) {
    std::poisson_distribution<long> counts(m);
    const double y = static_cast<double>(counts(random));
    scan.counts.push_back(y);
    scan.sigma.push_back(std::sqrt(std::max(y, 1.0)));
  }
  FitSetup setup;
  setup.classes = classes;
  setup.n = 6;
  setup.a = kA * 1.003;
  setup.wavelength = kWavelength;
  setup.profile.U = 0.01;
  setup.profile.W = 0.015;
  setup.profile.eta = 0.3;

  const Clock::time_point start = Clock::now();
  const FitResult r = leBailFit(scan, setup);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!r.ok) {
    std::printf("fit_bench: the fit failed: %s\n", r.problem.c_str());
    return 1;
  }
  const FitValue* a = r.value("a");
  std::printf(
      "Le Bail fit, %zu points, %zu groups of %d classes, %zu values: %.3f s, %d cycles, a %.6f +- %.6f "
      "(true %.6f), Rwp/Rexp %.4f, %s\n",
      r.points, r.groups.size(), kClasses, r.refined, seconds, r.cycles, a->value, a->su, kA, r.rwp / r.rexp,
      fitStatusLine(r).c_str());
  const bool good = seconds < 2 && std::abs(a->value / kA - 1) < 2e-4;
  if (!good) std::printf("fit_bench: over 2 s or the constant not recovered\n");
  return good ? 0 : 1;
}
