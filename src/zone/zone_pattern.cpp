/*
 * Turns a zone-axis request on a prepared run into a list of diffraction spots, and writes that
 * list as CSV and as text. computeZonePattern checks the request, fixes the frame of the axis and
 * lets a recursive walk over the index orders hand candidate vectors to a visitor, which keeps
 * those that pass its length, qi, excitation and extinction tests. With a model, amplitudes are
 * summed over the elements during the walk, and the intensities are scaled once the strongest is
 * known. The pattern grows in a local object and is moved out at the end, so a returned problem
 * leaves the caller's pattern untouched.
 */
#include "zone/zone_pattern.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>

#include "generation/enumeration_bounds.h"
#include "generation/extinction.h"
#include "generation/layer_plot.h"
#include "structure/structure_factor.h"
#include "structure/xraylib_functions.h"
#include "text/format.h"
#include "zone/electron.h"

namespace korvale {

namespace {

// Twelve significant digits without trailing zeros: 200 reads "200" and 0.02 reads "0.02" in the
// messages.
std::string numberText(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.12g", v);
  return buffer;
}

// Infinity passes v > 0, so finiteness needs its own test; NaN fails both.
bool positiveNumber(double v) { return std::isfinite(v) && v > 0; }

// The model split by element: each part's F without form factors, so that
// the electron factor of its element multiplies it.
struct ElementPart {
  PreparedModel prepared;
  ElectronFactor factor;
};

// Surfaces are gathered per atomic number, and the map makes the parts run by ascending number
// whatever order the model lists them in. A model without surfaces gives no parts, so its
// amplitudes stay 0.
std::vector<ElementPart> elementParts(const StructureModel& model) {
  std::map<int, StructureModel> byElement;
  for (const AtomicSurface& s : model.surfaces) {
    StructureModel& part = byElement[s.atomicNumber];
    part.n = model.n;
    part.surfaces.push_back(s);
  }
  std::vector<ElementPart> parts;
  for (const auto& [z, part] : byElement) {
    FactorTerms terms;
    // computeZonePattern multiplies each part by its electron factor; with the form factors left
    // on, the atoms' scattering would enter twice.
    terms.formFactors = false;
    // A plain variable for the lambda to capture by value: a structured binding cannot be captured
    // before C++20, and a reference would dangle once byElement is gone.
    const int atomicNumber = z;
    parts.push_back({prepareModel(part, terms),
                     electronFactor(atomicNumber, [atomicNumber](double q) { return formFactor(atomicNumber, q); })});
  }
  return parts;
}

// Replaces n nested index loops by recursion. The reference members only point at the caller's
// objects, which must outlive the walk.
struct Enumeration {
  const BasisMatrix& R;
  int n;
  const EnumerationBounds& bounds;
  const std::array<int16_t, 6>& orders;
  const std::function<void(const IndexVector&)>& visit;
  std::array<int, 6> h{};

