// The Laue class of a space group: the point group, with the inversion
// added, under which reflections of a powder pattern coincide.
#pragma once

#include <string>
#include <string_view>

namespace korvale {

enum class LaueKind {
  none,            // the symbol names no class we know: equivalence by d and qi
  icosahedral,     // m-3-5
  axialFull,       // N/mmm: rotations, vertical mirrors and the horizontal mirror
  axialRotations,  // N/m: rotations about the main axis and the horizontal mirror
};

struct LaueClass {
  LaueKind kind = LaueKind::none;
  int axialOrder = 1;  // N of N/mmm and N/m; 1 otherwise
  std::string name;    // "m-3-5", "10/mmm", "10/m"; empty for none
};

// Reads the Laue class from a space group symbol (blanks around and between
// positions allowed):
// - icosahedral: a lattice letter, then "2" (or "2_1") or a glide/mirror
//   letter, then "3" and "5", each optionally barred: P235, P2_135, Pm-3-5,
//   Fd-3-5;
// - axial: a lattice letter, the main axis (optional bar, the order N of 8,
//   10 or 12, an optional screw subscript "_k" with k < N, an optional "/x");
//   N/mmm when anything follows the main axis (P10_5/mmc, P10mm, P-10m2,
//   P1022, P10_522, P8 2_1 2), N/m otherwise (P10, P-10, P10_5, P10_5/m);
// - anything else: none.
LaueClass laueClassOf(std::string_view symbol);

}  // namespace korvale
