/*
 * Sums, for one index vector, the contribution of each atomic surface to a complex structure
 * factor, and turns the magnitudes for a whole table into class intensities scaled to 100. A model
 * first goes through prepareModel, whose result is then read for each reflection. The table is
 * walked by one of two loops that differ in how a stop ends them: one returns what it has, the
 * other throws. Both feed the same summing over classes.
 */
#include "structure/structure_factor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "generation/program.h"
#include "powder/powder_geometry.h"
#include "structure/surface_transform.h"
#include "structure/xraylib_functions.h"

namespace korvale {

namespace {

constexpr double kPi = std::numbers::pi;

// For n = 5 the internal components are g[2] and g[3], and g[4] is left out; for n = 6 they are
// the last three.
std::array<double, 3> internalPartOf(const std::array<double, 6>& g, int n) {
  if (n == 5) return {g[2], g[3], 0};
  return {g[3], g[4], g[5]};
}

}  // namespace

PreparedModel prepareModel(const StructureModel& model, FactorTerms terms) {
  PreparedModel prepared;
  prepared.model = model;
  prepared.terms = terms;
  // One entry is pushed per surface, empty for shapes other than polygons, so that vertices[j]
  // belongs to surfaces[j].
  for (const AtomicSurface& s : model.surfaces) {
    prepared.vertices.push_back(s.shape == SurfaceShape::polygon ? polygonVertices(s.sides, s.radius, s.firstVertexDeg)
                                                                 : std::vector<std::array<double, 2>>{});
  }
  return prepared;
}

std::array<double, 3> internalPart(const BasisMatrix& R, int n, const IndexVector& h) {
  return internalPartOf(reciprocalVector(R, n, h), n);
}

double formFactor(int atomicNumber, double s) {
  // A model is read only with the library loaded (atomicNumberOf).
  const XraylibFunctions* xrl = xraylibFunctions();
  if (!xrl) return 0;
  xrl_error* error = nullptr;
  const double f = xrl->formFactorRayleigh(atomicNumber, s, &error);
  // The error object has to be freed here; the element then scatters nothing instead of ending the
  // run.
  if (error) {
    xrl->errorFree(error);
    return 0;
  }
  return f;
}

std::complex<double> structureFactor(const PreparedModel& prepared, const Diffraction& setting, const IndexVector& h) {
  const int n = setting.n;
  const std::array<double, 6> g = reciprocalVector(setting.inverse, n, h);
  const std::array<double, 3> qPerp = internalPartOf(g, n);
  const ReflectionParts parts = reflectionParts(g, n);
  const double d = latticeSpacing(parts, setting.a, setting.c);
  // A spacing that is not finite or not positive gives s = 0, the forward direction; d = 2 gives s
  // = 0.25.
  const double s = std::isfinite(d) && d > 0 ? 1 / (2 * d) : 0;
  const double sPerp = parts.qi / (2 * setting.a);
  const std::vector<AtomicSurface>& surfaces = prepared.model.surfaces;
  // Surfaces of one element share its form factor: looked up once.
  int lastElement = -1;
  double f = 1;
  std::complex<double> sum = 0;
  for (std::size_t j = 0; j < surfaces.size(); ++j) {
    const AtomicSurface& a = surfaces[j];
    double weight = a.occupancy;
    if (prepared.terms.formFactors) {
      // Only the preceding surface's element is remembered: the sequence 13, 13, 29, 13 takes
      // three lookups, so grouping surfaces by element saves calls.
      if (a.atomicNumber != lastElement) {
        f = formFactor(a.atomicNumber, s);
        lastElement = a.atomicNumber;
      }
      weight *= f;
    }
    if (prepared.terms.debyeWaller) {
      // exp(0) is 1 exactly: a model without displacements skips the call.
      const double exponent = -a.bParallel * s * s - a.bPerpendicular * sPerp * sPerp;
      if (exponent != 0) weight *= std::exp(exponent);
    }
    const std::complex<double> transform = a.shape == SurfaceShape::polygon
                                               ? polygonTransform(prepared.vertices[j], {qPerp[0], qPerp[1]})
                                               : surfaceTransform(a, qPerp);
    // Counted in whole turns until the reduction below: h.x = 2.75 becomes -0.25, an angle of
    // -pi/2.
    double phase = 0;
    for (int k = 0; k < n; ++k) phase += h.h[k] * a.position[k];
    // exp(2 pi i h.x) depends on h.x modulo 1 only; reducing first keeps the
    // argument small.
    phase = 2 * kPi * (phase - std::round(phase));
    sum += weight * transform * std::complex<double>(std::cos(phase), std::sin(phase));
  }
  return sum;
}

// At q = 0 the phases and displacement factors are 1 and each transform equals the surface's size,
// so neither is evaluated.
double forwardStructureFactor(const PreparedModel& prepared) {
  double sum = 0;
  for (const AtomicSurface& a : prepared.model.surfaces)
    sum += a.occupancy * surfaceSize(a) * (prepared.terms.formFactors ? formFactor(a.atomicNumber, 0) : 1);
  return sum;
}

// At 30 degrees this is 1.25 / (0.25 * 0.866), about 5.77; at 0 the divisor vanishes and the
// result is infinite.
double lorentzPolarisation(double thetaDeg) {
  const double t = thetaDeg * kPi / 180;
  const double c2 = std::cos(2 * t);
  const double st = std::sin(t);
  return (1 + c2 * c2) / (st * st * std::cos(t));
}

// After a stop the vector still has the table's length, with 0 in the rows not reached, so a
// caller must ask stop itself before using the result.
std::vector<double> rowMagnitudes(const std::vector<IndexVector>& table, const PreparedModel& prepared,
                                  const Diffraction& setting, const StopToken& stop) {
  constexpr std::size_t kRowsBetweenLooks = 1024;
  std::vector<double> magnitudes(table.size());
  for (std::size_t row = 0; row < table.size(); ++row) {
    if (row % kRowsBetweenLooks == 0 && stop.stopRequested()) break;
    magnitudes[row] = std::abs(structureFactor(prepared, setting, table[row]));
  }
  return magnitudes;
}

namespace {

// |F| of every row, asking for a stop every kRowsBetweenStops rows: a row
// costs a form factor and a transform per surface.
std::vector<double> stoppableMagnitudes(const std::vector<IndexVector>& table, const PreparedModel& prepared,
                                        const Diffraction& setting, const StopToken& stop) {
  constexpr std::size_t kRowsBetweenStops = 1024;
  std::vector<double> magnitudes(table.size());
  for (std::size_t row = 0; row < table.size(); ++row) {
    // Throwing keeps a partly filled table from being summed and scaled as if it were complete.
    if (row % kRowsBetweenStops == 0 && stop.stopRequested()) throw EscapeDuringRun{};
    magnitudes[row] = std::abs(structureFactor(prepared, setting, table[row]));
  }
  return magnitudes;
}

}  // namespace

std::vector<ClassIntensity> classIntensities(const MergedList& merged, const std::vector<double>& rowMagnitudes) {
  std::vector<ClassIntensity> out(merged.classes.size());
  std::vector<double> sumSquares(merged.classes.size(), 0);
  // rowClass[row] is the class of table row row, so the magnitudes must be in the order of the
  // table that was merged.
  for (std::size_t row = 0; row < rowMagnitudes.size() && row < merged.rowClass.size(); ++row) {
    const std::size_t k = merged.rowClass[row];
    const double absF = rowMagnitudes[row];
    sumSquares[k] += absF * absF;
    if (row == merged.classes[k].first) out[k].absF = absF;
  }
  double largest = 0;
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k].intensity = lorentzPolarisation(merged.classes[k].theta) * sumSquares[k];
    // An infinite or NaN product must not become the scale, or the finite intensities would be
    // lost.
    if (std::isfinite(out[k].intensity)) largest = std::max(largest, out[k].intensity);
  }
  // Products of 50 and 200 become 25 and 100; when no positive one exists, all are set to 0
  // instead of dividing by zero.
  for (ClassIntensity& c : out) c.intensity = largest > 0 ? 100 * c.intensity / largest : 0;
  return out;
}

std::vector<ClassIntensity> classIntensities(const MergedList& merged, const std::vector<IndexVector>& table,
                                             const PreparedModel& prepared, const Diffraction& setting,
                                             const StopToken& stop) {
  return classIntensities(merged, stoppableMagnitudes(table, prepared, setting, stop));
}

}  // namespace korvale
