// The zone axis of a pattern: a named axis of the run's basis or an explicit
// direction of its direct lattice, and the physical frame it gives (the beam
// and the picture's axes).
#pragma once

#include <array>
#include <optional>
#include <string>

#include "matrices/basis_matrix.h"
#include "spacegroups/run_preparation.h"

namespace korvale {

// A physical vector (x, y, z): for n = 6 the parallel components g1, g2, g3,
// for n = 5 the plane's g1, g2 and the periodic axis g5.
using PhysicalVector = std::array<double, 3>;

// The axis as asked for. Named axes: for n = 6, "5" = [1 0 0 0 0 0], "3" =
// [1 1 1 0 0 0] and "2" = [1 1 0 0 0 0] in the basis's direct coordinates;
// for n = 5, the periodic axis "10", "8" or "12" (the run's axial order) =
// [0 0 0 0 1], and the in-plane two-fold axes "2" (along the reference
// direction, the lines of mirror class A) and "2'" (turned from it by the
// mirror step of class B, the lines of class B). Otherwise n numbers
// "u1,...,un": a direction of the direct lattice, projected to physical space.
struct ZoneAxis {
  std::string name;                // "5", "2'", or the explicit direction as written back, "1,1,0,0,0,0"
  std::string fileLabel;           // for file names: the name, "2'" as "2prime"
  bool hasDirect = false;          // the in-plane two-fold axes of n = 5 are given physically only
  std::array<double, 6> direct{};  // u1..un
  PhysicalVector physical{};       // the named in-plane axes' direction, unit length
};

// Reads the axis for a run of dimension n and axial order (1, 8, 10, 12).
// Returns why it cannot be used (the text is named), or nothing.
std::optional<std::string> parseZoneAxis(const std::string& text, int n, int axialOrder, ZoneAxis& axis);

// The physical frame: the beam along the axis, the picture's x axis the part
// perpendicular to the beam of the first reciprocal basis vector a_j* not
// parallel to it, and y = beam x x. Unit vectors; in the picture the beam
// comes towards the viewer.
struct ZoneFrame {
  PhysicalVector beam{}, x{}, y{};
};

// The physical part of the direct vector sum of u_j d_j (D the run's basis,
// loaded with a = c = 1), scaled by a in the plane and c along the axis.
PhysicalVector physicalDirect(const BasisMatrix& D, int n, const std::array<double, 6>& u, double a, double c);
// The physical part of a reciprocal vector g (R's row combination), in 1/Angstrom.
PhysicalVector physicalReciprocal(const std::array<double, 6>& g, int n, double a, double c);

// The frame of the axis for the run's basis D, inverse R and plan, or why
// there is none (a direction without a physical part).
std::optional<std::string> zoneFrame(const ZoneAxis& axis, const BasisMatrix& D, const BasisMatrix& R, int n,
                                     const RunPlan& plan, double a, double c, ZoneFrame& frame);

double dot(const PhysicalVector& u, const PhysicalVector& v);
double length(const PhysicalVector& u);

}  // namespace korvale
