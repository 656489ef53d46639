#include "zone/electron.h"

#include <cmath>
#include <numbers>

namespace korvale {

namespace {

constexpr double kPi = std::numbers::pi;
// CODATA 2018 (exact since the SI redefinition, but for the electron's mass).
constexpr double kPlanck = 6.62607015e-34;          // J s
constexpr double kElectronMass = 9.1093837015e-31;  // kg
constexpr double kCharge = 1.602176634e-19;         // C
constexpr double kLight = 299792458;                // m/s

}  // namespace

double electronWavelength(double kiloVolts) {
  const double eV = kCharge * kiloVolts * 1e3;
  const double momentum = std::sqrt(2 * kElectronMass * eV * (1 + eV / (2 * kElectronMass * kLight * kLight)));
  return kPlanck / momentum * 1e10;
}

ElectronFactor electronFactor(int atomicNumber, FormFactorFunction f0) {
  ElectronFactor factor;
  factor.atomicNumber = atomicNumber;
  factor.f0 = std::move(f0);
  // Z - f0 = alpha q^2 + beta q^4: the normal equations of the two unknowns.
  constexpr int kPoints = 21;
  double s22 = 0, s24 = 0, s44 = 0, b2 = 0, b4 = 0;
  for (int i = 0; i < kPoints; ++i) {
    const double q = ElectronFactor::kLowQ + (ElectronFactor::kFitTop - ElectronFactor::kLowQ) * i / (kPoints - 1);
    const double x2 = q * q, x4 = x2 * x2;
    const double y = atomicNumber - factor.f0(q);
    s22 += x2 * x2;
    s24 += x2 * x4;
    s44 += x4 * x4;
    b2 += x2 * y;
    b4 += x4 * y;
  }
  const double det = s22 * s44 - s24 * s24;
  factor.alpha = (b2 * s44 - b4 * s24) / det;
  factor.beta = (s22 * b4 - s24 * b2) / det;
  return factor;
}

double ElectronFactor::operator()(double q) const {
  if (q < kLowQ) return kMottBethe * (alpha + beta * q * q);
  return kMottBethe * (atomicNumber - f0(q)) / (q * q);
}

double averagedShapeFactor(double s, double thickness) {
  if (!(thickness > 0)) return 0;
  const double t1 = 0.8 * thickness, t2 = 1.2 * thickness;
  const double x = kPi * s;
  // The mean of sin^2(x t) / x^2 over [t1, t2] is
  // (1/2 - (sin 2x t2 - sin 2x t1) / (4 x (t2 - t1))) / x^2; for small x t the
  // difference cancels, and the series of the mean of t^2 (1 - x^2 t^2 / 3) is used.
  if (std::abs(x) * t2 < 1e-3) {
    const double meanT2 = (t1 * t1 + t1 * t2 + t2 * t2) / 3;
    const double meanT4 = (t2 * t2 * t2 * t2 * t2 - t1 * t1 * t1 * t1 * t1) / (5 * (t2 - t1));
    return meanT2 - x * x * meanT4 / 3;
  }
  return (0.5 - (std::sin(2 * x * t2) - std::sin(2 * x * t1)) / (4 * x * (t2 - t1))) / (x * x);
}

}  // namespace korvale
