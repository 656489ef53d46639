// Structure factors of a quasicrystal from the atomic surfaces of its
// n-dimensional cell, and the powder intensities of a merged list.
#pragma once

#include <array>
#include <complex>
#include <functional>
#include <vector>

#include "generation/reflection.h"
#include "matrices/basis_matrix.h"
#include "platform/stop_token.h"
#include "powder/merge.h"
#include "structure/model.h"

namespace korvale {

// The run's geometry: the stored inverse R (row j the reciprocal basis vector
// of hj, in units of 1/a), the dimension and the constants in Angstrom.
struct Diffraction {
  BasisMatrix inverse;
  int n = 0;
  double a = 0, c = 0, wavelength = 0;
};

// What F includes besides the surfaces and phases; the physics checks set
// both off (f = 1, B = 0).
struct FactorTerms {
  bool formFactors = true;
  bool debyeWaller = true;
};

// A model prepared for many reflections: the polygons' vertices worked out once.
struct PreparedModel {
  StructureModel model;
  std::vector<std::vector<std::array<double, 2>>> vertices;  // per surface (polygons only)
  FactorTerms terms;
};
PreparedModel prepareModel(const StructureModel& model, FactorTerms terms = {});

// The internal part q_perp of h's reciprocal vector: (g3, g4) for n = 5,
// (g4, g5, g6) for n = 6 (the third component 0 for n = 5); its length is qi.
std::array<double, 3> internalPart(const BasisMatrix& R, int n, const IndexVector& h);

// X-ray form factor f0 of an element at s = sin(theta) / lambda (1/Angstrom).
double formFactor(int atomicNumber, double s);

// F(h) = sum over surfaces of occupancy f(s) exp(-B_par s^2) exp(-B_perp s_perp^2)
// G(q_perp) exp(2 pi i h.x), s = 1 / (2d), s_perp = qi / (2a).
std::complex<double> structureFactor(const PreparedModel& prepared, const Diffraction& setting, const IndexVector& h);

// F(0) with the same terms: the sum of occupancy times size (times f(0)).
double forwardStructureFactor(const PreparedModel& prepared);

// (1 + cos^2 2theta) / (sin^2 theta cos theta), theta in degrees.
double lorentzPolarisation(double thetaDeg);

// Each class of the merged list with |F| of its listed member and its
// intensity LP(theta) times the sum of |F|^2 over its members (the rows of
// table, the list the classes were merged from), scaled so that the largest
// is 100. The order is that of merged.classes. stop, when given, is asked
// every thousand rows or so; once it answers true the computation ends with
// EscapeDuringRun.
std::vector<ClassIntensity> classIntensities(const MergedList& merged, const std::vector<IndexVector>& table,
                                             const PreparedModel& prepared, const Diffraction& setting,
                                             const StopToken& stop = {});

// The same in two steps: |F| of every row of the table (they need no
// classes), then the classes' intensities from them. stop is asked every few
// thousand rows; once it asks to stop, the rows left are skipped.
std::vector<double> rowMagnitudes(const std::vector<IndexVector>& table, const PreparedModel& prepared,
                                  const Diffraction& setting, const StopToken& stop = {});
std::vector<ClassIntensity> classIntensities(const MergedList& merged, const std::vector<double>& rowMagnitudes);

}  // namespace korvale