  // used is the sum of what usedByIndex returned for the indices before k, so a walk starts with
  // walk(0, 0). At k == n the vector is complete and goes to the visitor.
  void walk(int k, double used) {
    if (k == n) {
      IndexVector v;
      for (int i = 0; i < n; ++i) v.h[i] = static_cast<int16_t>(h[i]);
      visit(v);
      return;
    }
    // Only the magnitude of an order counts: -3 spans -3 to 3 just as 3 does.
    const int m = std::abs(static_cast<int>(orders[k]));
    IndexInterval interval;
    // The bounds merely shorten the loops. Without usable ones the full range from -m to m is
    // walked, and the visitor's own tests still decide.
    if (bounds.usable) {
      interval = allowedInterval(bounds, k, h, used, m);
    } else {
      interval.lo = -m;
      interval.hi = m;
    }
    // An interval with hi below lo runs no pass, which ends this branch.
    for (int value = interval.hi; value >= interval.lo; --value) {
      h[k] = value;
      walk(k + 1, bounds.usable ? used + usedByIndex(bounds, k, value, interval) : 0);
    }
    // allowedInterval is handed the whole array, so an index not chosen yet must read 0 there and
    // not the last value of an earlier branch.
    h[k] = 0;
  }
};

}  // namespace

std::optional<std::string> zoneRequestProblem(const ZoneRequest& r) {
  if (!positiveNumber(r.gMax)) return "g-max " + numberText(r.gMax) + " is not a positive number of 1/Angstrom";
  if (!positiveNumber(r.excitation))
    return "excitation " + numberText(r.excitation) + " is not a positive number of 1/Angstrom";
  if (!positiveNumber(r.kiloVolts) || r.kiloVolts > 1e5)
    return "high voltage " + numberText(r.kiloVolts) + " kV is not a positive number up to 100000";
  // Unlike the other numbers, 0 is accepted here: it switches the shape factor off.
  if (!std::isfinite(r.thickness) || r.thickness < 0)
    return "thickness " + numberText(r.thickness) + " is not a number of Angstrom of 0 or more";
  return std::nullopt;
}

std::optional<std::string> computeZonePattern(const Program& program, const ZoneRequest& request,
                                              const StructureModel* model, ZonePattern& pattern) {
  if (std::optional<std::string> problem = zoneRequestProblem(request)) return problem;
  const RunState& run = program.run;
  const RunParameters& params = program.params;
  const int n = run.n;
  ZonePattern out;
  out.n = n;
  if (std::optional<std::string> problem = parseZoneAxis(request.axis, n, run.plan.axialOrder, out.axis))
    return problem;
  out.a = params.latticeA;
  out.c = n == 6 ? out.a : params.latticeC;
  if (!positiveNumber(out.a) || !positiveNumber(out.c)) return "the lattice constants are not positive";
  if (std::optional<std::string> problem =
          zoneFrame(out.axis, run.basis, run.inverse, n, run.plan, out.a, out.c, out.frame))
    return problem;
  if (model && model->n != n)
    return "the model is " + std::to_string(model->n) + "-dimensional, the run " + std::to_string(n) + "-dimensional";
  std::vector<ElementPart> parts;
  // Loading comes before elementParts, because the electron factors are built on formFactor.
  if (model) {
    std::string why;
    if (!xraylibFunctions(&why)) return "the form factors cannot be loaded: " + why;
    parts = elementParts(*model);
  }

  const SpaceGroupEntry& group = program.table.entry(params.spaceGroupNumber);
  out.groupSymbol = trimBlanks(group.symbol);
  out.qiMax = params.qiMax;
  out.orders = run.plan.maximumOrders;
  out.gMax = request.gMax;
  out.excitationLimit = request.excitation;
  out.kiloVolts = request.kiloVolts;
  out.wavelength = electronWavelength(request.kiloVolts);
  out.thickness = request.thickness;
  out.withModel = model != nullptr;
  const double k = 1 / out.wavelength;

  // The run's ellipsoid with the theta limit replaced by |g| <= gMax: a
  // wavelength of 2 / gMax at 90 degrees, widened against its rounding to
  // single precision (the exact test below decides).
  RunParameters limits = params;
  // For gMax 1 the wavelength is about 1.99998, so |g| = 2 sin(theta) / wavelength reaches about
  // 1.00001 at 90 degrees, a little more than the visitor accepts.
  limits.wavelength = static_cast<float>(2 / (request.gMax * (1 + 1e-5)));
  limits.thetaMin = 0;
  limits.thetaMax = 90;
  const EnumerationBounds bounds = enumerationBounds(run.inverse, n, limits);
  const double qiLimit = acceptanceLimits(params).qiMax;
  // The slack keeps a vector whose length equals gMax but for rounding in double precision.
  const double gLimit = request.gMax * (1 + 1e-12);
  const ExtinctionContext extinction = makeExtinctionContext(n, group, run.inverse, run.plan, run.pointGroup);

  Diffraction setting;
  setting.inverse = run.inverse;
  setting.n = n;
  setting.a = out.a;
  setting.c = out.c;
  // The electron wavelength, not the one in the run's parameters.
  setting.wavelength = out.wavelength;

  const std::function<void(const IndexVector&)> visit = [&](const IndexVector& h) {
    const std::array<double, 6> g = reciprocalVector(run.inverse, n, h);
    const PhysicalVector p = physicalReciprocal(g, n, out.a, out.c);
    const double size = length(p);
    // Written as a negation so that NaN is dropped together with the zero vector.
    if (!(size > 0) || size > gLimit) return;
    double qi2 = 0;
    // The internal components are 2 and 3 for n = 5, where 4 is left out, and 3 to 5 otherwise.
    for (int i = n == 5 ? 2 : 3; i < (n == 5 ? 4 : 6); ++i) qi2 += g[i] * g[i];
    const double qi = std::sqrt(qi2);
    if (qi > qiLimit) return;
    ZoneSpot spot;
    spot.gz = dot(p, out.frame.beam);
    // The header's formula multiplied out, with k along the beam. For gz = 0 and k = 40, a |g| of
    // 1 gives -1/80 = -0.0125, inside a limit of 0.02, while a |g| of 2 gives -0.05 and is
    // dropped.
    spot.excitation = -spot.gz - size * size / (2 * k);
    if (!(std::abs(spot.excitation) < request.excitation)) return;
    if (isExtinct(extinction, h)) return;
    spot.indices = h;
    spot.gx = dot(p, out.frame.x);
    spot.gy = dot(p, out.frame.y);
    spot.g = size;
    spot.qi = qi;
    spot.discRadius = discRadius(qi, params.qiMax);
    spot.inPlane = std::abs(spot.gz) < 1e-9;
    if (model) {
      // |g| = 2 sin(theta) / lambda, so half of it is the sin(theta) / lambda that form factors
      // are tabulated by.
      const double q = size / 2;
      std::complex<double> f = 0;
      // The complex amplitudes are added before squaring, so that the elements interfere; adding
      // intensities would lose the phases.
      for (const ElementPart& part : parts) f += part.factor(q) * structureFactor(part.prepared, setting, h);
      spot.intensity = std::norm(f);
      if (request.thickness > 0) spot.intensity *= averagedShapeFactor(spot.excitation, request.thickness);
    }
    out.spots.push_back(spot);
  };
  Enumeration walk{run.inverse, n, bounds, run.plan.maximumOrders, visit};
  walk.walk(0, 0);

  if (model) {
    double largest = 0;
    for (const ZoneSpot& s : out.spots) largest = std::max(largest, s.intensity);
    // Intensities of 50 and 200 become 25 and 100. When all are 0 they stay 0 instead of becoming
    // NaN from 0 / 0.
    for (ZoneSpot& s : out.spots) s.intensity = largest > 0 ? 100 * s.intensity / largest : 0;
  }
  // The visitor lets no NaN length through, which this comparison needs to be a valid ordering.
  std::stable_sort(out.spots.begin(), out.spots.end(), [](const ZoneSpot& l, const ZoneSpot& r) {
    if (l.g != r.g) return l.g < r.g;
    return l.indices.h > r.indices.h;
  });
  pattern = std::move(out);
  return std::nullopt;
}

std::string zoneCsv(const ZonePattern& pattern) {
  std::string csv;
  for (int k = 1; k <= pattern.n; ++k) csv += "h" + std::to_string(k) + ",";
  csv += "gx,gy,g,qi,excitation_error,intensity,in_plane\r\n";
  char buffer[256];
  for (const ZoneSpot& s : pattern.spots) {
    for (int k = 0; k < pattern.n; ++k) csv += std::to_string(s.indices.h[k]) + ",";
    std::snprintf(buffer, sizeof buffer, "%.12f,%.12f,%.12f,%.12f,%.12f,", s.gx, s.gy, s.g, s.qi, s.excitation);
    csv += buffer;
    // NaN marks a pattern without a model. The field is then empty, so the row ends in ",,1" or
    // ",,0" and keeps its number of columns.
    if (!std::isnan(s.intensity)) {
      std::snprintf(buffer, sizeof buffer, "%.12g", s.intensity);
      csv += buffer;
    }
    csv += s.inPlane ? ",1\r\n" : ",0\r\n";
  }
  return csv;
}

namespace {

// Components that are 0 but for rounding are written 0, not -0.000000.
std::string component(double v) { return formatFixed(std::abs(v) < 5e-7 ? 0.0 : v, 0, 6); }

std::string vectorText(const PhysicalVector& v) {
  return "(" + component(v[0]) + ", " + component(v[1]) + ", " + component(v[2]) + ")";
}

}  // namespace

std::string zoneDescription(const ZonePattern& pattern) {
  std::string direct;
  if (pattern.axis.hasDirect) {
    direct = " [";
    for (int k = 0; k < pattern.n; ++k) direct += (k ? " " : "") + numberText(pattern.axis.direct[k]);
    direct += "]";
  }
  std::size_t inPlane = 0;
  // Each bool adds 1 or 0.
  for (const ZoneSpot& s : pattern.spots) inPlane += s.inPlane;
  return "zone axis " + pattern.axis.name + direct + ": beam along (x, y, z) = " + vectorText(pattern.frame.beam) +
         "\npicture x axis along " + vectorText(pattern.frame.x) + ", y axis along " + vectorText(pattern.frame.y) +
         "\nelectron wavelength " + formatFixed(pattern.wavelength, 0, 6) + " A at " +
         formatFixed(pattern.kiloVolts, 0, 1) + " kV; " + std::to_string(pattern.spots.size()) + " spots, " +
         std::to_string(inPlane) + " in the plane normal to the beam\n";
}

// baseName goes in as given, so a sub-folder or an extension in it stays in the result.
std::string zoneFileName(const std::string& baseName, const ZoneAxis& axis, const std::string& extension) {
  return "DATA\\" + baseName + ".zone-" + axis.fileLabel + extension;
}

}  // namespace korvale
