// A structure model: the atomic surfaces (occupation domains) of the
// n-dimensional cell, read from a text file.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_problem.h"
#include "platform/stop_token.h"

namespace korvale {

enum class SurfaceShape { sphere, disc, polygon };

// One atomic surface. Lengths in units of the lattice constant a (the unit
// of qi); B values in square Angstrom.
struct AtomicSurface {
  std::string label;
  std::string element;
  int atomicNumber = 0;
  std::array<double, 6> position{};  // fractional coordinates x1..xn of the cell
  SurfaceShape shape = SurfaceShape::sphere;
  double radius = 0;          // sphere, disc; circumradius of a polygon
  int sides = 0;              // polygon
  double firstVertexDeg = 0;  // polygon: from internal axis 1 towards axis 2
  double occupancy = 1;
  double bParallel = 0;
  double bPerpendicular = 0;
};

struct StructureModel {
  int n = 0;
  std::vector<AtomicSurface> surfaces;
};

// Bounds that no real model reaches.
inline constexpr std::size_t kMaxSurfaces = 10000;
inline constexpr std::size_t kMaxModelFileBytes = std::size_t{16} << 20;

// The ranges of a surface's values that give finite structure factors: a
// size (in units of a) up to kMaxSurfaceSize, a polygon's first vertex within
// a turn either way, B values from 0 (a negative B grows without end with s)
// to kMaxB square Angstrom.
inline constexpr double kMaxSurfaceSize = 100;
inline constexpr double kMaxB = 1000;

// What is wrong with a surface's values, or nothing; the message names the
// value as written ("B_perp -50 outside 0-1000").
std::optional<std::string> surfaceValueProblem(const AtomicSurface& surface);

// Reads "atom LABEL ELEMENT x1 ... xn SHAPE SIZE... OCCUPANCY B_PAR B_PERP"
// lines for a run of dimension n (blank lines and lines starting with "#"
// skipped). SHAPE: "sphere R" (n = 6), "disc R" or "polygon N R PHI" (n = 5).
// At least one surface is needed.
// The file at exactly this path: a device or a folder is refused (66), a
// pipe is read like a file; stop ends a wait for a pipe's writer (130).
std::optional<InputProblem> readModel(const std::string& path, int n, StructureModel& model,
                                      const StopToken& stop = {});
// The same from the file's text (name only for messages).
std::optional<InputProblem> parseModel(const std::string& text, const std::string& name, int n, StructureModel& model);

// The atomic number of a chemical symbol with X-ray form factors, or 0.
int atomicNumberOf(const std::string& symbol);

}  // namespace korvale
