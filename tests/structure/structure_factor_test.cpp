// Structure factors: Friedel's law, real F of a centrosymmetric model, the
// form and Debye-Waller factors, and the powder intensities of a merged list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "generation/lattice_symmetry.h"
#include "generation/laue_class.h"
#include "generation/program.h"
#include "structure/shipped_basis.h"
#include "structure/surface_transform.h"

namespace korvale::testing {
namespace {

StructureModel parsed(const std::string& text, int n) {
  StructureModel model;
  const std::optional<InputProblem> problem = parseModel(text, "test model", n, model);
  EXPECT_FALSE(problem) << problem->message;
  return model;
}

StructureModel shippedModel(const char* name, int n) {
  StructureModel model;
  EXPECT_FALSE(readModel((sourceDir() / "data/models" / name).string(), n, model));
  return model;
}

// Counts through all (2 order + 1)^n codes and reads each as n digits in base 2 order + 1, shifted
// down by order, the first index running fastest. With n = 5 and order = 2 there are 3125 codes,
// and code 7 has digits 2, 1, 0, 0, 0, giving (0, -1, -2, -2, -2). The zero vector is included,
// and n must not exceed the six entries of an IndexVector.
std::vector<IndexVector> boxOfIndices(int n, int order) {
  std::vector<IndexVector> out;
  IndexVector h;
  const int count = static_cast<int>(std::pow(2 * order + 1, n));
  for (int code = 0; code < count; ++code) {
    int rest = code;
    for (int k = 0; k < n; ++k) {
      h.h[k] = static_cast<int16_t>(rest % (2 * order + 1) - order);
      rest /= 2 * order + 1;
    }
    out.push_back(h);
  }
  return out;
}

IndexVector negated(const IndexVector& h) {
  IndexVector m;
  for (int k = 0; k < 6; ++k) m.h[k] = static_cast<int16_t>(-h.h[k]);
  return m;
}

TEST(StructureFactor, FriedelPairsHaveEqualModulus) {
  // Surfaces at general positions, of different elements, with B values: F
  // is complex, and |F(h)| = |F(-h)| all the same.
  const ShippedBasis dec = shippedBasis(1);
  const StructureModel model = parsed(
      "atom A Al 0.13 0.31 0.07 0.61 0.22 polygon 5 0.4 11 0.9 0.8 1.5\n"
      "atom B Ni 0.71 0.05 0.43 0.19 0.5 disc 0.3 0.6 0.5 2.0\n"
      "atom C Co 0.5 0.5 0.5 0.5 0.75 polygon 7 0.35 3 1 0 0\n",
      5);
  const PreparedModel prepared = prepareModel(model);
  const Diffraction setting = diffraction(dec, 2.45, 4.08, 1.5406);
  int complexOnes = 0;
  for (const IndexVector& h : boxOfIndices(5, 2)) {
    const std::complex<double> f = structureFactor(prepared, setting, h);
    const std::complex<double> g = structureFactor(prepared, setting, negated(h));
    // The tolerance is absolute for weak reflections and relative for strong ones: 1e-12 at F = 0,
    // about 1e-10 at |F| = 100.
    EXPECT_NEAR(std::abs(f), std::abs(g), 1e-12 * (1 + std::abs(f)));
    // Real form factors: F(-h) is the conjugate of F(h).
    EXPECT_NEAR(f.real(), g.real(), 1e-12 * (1 + std::abs(f)));
    EXPECT_NEAR(f.imag(), -g.imag(), 1e-12 * (1 + std::abs(f)));
    // Were F real throughout, the conjugate check could not tell F(-h) from an unconjugated copy
    // of F(h), so reflections with an imaginary part above 1% of the modulus are counted.
    if (std::abs(f.imag()) > 0.01 * std::abs(f)) ++complexOnes;
  }
  EXPECT_GT(complexOnes, 100);  // the check sees complex F, not only real ones
}

TEST(StructureFactor, ASurfaceOfSizeZeroContributesNothing) {
  const ShippedBasis dec = shippedBasis(1);
  const Diffraction setting = diffraction(dec, 2.45, 4.08, 1.5406);
  const std::string one = "atom A Al 0.13 0.31 0.07 0.61 0.22 polygon 5 0.4 11 0.9 0.8 1.5\n";
  const PreparedModel alone = prepareModel(parsed(one, 5));
  for (const char* zero :
       {"atom B Ni 0.7 0.1 0.4 0.2 0.5 disc 0 1 0 0\n", "atom B Ni 0.7 0.1 0.4 0.2 0.5 polygon 7 0 30 1 0 0\n"}) {
    SCOPED_TRACE(zero);
    const PreparedModel both = prepareModel(parsed(one + zero, 5));
    ASSERT_EQ(both.model.surfaces.size(), 2u);
    for (const IndexVector& h : boxOfIndices(5, 1)) {
      const std::complex<double> f = structureFactor(alone, setting, h);
      EXPECT_NEAR(std::abs(structureFactor(both, setting, h) - f), 0, 1e-12 * (1 + std::abs(f)));
    }
  }
}

TEST(StructureFactor, CentrosymmetricModelsGiveRealF) {
  struct Case {
    const char* model;
    int matrix;
    double a, c;
  };
  const Case cases[] = {{"decagonal-penrose.model", 1, 2.45, 4.08}, {"icosahedral-penrose.model", 4, 6.45, 6.45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const ShippedBasis basis = shippedBasis(c.matrix);
    const PreparedModel prepared = prepareModel(shippedModel(c.model, basis.n));
    const Diffraction setting = diffraction(basis, c.a, c.c, 1.5406);
    double largestImaginary = 0, largest = 0;
    for (const IndexVector& h : boxOfIndices(basis.n, 2)) {
      const std::complex<double> f = structureFactor(prepared, setting, h);
      // The two maxima are taken over the whole box and compared afterwards. A nearly extinct
      // reflection may have a rounding residue as large as its own modulus, so a ratio for each h
      // would be meaningless.
      largestImaginary = std::max(largestImaginary, std::abs(f.imag()));
      largest = std::max(largest, std::abs(f));
    }
    EXPECT_LT(largestImaginary, 1e-12 * largest);
    EXPECT_GT(largest, 1);
  }
}

TEST(StructureFactor, FormAndDebyeWallerFactors) {
  // Aluminium's f0 is its 13 electrons at s = 0 and falls with s.
  EXPECT_NEAR(formFactor(13, 0), 13, 0.05);
  EXPECT_LT(formFactor(13, 0.5), formFactor(13, 0.2));
  EXPECT_LT(formFactor(13, 0.2), formFactor(13, 0));

  const ShippedBasis dec = shippedBasis(1);
  const Diffraction setting = diffraction(dec, 2.45, 4.08, 1.5406);
  // Only the fifth coordinate is nonzero, so the phase depends on h5 alone: h5 = 1 turns F by 0.2
  // pi, or 36 degrees. The disc has radius 0.3 and occupancy 0.5; the two B values are appended
  // below.
  const std::string place = "atom A Fe 0 0 0 0 0.1 disc 0.3 0.5 ";
  const PreparedModel plain = prepareModel(parsed(place + "0 0\n", 5));
  const PreparedModel withB = prepareModel(parsed(place + "0.8 1.7\n", 5));
  // Both factors are switched off, so the B values 0.8 and 1.7 in this text must leave no trace in
  // F.
  const PreparedModel bare = prepareModel(parsed(place + "0.8 1.7\n", 5), FactorTerms{false, false});
  for (const IndexVector& h : boxOfIndices(5, 1)) {
    // The zero vector has no finite lattice spacing to derive s from; the other 242 of the 243
    // vectors are checked.
    if (h.h == IndexVector{}.h) continue;
    const ReflectionParts parts = reflectionParts(dec.inverse, 5, h);
    // Bragg's law gives sin(theta) / lambda = 1 / (2d), so d = 2 means s = 0.25 and 0.8 s^2 =
    // 0.05. The perpendicular part uses qi / a in place of 1 / d: qi = 1 gives sPerp = 0.204 and
    // 1.7 sPerp^2 = 0.071.
    const double s = 1 / (2 * latticeSpacing(parts, 2.45, 4.08));
    const double sPerp = parts.qi / (2 * 2.45);
    const std::complex<double> f = structureFactor(plain, setting, h);
    const std::complex<double> fb = structureFactor(withB, setting, h);
    EXPECT_NEAR(std::abs(fb), std::abs(f) * std::exp(-0.8 * s * s - 1.7 * sPerp * sPerp), 1e-12);
    // Without form factor and B: occupancy times G times the phase 2 pi h5 0.1.
    const std::complex<double> g =
        0.5 * discTransform(0.3, parts.qi) * std::polar(1.0, 2 * std::numbers::pi * 0.1 * h.h[4]);
    EXPECT_NEAR(std::abs(structureFactor(bare, setting, h) - g), 0, 1e-12);
    // Moduli suffice here because the line above has already fixed the phase; 26 is the atomic
    // number of iron.
    EXPECT_NEAR(std::abs(f), std::abs(g) * formFactor(26, s), 1e-12);
  }
  // At h = 0 the transform is the disc's area, so the bare model gives 0.5 pi 0.3^2 = 0.141.
  EXPECT_NEAR(forwardStructureFactor(bare), 0.5 * std::numbers::pi * 0.09, 1e-15);
}

TEST(StructureFactor, LorentzPolarisation) {
  struct Case {
    double theta, lp;
  };
  // (1 + cos^2 2t) / (sin^2 t cos t)
  const Case cases[] = {
      {30, 1.25 / (0.25 * std::sqrt(3.0) / 2)}, {45, 1 / (0.5 * std::sqrt(0.5))}, {60, 1.25 / (0.75 * 0.5)}};
  // Angles are in degrees, and the numerator takes 2 theta while the denominator takes theta. At
  // 45 the cosine of 90 degrees vanishes, leaving 1 / (0.5 * 0.7071) = 2.83.
  for (const Case& c : cases) EXPECT_NEAR(lorentzPolarisation(c.theta), c.lp, 1e-12) << c.theta;
}

TEST(StructureFactor, AStopEndsTheMergeAndSkipsTheRowsMagnitudes) {
  // The merge and the rows' structure factors of a model run take the run's
  // stop: the merge ends with EscapeDuringRun, the magnitudes leave the rows
  // after a stop at 0.
  const ShippedBasis dec = shippedBasis(1);
  const Diffraction setting = diffraction(dec, 2.45, 4.08, 1.5406);
  const std::vector<IndexVector> table = boxOfIndices(5, 3);  // 16807 rows: several looks
  const Equivalence eq =
      chooseEquivalence(laueClassOf("P10/mmm"), findLatticePointGroup(dec.inverse, 5), dec.inverse, 5);
  int asked = 0;
  const StopToken counting{[&asked] {
    ++asked;
    return false;
  }};
  const MergedList merged = mergeReflections(table, dec.inverse, 5, 2.45, 4.08, 1.5406, "P10/mmm", eq, counting);
  EXPECT_FALSE(merged.classes.empty());
  EXPECT_GE(asked, 3);  // every thousand rows or so
  EXPECT_THROW(
      mergeReflections(table, dec.inverse, 5, 2.45, 4.08, 1.5406, "P10/mmm", eq, StopToken{[] { return true; }}),
      EscapeDuringRun);

  const PreparedModel prepared = prepareModel(shippedModel("decagonal-penrose.model", 5));
  const std::vector<double> all = rowMagnitudes(table, prepared, setting);
  ASSERT_EQ(all.size(), table.size());
  EXPECT_GT(*std::max_element(all.begin(), all.end()), 0);
  // Told to stop at its second look: the rows before it are formed, the
  // rest left at 0.
  std::atomic<bool> stop{false};
  int looks = 0;
  const StopToken atSecondLook{[&looks] { return ++looks == 2; }};
  const std::vector<double> cut = rowMagnitudes(table, prepared, setting, atSecondLook);
  ASSERT_EQ(cut.size(), table.size());
  EXPECT_EQ(looks, 2);
  std::size_t formed = 0;
  while (formed < cut.size() && cut[formed] == all[formed]) ++formed;
  EXPECT_GT(formed, 0u);
  EXPECT_LT(formed, table.size());
  for (std::size_t row = formed; row < cut.size(); ++row) ASSERT_EQ(cut[row], 0) << row;
  stop.store(true);
  const std::vector<double> none = rowMagnitudes(table, prepared, setting, StopToken{&stop});
  EXPECT_EQ(std::count(none.begin(), none.end(), 0.0), static_cast<std::ptrdiff_t>(none.size()));
}

TEST(StructureFactor, ClassIntensitiesSumTheMembers) {
  // Decagonal run: merged by 10/mmm; the shipped model has that symmetry, so
  // every member of a class has the same |F| and the intensity is m |F|^2 LP.
  const ShippedBasis dec = shippedBasis(1);
  const Diffraction setting = diffraction(dec, 2.45, 4.08, 1.5406);
  RunParameters p;
  p.latticeA = 2.45f;
  p.latticeC = 4.08f;
  p.wavelength = 1.5406f;
  p.thetaMin = 1;
  p.thetaMax = 70;
  p.qiMax = 2;
  std::vector<IndexVector> table;
  for (const IndexVector& h : boxOfIndices(5, 2)) {
    Reflection r;
    if (computeReflection(dec.inverse, 5, p, h, r)) table.push_back(h);
  }
  ASSERT_GT(table.size(), 100u);
  const Equivalence eq =
      chooseEquivalence(laueClassOf("P10/mmm"), findLatticePointGroup(dec.inverse, 5), dec.inverse, 5);
  ASSERT_TRUE(eq.bySymmetry);
  const MergedList merged = mergeReflections(table, dec.inverse, 5, 2.45, 4.08, 1.5406, "P10/mmm", eq);
  const PreparedModel prepared = prepareModel(shippedModel("decagonal-penrose.model", 5));
  const std::vector<ClassIntensity> intensities = classIntensities(merged, table, prepared, setting);
  ASSERT_EQ(intensities.size(), merged.classes.size());
  ASSERT_EQ(merged.rowClass.size(), table.size());
  double largest = 0;
  std::size_t strongest = 0;
  std::vector<double> raw;
  for (std::size_t k = 0; k < merged.classes.size(); ++k) {
    const PowderClass& pc = merged.classes[k];
    const double absF = std::abs(structureFactor(prepared, setting, pc.indices));
    EXPECT_NEAR(intensities[k].absF, absF, 1e-12 * (1 + absF));
    raw.push_back(pc.multiplicity * absF * absF * lorentzPolarisation(pc.theta));
    if (raw.back() > largest) largest = raw.back(), strongest = k;
  }
  EXPECT_EQ(intensities[strongest].intensity, 100);
  for (std::size_t k = 0; k < raw.size(); ++k) EXPECT_NEAR(intensities[k].intensity, 100 * raw[k] / largest, 1e-9) << k;
  // A stop is asked every thousand rows or so: true ends the intensities,
  // never true changes nothing.
  int calls = 0;
  const std::vector<ClassIntensity> asked =
      classIntensities(merged, table, prepared, setting, StopToken{[&] { return ++calls < 0; }});
  ASSERT_EQ(asked.size(), intensities.size());
  for (std::size_t k = 0; k < asked.size(); ++k) EXPECT_EQ(asked[k].intensity, intensities[k].intensity) << k;
  EXPECT_GE(calls, 1);
  EXPECT_THROW(classIntensities(merged, table, prepared, setting, StopToken{[] { return true; }}), EscapeDuringRun);
  // Each row's class holds the row's indices in its orbit: same d and qi.
  for (std::size_t row = 0; row < table.size(); ++row) {
    const PowderClass& pc = merged.classes[merged.rowClass[row]];
    const ReflectionParts parts = reflectionParts(dec.inverse, 5, table[row]);
    EXPECT_TRUE(nearlyEqual(parts.qi, pc.parts.qi)) << row;
  }
}

}  // namespace
}  // namespace korvale::testing
