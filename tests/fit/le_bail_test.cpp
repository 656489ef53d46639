// The Le Bail fit against scans made here: the lines of a run's merged list
// drawn by a generator of its own (Bragg's law, the pseudo-Voigt profile, a
// smooth background and Poisson noise from a fixed seed), then fitted from
// wrong start values.
#include "fit/le_bail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>

#include "powder/laue_class.h"
#include "support/run_fixture.h"
#include "text/format.h"

namespace korvale::testing {
namespace {

struct TrueScan {
  double a = 0, c = 0, zero = 0;
  double wavelength = 1.5406, wavelength2 = 0;
  double U = 0.02, V = -0.005, W = 0.01, eta = 0.5;
  double from = 20, to = 100, step = 0.02;
};

// Degrees 2theta of a class at the true constants and a wavelength.
double drawnTwoTheta(const FitClass& k, double a, double c, double wavelength) {
  double q = k.parts.plane / (a * a);
  if (k.parts.axis != 0) q += k.parts.axis / (c * c);
  const double s = wavelength * std::sqrt(q) / 2;
  return s < 1 ? 2 * std::asin(s) * 180 / std::numbers::pi : NAN;
}

double drawnProfile(double dx, double h, double eta) {
  const double ln2 = std::log(2.0);
  const double gauss = 2 / h * std::sqrt(ln2 / std::numbers::pi) * std::exp(-4 * ln2 * dx * dx / (h * h));
  const double lorentz = 2 / (std::numbers::pi * h) / (1 + 4 * dx * dx / (h * h));
  return eta * lorentz + (1 - eta) * gauss;
}

// Peak maxima of 3,000 to 10,000 counts over a background of about 100.
FitScan drawScan(const std::vector<FitClass>& classes, const TrueScan& t, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> height(3000, 10000);
  FitScan scan;
  for (double x = t.from; x <= t.to + 1e-9; x += t.step) scan.twoTheta.push_back(x);
  std::vector<double> mean(scan.twoTheta.size());
  for (std::size_t i = 0; i < mean.size(); ++i) {
    const double u = (2 * scan.twoTheta[i] - (t.from + t.to)) / (t.to - t.from);
    mean[i] = 110 - 25 * u + 12 * u * u;
  }
  for (const FitClass& k : classes) {
    const double peak = height(random);
    for (int line = 0; line < (t.wavelength2 > 0 ? 2 : 1); ++line) {
      const double tt = drawnTwoTheta(k, t.a, t.c, line ? t.wavelength2 : t.wavelength);
      if (!std::isfinite(tt)) continue;
      const double tanTheta = std::tan(tt / 2 * std::numbers::pi / 180);
      const double h = std::sqrt(t.U * tanTheta * tanTheta + t.V * tanTheta + t.W);
      const double area = peak / drawnProfile(0, h, t.eta) * (line ? 0.5 : 1);
      for (std::size_t i = 0; i < mean.size(); ++i)
        mean[i] += area * drawnProfile(scan.twoTheta[i] - tt - t.zero, h, t.eta);
    }
  }
  for (double m : mean) {
    std::poisson_distribution<long> counts(m);
    const double y = static_cast<double>(counts(random));
    scan.counts.push_back(y);
    scan.sigma.push_back(std::sqrt(std::max(y, 1.0)));
  }
  return scan;
}

class LeBail : public RunFixture {
 protected:
  // The merged list of the fixture's run, classes by symmetry.
  std::vector<FitClass> classesOfRun() {
    std::vector<IndexVector> rows;
    RunRequests requests;
    requests.tableRows = &rows;
    RunOutcome outcome = runGeneration(program, observer, requests);
    EXPECT_FALSE(outcome.refused) << outcome.message;
    const std::string symbol = trimBlanks(program.table.entry(program.params.spaceGroupNumber).symbol);
    const Equivalence eq =
        chooseEquivalence(laueClassOf(symbol), program.run.pointGroup, program.run.inverse, program.run.n);
    EXPECT_TRUE(eq.bySymmetry) << symbol;
    const RunParameters& p = program.params;
    MergedList merged =
        mergeReflections(rows, program.run.inverse, program.run.n, p.latticeA, p.latticeC, p.wavelength, symbol, eq);
    return fitClasses(merged);
  }

