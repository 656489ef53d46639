#include "zone/electron.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "structure/structure_factor.h"

namespace korvale {
namespace {

// Published relativistic wavelengths (International Tables Vol. C, Table 4.3.1.1).
TEST(ElectronWavelength, AgreesWithThePublishedValues) {
  struct Case {
    double kiloVolts;
    double angstrom;
  };
  for (const Case& c : {Case{100, 0.037014}, Case{200, 0.025079}, Case{300, 0.019687}}) {
    SCOPED_TRACE(c.kiloVolts);
    EXPECT_NEAR(electronWavelength(c.kiloVolts), c.angstrom, 1e-6);
  }
  // Far below the rest energy the classical 12.2643 / sqrt(V) is approached.
  EXPECT_NEAR(electronWavelength(0.001) * std::sqrt(1.0), 12.2643, 1e-3);
}

// A form factor whose Mott-Bethe limit is known: f0 = Z exp(-B q^2) gives
// (Z - f0) / q^2 -> Z B at q = 0.
TEST(ElectronFactor, MottBetheWithAFiniteLimitBelowTheFit) {
  const int z = 13;
  const double b = 2.5;
  const ElectronFactor f = electronFactor(z, [&](double q) { return z * std::exp(-b * q * q); });
  const double k = ElectronFactor::kMottBethe;
  // Above the cut the formula itself.
  for (double q : {0.05, 0.1, 0.3, 1.2}) EXPECT_DOUBLE_EQ(f(q), k * (z - z * std::exp(-b * q * q)) / (q * q)) << q;
  // Below it the fit: the exact function is Z B (1 - B q^2 / 2 + ...), so
  // the fit of two terms on [0.05, 0.15] is within 1e-3 of it.
  for (double q : {0.0, 0.01, 0.03, 0.049}) {
    const double exact = k * z * (1 - std::exp(-b * q * q)) / (q * q);
    EXPECT_NEAR(f(q), q == 0 ? k * z * b : exact, 1e-3 * k * z * b) << q;
  }
  // No step at the cut.
  EXPECT_NEAR(f(0.0499999), f(0.05), 1e-3 * f(0.05));
}

TEST(ElectronFactor, XraylibAluminiumIsFiniteAndFallsOff) {
  const ElectronFactor al = electronFactor(13, [](double q) { return formFactor(13, q); });
  ASSERT_GT(al(0.05), 0);
  EXPECT_TRUE(std::isfinite(al(0)));
  EXPECT_NEAR(al(0), al(0.05), 0.05 * al(0.05));
  EXPECT_GT(al(0), al(0.2));
  EXPECT_GT(al(0.2), al(0.5));
  // Far out the electrons leave the nucleus alone: f_e q^2 -> 0.023934 Z.
  EXPECT_NEAR(al(6) * 36, ElectronFactor::kMottBethe * 13, 0.02 * ElectronFactor::kMottBethe * 13);
}

// The mean over [0.8 T, 1.2 T] by Simpson's rule on many points.
double numericMean(double s, double thickness) {
  const int steps = 20000;
  const double t1 = 0.8 * thickness, t2 = 1.2 * thickness, h = (t2 - t1) / steps;
  double sum = 0;
  for (int i = 0; i <= steps; ++i) {
    const double t = t1 + i * h;
    const double x = std::numbers::pi * s;
    const double value = x == 0 ? t * t : std::sin(x * t) * std::sin(x * t) / (x * x);
    sum += value * (i == 0 || i == steps ? 1 : i % 2 ? 4 : 2);
  }
  return sum * h / 3 / (t2 - t1);
}

TEST(ShapeFactor, IsTheMeanOverTheThicknessRange) {
  struct Case {
    double s, thickness;
  };
  const Case cases[] = {{0, 200}, {1e-9, 200}, {1e-6, 500}, {0.001, 200}, {0.004, 300}, {0.02, 500}, {-0.013, 800}};
  for (const Case& c : cases) {
    const double expected = numericMean(c.s, c.thickness);
    EXPECT_NEAR(averagedShapeFactor(c.s, c.thickness), expected, 1e-9 * expected) << c.s << " " << c.thickness;
  }
  EXPECT_EQ(averagedShapeFactor(0.01, 0), 0);
}

}  // namespace
}  // namespace korvale
