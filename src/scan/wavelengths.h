// The X-ray lines a scan may be measured with, by name: one line (CuKa1) or
// the K-alpha doublet (CuKa: K-alpha1 and K-alpha2, the second at half the
// intensity of the first). One table for every reader of such names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvale {

// One line of the source's radiation, in Angstrom, with its intensity
// relative to the first line (1 for the first).
struct WavelengthLine {
  double wavelength = 0;
  double relativeIntensity = 1;
};

// A name and the lines it stands for.
struct NamedRadiation {
  std::string_view name;
  std::vector<WavelengthLine> lines;
};

// The intensity of K-alpha2 relative to K-alpha1 in the doublets.
inline constexpr double kKAlpha2Ratio = 0.5;

// Every name, in the order a list of them is shown: CuKa1, CuKa2, CuKa,
// MoKa1, MoKa2, MoKa, CoKa1, CoKa2, CoKa.
const std::vector<NamedRadiation>& namedRadiations();

// The lines of a name, its case ignored ("cuka" is CuKa); nothing for a
// name not in the table.
std::optional<std::vector<WavelengthLine>> radiationNamed(std::string_view name);

// The names, comma-separated, for a message that lists them.
std::string radiationNames();

}  // namespace korvale
