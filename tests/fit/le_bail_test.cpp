// The Le Bail fit against scans made here: the lines of a run's merged list
// drawn by a generator of its own (Bragg's law, the pseudo-Voigt profile, a
// smooth background and Poisson noise from a fixed seed), then fitted from
// wrong start values.
#include "fit/le_bail.h"
#include "generation/program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <sstream>

#include "generation/laue_class.h"
#include "support/run_fixture.h"
#include "text/format.h"

namespace korvale::testing {
namespace {

// The truth a scan is drawn from, and the values a fit is later compared with. Angles are in
// degrees 2theta and wavelengths in the unit of the lattice constants. A wavelength2 of 0 means a
// single line; c may stay 0 when the classes have no axis part.
struct TrueScan {
  double a = 0, c = 0, zero = 0;
  double wavelength = 1.5406, wavelength2 = 0;
  double U = 0.02, V = -0.005, W = 0.01, eta = 0.5;
  bool tch = false;  // Thompson-Cox-Hastings widths from U, V, W, X, Y instead of FWHM and eta
  double X = 0.02, Y = 0.03;
  double P1 = 0, P2 = 0;  // Berar-Baldinozzi asymmetry
  double qPerp = 0;       // FWHM^2 grows by (qPerp qi)^2
  double from = 20, to = 100, step = 0.02;
};

// Degrees 2theta of a class at the true constants and a wavelength.
double drawnTwoTheta(const FitClass& k, double a, double c, double wavelength) {
  // q is 1/d^2, the sum of an in-plane part over a^2 and an axis part over c^2. The axis term is
  // skipped when it is zero because c may be 0 too, and 0/0 would turn the position into NaN.
  double q = k.parts.plane / (a * a);
  if (k.parts.axis != 0) q += k.parts.axis / (c * c);
  const double s = wavelength * std::sqrt(q) / 2;
  // Bragg's law has no solution once the sine reaches 1; drawScan leaves out a line whose position
  // is NaN.
  return s < 1 ? 2 * std::asin(s) * 180 / std::numbers::pi : NAN;
}

// A pseudo-Voigt of unit area with full width h at half maximum: at dx = h/2 the Gaussian factor
// is exp(-ln 2) and the Lorentzian one 1/(1 + 1), both one half. Because the area is 1, the factor
// in front of it is the integrated intensity that the fit reports for a group.
double drawnProfile(double dx, double h, double eta) {
  const double ln2 = std::log(2.0);
  const double gauss = 2 / h * std::sqrt(ln2 / std::numbers::pi) * std::exp(-4 * ln2 * dx * dx / (h * h));
  const double lorentz = 2 / (std::numbers::pi * h) / (1 + 4 * dx * dx / (h * h));
  return eta * lorentz + (1 - eta) * gauss;
}

// FWHM and mixing of a line at theta.
void drawnWidth(const TrueScan& t, double theta, double qi, double& h, double& eta) {
  const double tanTheta = std::tan(theta * std::numbers::pi / 180);
  // The squared Gaussian width is U tan^2 + V tan + W plus the qi term. With the defaults at 50
  // degrees 2theta, tan(theta) is 0.466, which gives 0.0043 - 0.0023 + 0.01 = 0.012, a FWHM of
  // about 0.11 degrees.
  const double gauss2 = t.U * tanTheta * tanTheta + t.V * tanTheta + t.W + std::pow(t.qPerp * qi, 2);
  if (!t.tch) {
    h = std::sqrt(gauss2);
    eta = t.eta;
    return;
  }
  const double g = std::sqrt(gauss2);
  const double l = t.X * tanTheta + t.Y / std::cos(theta * std::numbers::pi / 180);
  // The Thompson-Cox-Hastings combination of a Gaussian width g and a Lorentzian width l. At the
  // limits it gives back its parts: l = 0 makes h = g and eta = 0, while g = 0 makes h = l and eta
  // = 1.36603 - 0.47719 + 0.11116 = 1.
  h = std::pow(std::pow(g, 5) + 2.69269 * std::pow(g, 4) * l + 2.42843 * std::pow(g, 3) * l * l +
                   4.47163 * g * g * std::pow(l, 3) + 0.07842 * g * std::pow(l, 4) + std::pow(l, 5),
               0.2);
  const double q = l / h;
  eta = 1.36603 * q - 0.47719 * q * q + 0.11116 * q * q * q;
}

// Peak maxima of 3,000 to 10,000 counts over a background of about 100.
FitScan drawScan(const std::vector<FitClass>& classes, const TrueScan& t, unsigned seed) {
  // One generator serves heights and noise. The heights are taken first, one per class in list
  // order, even for a class without a line in the range. The group test repeats these draws from
  // the same seed, so an extra draw before or between them would break it.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> height(3000, 10000);
  FitScan scan;
  // The small margin keeps the end point, which the rounding of repeated additions could otherwise
  // push just past the limit.
  for (double x = t.from; x <= t.to + 1e-9; x += t.step) scan.twoTheta.push_back(x);
  std::vector<double> mean(scan.twoTheta.size());
  for (std::size_t i = 0; i < mean.size(); ++i) {
    // u runs from -1 to 1 over the range, so the background falls smoothly from 147 at the start
    // through 110 in the middle to 97 at the end. Being a polynomial of second degree, it can be
    // followed by a fit of background order 2 or more.
    const double u = (2 * scan.twoTheta[i] - (t.from + t.to)) / (t.to - t.from);
    mean[i] = 110 - 25 * u + 12 * u * u;
  }
  for (const FitClass& k : classes) {
    const double peak = height(random);
    double area = 0;  // of the first line; the second has half of it
    for (int line = 0; line < (t.wavelength2 > 0 ? 2 : 1); ++line) {
      const double tt = drawnTwoTheta(k, t.a, t.c, line ? t.wavelength2 : t.wavelength);
      if (!std::isfinite(tt)) continue;
      double h = 0, eta = 0;
      drawnWidth(t, tt / 2, k.parts.qi, h, eta);
      const double tanTheta = std::tan(tt / 2 * std::numbers::pi / 180);
      // Dividing the wanted maximum by the profile's value at its centre gives the area. The
      // second line takes half that area with a width of its own, so its height need not be
      // exactly half.
      if (line == 0) area = peak / drawnProfile(0, h, eta);
      const double lineArea = line ? 0.5 * area : area;
      for (std::size_t i = 0; i < mean.size(); ++i) {
        const double dx = scan.twoTheta[i] - tt - t.zero;
        const double z = dx / h;
        // Both asymmetry functions are odd in z, so multiplied by the symmetric profile they move
        // intensity from one flank to the other and leave the area unchanged. The division by
        // tan(theta) makes the effect largest at low angles.
        const double fa = 2 * z * std::exp(-z * z);
        const double fb = 2 * (2 * z * z - 3) * fa;
        mean[i] += lineArea * drawnProfile(dx, h, eta) * (1 + (t.P1 * fa + t.P2 * fb) / tanTheta);
      }
    }
  }
  for (double m : mean) {
    std::poisson_distribution<long> counts(m);
    const double y = static_cast<double>(counts(random));
    scan.counts.push_back(y);
    // Counting statistics make sigma the square root of the counts. The floor of 1 matters for a
    // point with no counts, since the fit refuses a sigma that is not positive.
    scan.sigma.push_back(std::sqrt(std::max(y, 1.0)));
  }
  return scan;
}

// Icosahedral-like classes (n = 6) with lines at the given 2theta for a and
// the wavelength.
std::vector<FitClass> classesAt(const std::vector<double>& twoTheta, double a, double wavelength) {
  std::vector<FitClass> out;
  for (std::size_t k = 0; k < twoTheta.size(); ++k) {
    FitClass c;
    // The first index is the class's place counted from 1, so a line of the report can be traced
    // back to its class.
    c.indices.h[0] = static_cast<int16_t>(k + 1);
    c.multiplicity = 30;
    const double s = std::sin(twoTheta[k] / 2 * std::numbers::pi / 180);
    // The inverse of drawnTwoTheta for a class without an axis part. For a line at 60 degrees, a =
    // 6.45 and 1.5406, the value is (2 * 0.5 / 1.5406 * 6.45)^2, about 17.53, and drawing with the
    // same a puts the line back at 60.
    c.parts.plane = std::pow(2 * s / wavelength * a, 2);
    // qi grows along the list so that a width depending on it can be told from one depending on
    // the angle. The fifth class has qi 1, where qPerp = 0.04 adds 0.0016 to the squared width.
    c.parts.qi = 0.25 * static_cast<double>(k);
    out.push_back(c);
  }
  return out;
}

std::vector<double> evenLines(double from, double to, int count) {
  std::vector<double> out;
  // Both ends are included, so count must be at least 2; with 1 the division would be by zero.
  for (int k = 0; k < count; ++k) out.push_back(from + (to - from) * k / (count - 1));
  return out;
}

// A value counts as recovered within three of its own standard uncertainties. That alone would let
// a poorly determined value pass with a large su, so a relative limit can be added; it divides by
// the truth, which then must not be zero. A su of 0 fails, as it marks a value that was not
// refined.
void expectRecovered(const FitResult& r, const std::string& name, double truth, double relative = 0) {
  const FitValue* v = r.value(name);
  ASSERT_NE(v, nullptr) << name;
  EXPECT_GT(v->su, 0) << name;
  EXPECT_LE(std::abs(v->value - truth), 3 * v->su) << name << " " << v->value << " +- " << v->su << " for " << truth;
  if (relative > 0) {
    EXPECT_LE(std::abs(v->value / truth - 1), relative) << name << " " << v->value;
  }
}

// With noise as the remaining misfit, Rwp comes close to Rexp. A ratio well above 1 means the
// model misses something in the scan, one well below 1 that the sigmas or the count of refined
// values are off. chi2 and GOF must agree with the same ratio.
void expectNoiseLevelFit(const FitResult& r) {
  EXPECT_GE(r.rwp / r.rexp, 0.95) << r.rwp << " " << r.rexp;
  EXPECT_LE(r.rwp / r.rexp, 1.10) << r.rwp << " " << r.rexp;
  EXPECT_NEAR(r.chi2, std::pow(r.rwp / r.rexp, 2), 1e-9 * r.chi2);
  EXPECT_NEAR(r.gof, std::sqrt(r.chi2), 1e-12);
}

// Takes the classes from a real generation run instead of placing lines by hand. A test chooses
// the structure, orders and qi limit first, because classesOfRun runs with the parameters as they
// then are; startFrom turns the classes and the truth into a deliberately wrong start.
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
    // The two constants are wrong in opposite directions, so no common scale can mend both. An
    // error of 0.3 % in a moves an in-plane line at 60 degrees by about 0.2 degrees, more than its
    // width of about 0.12, so the fit has to pull the lines in from beside the peaks.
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
      // Set before the scan is drawn and before startFrom, which copies both wavelengths into the
      // setup; the fit then knows the doublet it has to separate.
      t.wavelength = 1.540593;
      t.wavelength2 = 1.544427;
    }
    const FitScan scan = drawScan(classes, t, 1);
    const FitSetup setup = startFrom(classes, t);
    const FitResult r = leBailFit(scan, setup);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_TRUE(r.reasons.empty()) << fitStatusLine(r);
    EXPECT_GT(r.groups.size(), 8u);
    expectRecovered(r, "a", t.a, 2e-4);
    if (!k.icosahedral) expectRecovered(r, "c", t.c, 2e-4);
    expectRecovered(r, "zero", t.zero);
    expectRecovered(r, "W", t.W);
    expectRecovered(r, "eta", t.eta);
    expectNoiseLevelFit(r);
    if (k.doublet) {
      // The same scan taken as one line: the K-alpha2 shoulders stay unfitted.
      FitSetup single = setup;
      single.wavelength2 = 0;
      const FitResult one = leBailFit(scan, single);
      ASSERT_TRUE(one.ok) << one.problem;
      // Without this contrast a fit that ignored wavelength2 could pass the checks above
      // unnoticed.
      EXPECT_GT(one.chi2, 3 * r.chi2);
    }
  }
}

