// Electron diffraction quantities of a zone-axis pattern: the relativistic
// wavelength, the electron scattering factors from the X-ray form factors
// (Mott-Bethe) and the kinematic shape factor of a slab.
#pragma once

#include <functional>

namespace korvale {

// lambda = h / sqrt(2 m0 e V (1 + e V / (2 m0 c^2))) in Angstrom, V the
// accelerating voltage in kilovolts (CODATA 2018 constants): 0.025079 at 200.
double electronWavelength(double kiloVolts);

// f0(q) of one element, q = sin(theta) / lambda in 1/Angstrom.
using FormFactorFunction = std::function<double(double q)>;

// Mott-Bethe: f_e(q) = 0.023934 (Z - f0(q)) / q^2 Angstrom. Z - f0 cancels
// as q goes to 0, so below kLowQ the factor comes from the least-squares fit
// f0(q) = Z - alpha q^2 - beta q^4 on [kLowQ, kFitTop] (21 equally spaced
// points): f_e = 0.023934 (alpha + beta q^2), finite at q = 0.
struct ElectronFactor {
  static constexpr double kMottBethe = 0.023934;
  static constexpr double kLowQ = 0.05;
  static constexpr double kFitTop = 0.15;
  int atomicNumber = 0;
  FormFactorFunction f0;
  double alpha = 0, beta = 0;
  double operator()(double q) const;
};
ElectronFactor electronFactor(int atomicNumber, FormFactorFunction f0);

// The kinematic intensity factor of a slab of thickness t at excitation error
// s, sin^2(pi s t) / (pi s)^2 (t^2 at s = 0), averaged over t from 0.8 T to
// 1.2 T (0 for T not above 0): a real foil is never of one thickness, and the average keeps the
// picture from hanging on the exact zeros of one. Angstrom and 1/Angstrom.
double averagedShapeFactor(double s, double thickness);

}  // namespace korvale
