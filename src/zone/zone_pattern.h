// A zone-axis electron diffraction pattern of a run: the spots near the
// Ewald sphere with the beam along a zone axis, their intensities from a
// structure model (or, without one, the layer plot's disc size), the spot
// table as CSV and the description of the frame.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "generation/program.h"
#include "generation/reflection.h"
#include "structure/model.h"
#include "zone/zone_axis.h"

namespace korvale {

struct ZoneRequest {
  std::string axis = "5";
  double gMax = 1.0;         // 1/Angstrom, physical |g|
  double excitation = 0.02;  // 1/Angstrom, |s| below it
  double kiloVolts = 200;
  double thickness = 0;  // Angstrom; 0: no shape factor
};

// Why a request's numbers cannot be used (the value is named), or nothing.
std::optional<std::string> zoneRequestProblem(const ZoneRequest& request);

struct ZoneSpot {
  IndexVector indices;
  double gx = 0, gy = 0;  // 1/Angstrom in the picture's frame
  double gz = 0;          // along the beam
  double g = 0;           // |g|, 1/Angstrom
  double qi = 0;          // internal length, as the result table gives it
  double excitation = 0;  // s = (k^2 - |k + g|^2) / (2k), 1/Angstrom
  // Kinematic, the strongest spot 100; NaN without a model.
  double intensity = std::numeric_limits<double>::quiet_NaN();
  // The layer plot's disc radius for qi (points): the size without a model.
  double discRadius = 0;
  bool inPlane = false;  // in the plane normal to the beam (gz zero but for rounding, below 1e-9)
};

struct ZonePattern {
  int n = 0;
  ZoneAxis axis;
  ZoneFrame frame;
  std::string groupSymbol;  // trimmed
  double a = 0, c = 0;      // Angstrom (c = a for n = 6)
  float qiMax = 0;
  std::array<int16_t, 6> orders{};
  double gMax = 0, excitationLimit = 0, kiloVolts = 0, wavelength = 0, thickness = 0;
  bool withModel = false;
  // By |g|, then by indices (descending, as the result table runs).
  std::vector<ZoneSpot> spots;
};

// The pattern of a run that prepareGeneration has prepared in program: the
// run's space group (its extinctions as the run decides them), maximum
// orders and qi limit, every index vector with |g| <= gMax (the theta limits
// do not apply) and |s| below the excitation limit, the beam along the axis
// with k = 1 / lambda. With a model (of the run's dimension): |F|^2 with
// electron scattering factors (Mott-Bethe from xraylib's f0, which must be
// loadable), times the averaged shape factor when a thickness is given.
// Returns why the pattern cannot be made, or nothing.
std::optional<std::string> computeZonePattern(const Program& program, const ZoneRequest& request,
                                              const StructureModel* model, ZonePattern& pattern);

// "h1,...,hn,gx,gy,g,qi,excitation_error,intensity,in_plane" and one row per
// spot, CR LF; the intensity empty without a model, in_plane 1 or 0.
std::string zoneCsv(const ZonePattern& pattern);

// Lines stating the axis, the beam's and the picture's x axis's physical
// directions, the wavelength and the number of spots.
std::string zoneDescription(const ZonePattern& pattern);

// "DATA\\" + base name + ".zone-" + the axis's file label + extension (".csv", ".png", ".pdf").
std::string zoneFileName(const std::string& baseName, const ZoneAxis& axis, const std::string& extension);

}  // namespace korvale