// Other profiles and the asymmetry, on lines placed by hand (n = 6): each
// value the shape names comes back from the drawn scan.
TEST(LeBailShapes, RecoversThompsonCoxHastingsAndBerarBaldinozziValues) {
  // The profile and asymmetry of a case go both into the drawn scan and into the setup. The
  // recovered pairs name the values that must come back within their uncertainty; the held ones
  // must come back untouched.
  struct Case {
    const char* name;
    ProfileShape shape;
    Asymmetry asymmetry;
    double P1, P2;
    std::vector<std::pair<const char*, double>> recovered;  // name, true value
    const char* asymmetryName;
    double qPerp = 0;
    std::vector<std::string> held = {};
  };
  const Case cases[] = {
      {"pseudo-Voigt, no asymmetry",
       ProfileShape::PseudoVoigt,
       Asymmetry::None,
       0,
       0,
       {{"U", 0.02}, {"V", -0.005}, {"W", 0.01}, {"eta", 0.5}},
       "none"},
      {"pseudo-Voigt, asymmetric lines",
       ProfileShape::PseudoVoigt,
       Asymmetry::BerarBaldinozzi,
       0.06,
       0.01,
       {{"P1", 0.06}, {"P2", 0.01}, {"eta", 0.5}},
       "Berar-Baldinozzi"},
      {"Thompson-Cox-Hastings",
       ProfileShape::ThompsonCoxHastings,
       Asymmetry::None,
       0,
       0,
       {{"W", 0.01}, {"X", 0.02}, {"Y", 0.03}},
       "none"},
      {"width growing with qi",
       ProfileShape::PseudoVoigt,
       Asymmetry::None,
       0,
       0,
       {{"Q_perp", 0.04}, {"W", 0.01}, {"eta", 0.5}},
       "none",
       0.04},
      {"eta and V held",
       ProfileShape::PseudoVoigt,
       Asymmetry::None,
       0,
       0,
       {{"U", 0.02}, {"W", 0.01}},
       "none",
       0,
       {"eta", "V"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TrueScan t;
    t.a = 6.45;
    t.zero = -0.02;
    t.tch = k.shape == ProfileShape::ThompsonCoxHastings;
    t.P1 = k.P1;
    t.P2 = k.P2;
    t.qPerp = k.qPerp;
    // The 25 lines stand 76 / 24, about 3.2, degrees apart, far beyond their widths, so no two
    // classes share a group and there must be as many groups as classes.
    const std::vector<FitClass> classes = classesAt(evenLines(22, 98, 25), t.a, t.wavelength);
    const FitScan scan = drawScan(classes, t, 42);
    FitSetup s;
    s.classes = classes;
    s.n = 6;
    s.a = t.a * 0.997;
    s.wavelength = t.wavelength;
    s.shape = k.shape;
    s.asymmetry = k.asymmetry;
    s.profile.U = 0.01;
    s.profile.W = 0.015;
    s.profile.X = 0.01;
    s.profile.Y = 0.01;
    s.backgroundOrder = 3;
    // The qi term of the width is refined when this is set; in the other cases the result must
    // have no Q_perp.
    s.qiWidth = k.qPerp > 0;
    s.held = k.held;
    // A held value stays where it starts, so a wrong start would leave a misfit that the
    // noise-level check below rejects.
    if (!k.held.empty()) {  // held at their true values
      s.profile.eta = t.eta;
      s.profile.V = t.V;
    }
    const FitResult r = leBailFit(scan, s);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(fitStatusLine(r), "status ok");
    EXPECT_EQ(r.groups.size(), classes.size());
    EXPECT_EQ(r.asymmetryName, k.asymmetryName);
    EXPECT_EQ(r.value("P1") != nullptr, k.asymmetry == Asymmetry::BerarBaldinozzi);
    EXPECT_EQ(r.value("eta") != nullptr, k.shape == ProfileShape::PseudoVoigt);
    EXPECT_EQ(r.value("Q_perp") != nullptr, k.qPerp > 0);
    for (const std::string& name : k.held) {
      // A held value is still listed, with su 0 and exactly its start value.
      EXPECT_EQ(r.value(name)->su, 0) << name;
      EXPECT_EQ(r.value(name)->value, name == "eta" ? t.eta : t.V) << name;
    }
    // Each group adds one intensity to the refined values, and held ones do not count. With eta
    // and V held there are 10 values (a, zero, U, V, W, eta and b0 to b3), so 10 - 2 + 25 = 33.
    EXPECT_EQ(r.refined, r.values.size() - k.held.size() + r.groups.size());
    expectRecovered(r, "a", t.a, 2e-4);
    expectRecovered(r, "zero", t.zero);
    for (const auto& [name, truth] : k.recovered) expectRecovered(r, name, truth);
    expectNoiseLevelFit(r);
  }
}

// Lines closer than a quarter of their FWHM share one intensity; the fit
// reports the group once, its first class with the others after "also",
// and the group's intensity is the two lines' together.
TEST(LeBailGroups, CloseClassesAreOneGroupWithTheirSummedIntensity) {
  TrueScan t;
  t.a = 6.45;
  t.from = 30;
  t.to = 70;
  // FWHM near 50 degrees is about 0.12: 0.02 apart is one line, 0.3 two.
  const std::vector<FitClass> classes =
      classesAt({33, 36, 40, 44, 47, 50, 50.02, 50.3, 54, 58, 62, 66}, t.a, t.wavelength);
  const FitScan scan = drawScan(classes, t, 7);
  FitSetup s;
  s.classes = classes;
  s.n = 6;
  s.a = t.a;
  s.wavelength = t.wavelength;
  // Constants and profile start at the truth, so this test turns on the grouping and the
  // intensities.
  s.profile = {t.U, t.V, t.W, t.eta};
  s.asymmetry = Asymmetry::None;
  s.backgroundOrder = 2;
  const FitResult r = leBailFit(scan, s);
  ASSERT_TRUE(r.ok) << r.problem;
  ASSERT_EQ(r.groups.size(), 11u);
  // Twelve classes make eleven groups because 50 and 50.02 fall together, while 50.3 keeps a group
  // of its own at index 6.
  EXPECT_EQ(r.groups[5].classes, (std::vector<std::size_t>{5, 6}));
  EXPECT_NEAR(r.groups[5].twoTheta, 50, 0.01);
  // The drawn areas, from the same seeded heights the generator took.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> height(3000, 10000);
  std::vector<double> area;
  for (const FitClass& k : classes) {
    double h = 0, eta = 0;
    drawnWidth(t, drawnTwoTheta(k, t.a, t.c, t.wavelength) / 2, k.parts.qi, h, eta);
    area.push_back(height(random) / drawnProfile(0, h, eta));
  }
  std::vector<double> together(area.begin(), area.end());
  // Folding entry 6 into entry 5 and then removing it gives the areas the same indices as the
  // groups.
  together[5] += together[6];
  together.erase(together.begin() + 6);
  for (std::size_t g = 0; g < together.size(); ++g) {
    EXPECT_NEAR(r.groups[g].observed, together[g], 0.02 * together[g]) << g;
    EXPECT_NEAR(r.groups[g].calculated, r.groups[g].observed, 0.01 * together[g]) << g;
  }
  const std::string report = fitReport(s, r);
  // The second member of the group is the class at index 6, so its first index is 7; 30 is its
  // multiplicity.
  EXPECT_NE(report.find(" also 7 0 0 0 0 0 30\r\n"), std::string::npos) << report;
}

// A stop is asked before every cycle: true at the first question or a later
// one ends the fit; never true, the fit is that of no stop.
TEST(LeBailStop, AStopAskedBeforeEveryCycleEndsTheFit) {
  TrueScan t;
  t.a = 6.45;
  t.from = 30;
  t.to = 70;
  const std::vector<FitClass> classes = classesAt({33, 40, 47, 54, 62}, t.a, t.wavelength);
  const FitScan scan = drawScan(classes, t, 3);
  FitSetup s;
  s.classes = classes;
  s.n = 6;
  s.a = t.a;
  s.wavelength = t.wavelength;
  s.asymmetry = Asymmetry::None;
  s.backgroundOrder = 2;
  const FitResult plain = leBailFit(scan, s);
  int asked = 0;
  // The count goes up from 1 and is never below 0, so this stop just counts the questions. There
  // must be as many of them as cycles, and asking must leave the result exactly as it was.
  s.stop = StopToken{[&] { return ++asked < 0; }};
  const FitResult counted = leBailFit(scan, s);
  EXPECT_EQ(asked, counted.cycles);
  EXPECT_EQ(counted.rwp, plain.rwp);
  // The stop turns true at the first, the second and the last question of the full fit. That n
  // equals k shows that nothing more is asked after a yes; the fit leaves by the exception,
  // without a result.
  for (int k : {1, 2, counted.cycles}) {
    int n = 0;
    s.stop = StopToken{[&] { return ++n >= k; }};
    EXPECT_THROW(leBailFit(scan, s), EscapeDuringRun) << k;
    EXPECT_EQ(n, k);
  }
}

// The fit file and the curve file, read back.
TEST(LeBailFiles, ReportAndCurvesHoldTheResult) {
  TrueScan t;
  t.a = 6.45;
  t.from = 30;
  t.to = 60;
  const std::vector<FitClass> classes = classesAt({35, 42, 51, 57}, t.a, t.wavelength);
  const FitScan scan = drawScan(classes, t, 11);
  FitSetup s;
  s.classes = classes;
  s.n = 6;
  s.a = t.a * 1.001;
  s.wavelength = t.wavelength;
  s.backgroundOrder = 2;
  const FitResult r = leBailFit(scan, s);
  ASSERT_TRUE(r.ok) << r.problem;

  std::istringstream report(fitReport(s, r));
  std::vector<std::string> lines;
  for (std::string line; std::getline(report, line);) {
    ASSERT_FALSE(line.empty());
    // getline splits at the line feed and leaves the carriage return, so this checks for CR LF
    // line ends before the return is taken off.
    ASSERT_EQ(line.back(), '\r') << line;
    line.pop_back();
    lines.push_back(line);
  }
  const std::vector<std::string> names = {"a", "zero", "U", "V", "W", "eta", "P1", "P2", "b0", "b1", "b2"};
  // Three heading lines, 11 values, five figures, the line of points and one line for each of the
  // 4 groups: 3 + 11 + 6 + 4 = 24. There is no c, as these classes have no axis part, and
  // background order 2 gives b0 to b2.
  ASSERT_EQ(lines.size(), 3 + names.size() + 6 + r.groups.size());
  EXPECT_EQ(lines[0], "status ok");
  EXPECT_EQ(lines[1], "profile pseudo-Voigt");
  EXPECT_EQ(lines[2], "asymmetry Berar-Baldinozzi");
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::istringstream in(lines[3 + k]);
    std::string name;
    double value = 0, su = 0;
    ASSERT_TRUE(in >> name >> value >> su) << lines[3 + k];
    EXPECT_EQ(name, names[k]);
    EXPECT_NEAR(value, r.value(name)->value, 1e-8 * std::max(1.0, std::abs(value)));
    EXPECT_NEAR(su, r.value(name)->su, 1e-2 * su);
  }
  const std::pair<const char*, double> figures[] = {
      {"Rp", r.rp}, {"Rwp", r.rwp}, {"Rexp", r.rexp}, {"chi2", r.chi2}, {"GOF", r.gof}};
  for (std::size_t k = 0; k < 5; ++k) {
    std::istringstream in(lines[3 + names.size() + k]);
    std::string name;
    double value = 0;
    ASSERT_TRUE(in >> name >> value);
    EXPECT_EQ(name, figures[k].first);
    EXPECT_NEAR(value, figures[k].second, 1e-5 * figures[k].second);
  }
  EXPECT_EQ(lines[3 + names.size() + 5], "points " + std::to_string(scan.twoTheta.size()) + " refined " +
                                             std::to_string(names.size() + r.groups.size()));
  // Per group: six indices, multiplicity, 2theta, d, qi, I_obs, I_calc.
  for (std::size_t g = 0; g < r.groups.size(); ++g) {
    // The group lines come last, so they are found by counting back from the end.
    std::istringstream in(lines[lines.size() - r.groups.size() + g]);
    int h[6], multiplicity = 0;
    double twoTheta = 0, d = 0, qi = 0, observed = 0, calculated = 0;
    for (int& x : h) in >> x;
    ASSERT_TRUE(in >> multiplicity >> twoTheta >> d >> qi >> observed >> calculated);
    EXPECT_EQ(h[0], static_cast<int>(g + 1));
    EXPECT_EQ(multiplicity, 30);
    EXPECT_NEAR(twoTheta, r.groups[g].twoTheta, 1e-4);
    EXPECT_NEAR(1.5406 / (2 * std::sin(twoTheta / 2 * std::numbers::pi / 180)), d, 2e-3 * d);  // zero is small
    EXPECT_NEAR(observed, r.groups[g].observed, 1e-5 * observed);
  }

  std::istringstream csv(fitCsv(scan, r));
  std::string line;
  ASSERT_TRUE(std::getline(csv, line));
  EXPECT_EQ(line, "two_theta,observed,calculated,background,difference\r");
  std::size_t rows = 0;
  for (; std::getline(csv, line); ++rows) {
    ASSERT_LT(rows, scan.twoTheta.size());
    double x[5];
    char comma = 0;
    std::istringstream in(line);
    in >> x[0];
    for (int k = 1; k < 5; ++k) in >> comma >> x[k];
    // One check after the reads is enough, because a stream that has failed once stays failed.
    ASSERT_TRUE(in) << line;
    EXPECT_NEAR(x[0], scan.twoTheta[rows], 1e-6);
    EXPECT_EQ(x[1], scan.counts[rows]);
    EXPECT_NEAR(x[2], r.calculated[rows], 1e-5 * x[2]);
    EXPECT_NEAR(x[3], r.background[rows], 1e-5 * x[3]);
    EXPECT_NEAR(x[4], x[1] - x[2], 1e-4 * x[2]);
    // Lines can add to the background but not take from it; the margin allows for the rounding of
    // the printed numbers.
    EXPECT_GE(x[2], x[3] - 1e-6);
  }
  EXPECT_EQ(rows, scan.twoTheta.size());

  // The figures from their definitions, with w = 1/sigma^2.
  double absolute = 0, sum = 0, weighted = 0, weightedObserved = 0;
  for (std::size_t i = 0; i < scan.twoTheta.size(); ++i) {
    const double w = 1 / (scan.sigma[i] * scan.sigma[i]);
    const double difference = scan.counts[i] - r.calculated[i];
    absolute += std::abs(difference);
    sum += scan.counts[i];
    weighted += w * difference * difference;
    weightedObserved += w * scan.counts[i] * scan.counts[i];
  }
  // Degrees of freedom are the points less the refined values. From 30 to 60 in steps of 0.02
  // there are 1501 points, and 11 values and 4 intensities leave 1486.
  const double freedom = static_cast<double>(scan.twoTheta.size() - r.refined);
  EXPECT_NEAR(r.rp, absolute / sum, 1e-12);
  EXPECT_NEAR(r.rwp, std::sqrt(weighted / weightedObserved), 1e-12);
  EXPECT_NEAR(r.rexp, std::sqrt(freedom / weightedObserved), 1e-12);
  EXPECT_NEAR(r.chi2, weighted / freedom, 1e-9 * r.chi2);

  // Stopped before it settles, the fit says so on its status line.
  s.maxCycles = 2;
  const FitResult stopped = leBailFit(scan, s);
  // Running out of cycles is not a failure: the result stays ok and its figures can be used, but
  // the status line marks it as doubtful.
  ASSERT_TRUE(stopped.ok);
  EXPECT_EQ(fitStatusLine(stopped), "status doubtful: not converged in 2 cycles");
}

// Scans the fit cannot take are refused with the reason, and nothing is
// written for them.
TEST(LeBailRefusals, RefusesScansItCannotFit) {
  TrueScan t;
  t.a = 6.45;
  t.from = 30;
  t.to = 60;
  const std::vector<FitClass> classes = classesAt({35, 42, 51, 57}, t.a, t.wavelength);
  const FitScan good = drawScan(classes, t, 3);
  struct Case {
    const char* name;
    std::function<void(FitScan&, FitSetup&)> change;
    const char* problem;
  };
  // Points are numbered from 1 in the messages. Swapping indices 10 and 11 leaves index 10 above
  // its predecessor and index 11 below, so the message names point 12.
  const Case cases[] = {
      {"no class in range",
       [](FitScan& s, FitSetup&) {
         // The range moves from 30 to 60 up to 90 to 120 degrees, beyond the last line at 57.
         for (double& x : s.twoTheta) x += 60;
       },
       "no class of the list has a line in the scan's range, 2theta 90 to 120 degrees"},
      {"steps not ascending", [](FitScan& s, FitSetup&) { std::swap(s.twoTheta[10], s.twoTheta[11]); },
       "point 12 of the scan does not follow its predecessor in 2theta"},
      {"sigma zero", [](FitScan& s, FitSetup&) { s.sigma[4] = 0; },
       "point 5 of the scan has a sigma that is not positive"},
      {"counts not a number", [](FitScan& s, FitSetup&) { s.counts[0] = NAN; }, "point 1 of the scan is not a number"},
      {"columns of unequal length", [](FitScan& s, FitSetup&) { s.sigma.pop_back(); },
       "the scan's 2theta, counts and sigma differ in length"},
      {"fewer points than values",
       [](FitScan& s, FitSetup&) {
         // The points left run from 30.00 to 30.22 and, once moved, from 34.90 to 35.12, so just
         // the line at 35 is in range. Its one intensity is among the 16 values, along with the
         // constants, the profile, the asymmetry and the background.
         for (auto* v : {&s.twoTheta, &s.counts, &s.sigma}) v->erase(v->begin() + 12, v->end());
         for (double& x : s.twoTheta) x += 4.9;  // 34.9 to 35.1: one line in range
       },
       "the scan's 12 points are too few for 16 values to refine"},
      {"holding a value the fit lacks",
       [](FitScan&, FitSetup& s) {
         // eta exists in this fit but c does not, since the classes have no axis part; the message
         // names the missing one.
         s.held = {"eta", "c"};
       },
       "there is no value c to hold in this fit"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FitScan scan = good;
    FitSetup s;
    s.classes = classes;
    s.n = 6;
    s.a = t.a;
    s.wavelength = t.wavelength;
    k.change(scan, s);
    const FitResult r = leBailFit(scan, s);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.problem, k.problem);
    // A refused fit still has a report, one status line with the reason, while its curve file is
    // empty.
    EXPECT_EQ(fitReport(s, r), "status failed: " + std::string(k.problem) + "\r\n");
    EXPECT_EQ(fitCsv(scan, r), "");
  }
}

}  // namespace
}  // namespace korvale::testing
