// The merged reflection list of a powder pattern: the reflections of the
// result table grouped into classes of equivalent reflections, each with its
// multiplicity.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "generation/equivalence.h"
#include "generation/lattice_symmetry.h"
#include "generation/reflection.h"
#include "matrices/basis_matrix.h"
#include "matrices/icosahedral_conventions.h"
#include "platform/stop_token.h"
#include "powder/powder_geometry.h"

namespace korvale {

// One class of equivalent reflections.
struct PowderClass {
  IndexVector indices;    // its first member in the result table's order
  std::size_t first = 0;  // that member's position in the table (0-based)
  int multiplicity = 0;   // its members in the table
  ReflectionParts parts;
  double theta = 0;  // degrees, at the run's constants
  double d = 0;
};

struct MergedList {
  Equivalence equivalence;
  std::string symbol;  // the space group symbol, trimmed
  int n = 0;
  std::vector<PowderClass> classes;   // by theta, then qi, then first position
  std::vector<std::size_t> rowClass;  // per row of the table: its class in classes
  std::size_t cutClasses = 0;         // see countCutClasses; a comment line when not 0
  // What the list was computed at, for the CSV's comment lines.
  double a = 0, c = 0, wavelength = 0;  // Angstrom
  struct Limits {
    double thetaMin = 0, thetaMax = 0, qiMax = 0;  // degrees, degrees, units of 1/a
  };
  std::optional<Limits> limits;  // the run's, when the list is a run's
  // An icosahedral basis: the signs that give each class its
  // Cahn-Shechtman-Gratias pair (the CSV's columns N and M); a face-centred
  // group's pairs are those of its doubled cell divided by 4.
  std::optional<CsgSigns> csg;
  bool faceCentred = false;
  std::optional<double> hypercubicEdge;  // of a hypercubic basis, units of a
};

// A class's Cahn-Shechtman-Gratias pair; nothing without an icosahedral basis.
std::optional<CsgIndex> classCsgIndex(const MergedList& merged, const PowderClass& pc);

// A class's calculated strength: |F| of its listed member and the powder
// intensity of the class (largest of the list 100).
struct ClassIntensity {
  double absF = 0;
  double intensity = 0;
};

// Groups the result table's reflections (in table order). theta, d and qi are
// recomputed in double precision from the indices at a, c and the wavelength.
// With symmetry, a class is the orbit of its first member under the
// operations, as far as the table holds it; without, reflections whose d and
// qi agree to 1e-9 relative form a class.
// stop is asked every thousand rows or so; a stop throws EscapeDuringRun.
MergedList mergeReflections(const std::vector<IndexVector>& table, const BasisMatrix& R, int n, double a, double c,
                            double wavelength, const std::string& symbol, const Equivalence& equivalence,
                            const StopToken& stop = {});

// The classes whose orbit under the equivalence's operations has members
// outside the maximum orders: the index box cut them, so their
// multiplicities are short. 0 without symmetry.
std::size_t countCutClasses(const MergedList& merged, const std::array<int16_t, 6>& maximumOrders);

// The CSV text: comment lines (the group, the equivalence, the wavelength,
// the limits, a and c, the columns' units), the header row and one row per
// class, CR LF. An icosahedral basis adds the columns N and M after qi;
// with intensities (one per class), abs_F and intensity come last.
std::string mergedCsv(const MergedList& merged, const std::vector<ClassIntensity>* intensities = nullptr);

// "# wavelength W Angstrom, theta MIN to MAX degrees, qi limit Q, a A
// Angstrom, c C Angstrom" and CR LF: what a list or a pattern was computed
// at (the limits only when known).
std::string settingComment(double wavelength, const std::optional<MergedList::Limits>& limits, double a, double c);

// Two values taken as equal where double rounding is all that separates them.
bool nearlyEqual(double x, double y);

}  // namespace korvale