  // The start: constants 0.3 % off, no zero shift, a wrong profile.
  FitSetup startFrom(const std::vector<FitClass>& classes, const TrueScan& t) {
    FitSetup s;
    s.classes = classes;
    s.n = program.run.n;
    s.a = t.a * 1.003;
    s.c = t.c * 0.997;
    s.wavelength = t.wavelength;
    s.wavelength2 = t.wavelength2;
    s.profile.U = 0.01;
    s.profile.V = 0;
    s.profile.W = 0.015;
    s.profile.eta = 0.3;
    s.backgroundOrder = 4;
    return s;
  }

  static void expectRecovered(const FitResult& r, const std::string& name, double truth, double relative) {
    const FitValue* v = r.value(name);
    ASSERT_NE(v, nullptr) << name;
    EXPECT_GT(v->su, 0) << name;
    EXPECT_LE(std::abs(v->value - truth), 3 * v->su) << name << " " << v->value << " +- " << v->su << " for " << truth;
    if (relative > 0) EXPECT_LE(std::abs(v->value / truth - 1), relative) << name << " " << v->value;
  }
};

TEST_F(LeBail, RecoversConstantsZeroAndProfileOfDecagonalAndIcosahedralScans) {
  struct Case {
    const char* name;
    bool icosahedral;
    bool doublet;
  };
  const Case cases[] = {
      {"decagonal", false, false},
      {"icosahedral", true, false},
      {"decagonal CuKa doublet", false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.icosahedral) {
      useIcosahedral("ICO.DAT");
    } else {
      useDecagonal("DEC.DAT");
    }
    program.params.maxOrderText = k.icosahedral ? "3 3 3 3 3 3" : "3 3 3 3 3";
    program.params.qiMax = k.icosahedral ? 1.5f : 1.5f;
    const std::vector<FitClass> classes = classesOfRun();
    TrueScan t;
    t.a = program.params.latticeA;
    t.c = program.params.latticeC;
    t.zero = 0.035;
    if (k.icosahedral) t.to = 78;
    if (k.doublet) {
      t.wavelength = 1.540593;
      t.wavelength2 = 1.544427;
    }
    const FitScan scan = drawScan(classes, t, 1987);
    const FitSetup setup = startFrom(classes, t);
    const FitResult r = leBailFit(scan, setup);
    ASSERT_TRUE(r.ok) << r.problem;
    std::printf("%s: %zu groups, %d cycles, Rwp/Rexp %.4f\n", k.name, r.groups.size(), r.cycles, r.rwp / r.rexp);
    EXPECT_TRUE(r.reasons.empty()) << fitStatusLine(r);
    EXPECT_GT(r.groups.size(), 8u);
    expectRecovered(r, "a", t.a, 2e-4);
    if (!k.icosahedral) expectRecovered(r, "c", t.c, 2e-4);
    expectRecovered(r, "zero", t.zero, 0);
    EXPECT_NEAR(r.value("W")->value, t.W, 0.05 * t.W);
    expectRecovered(r, "eta", t.eta, 0);
    EXPECT_GE(r.rwp / r.rexp, 0.95) << r.rwp << " " << r.rexp;
    EXPECT_LE(r.rwp / r.rexp, 1.10) << r.rwp << " " << r.rexp;
    EXPECT_NEAR(r.chi2, std::pow(r.rwp / r.rexp, 2), 1e-9 * r.chi2);
    EXPECT_NEAR(r.gof, std::sqrt(r.chi2), 1e-12);
    if (k.doublet) {
      // The same scan taken as one line: the K-alpha2 shoulders stay unfitted.
      FitSetup single = setup;
      single.wavelength2 = 0;
      const FitResult one = leBailFit(scan, single);
      ASSERT_TRUE(one.ok) << one.problem;
      EXPECT_GT(one.chi2, 3 * r.chi2);
    }
  }
}

}  // namespace
}  // namespace korvale::testing
