/*
 * Keeps one table of named X-ray lines, built on the first call of namedRadiations and shared by
 * reference from then on; radiationNamed and radiationNames both walk it, so a new entry reaches
 * the lookup and the message list together.
 */
#include "scan/wavelengths.h"

#include <cctype>

namespace korvale {

const std::vector<NamedRadiation>& namedRadiations() {
  // K-alpha1 and K-alpha2 in Angstrom.
  constexpr double cu1 = 1.540593, cu2 = 1.544427;
  constexpr double mo1 = 0.709317, mo2 = 0.713607;
  constexpr double co1 = 1.788996, co2 = 1.792835;
  static const std::vector<NamedRadiation> table = {
      {"CuKa1", {{cu1, 1}}}, {"CuKa2", {{cu2, 1}}}, {"CuKa", {{cu1, 1}, {cu2, kKAlpha2Ratio}}},
      {"MoKa1", {{mo1, 1}}}, {"MoKa2", {{mo2, 1}}}, {"MoKa", {{mo1, 1}, {mo2, kKAlpha2Ratio}}},
      {"CoKa1", {{co1, 1}}}, {"CoKa2", {{co2, 1}}}, {"CoKa", {{co1, 1}, {co2, kKAlpha2Ratio}}},
  };
  return table;
}

std::optional<std::vector<WavelengthLine>> radiationNamed(std::string_view name) {
  for (const NamedRadiation& entry : namedRadiations()) {
    // Equal lengths let the loop index both names: "cuka" skips CuKa1 and CuKa2 here and matches
    // CuKa.
    if (entry.name.size() != name.size()) continue;
    bool same = true;
    // std::tolower needs the cast: a negative char is undefined for it.
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same =
          std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(entry.name[i]));
    if (same) return entry.lines;
  }
  return std::nullopt;
}

std::string radiationNames() {
  std::string names;
  for (const NamedRadiation& entry : namedRadiations()) {
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return names;
}

}  // namespace korvale
