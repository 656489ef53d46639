// Reflections of index vectors the user lists (korvale-batch --hkl, Python's
// reflections()): their Bragg angle, d and qi at the run's constants,
// whether the run's space group forbids them and, with a model, |F| and
// the intensity.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "generation/reflection.h"
#include "generation/run_state.h"
#include "params/run_parameters.h"
#include "platform/input_problem.h"
#include "platform/stop_token.h"
#include "spacegroups/space_group_table.h"
#include "structure/structure_factor.h"

namespace korvale {

// The most vectors a list may hold.
inline constexpr std::size_t kMaxListedIndices = 1000000;

// The index vectors of a text: n whole numbers per line (blanks, tabs or
// commas between them), blank lines and lines starting with # skipped. A
// line of another count, a number beyond +-32767 or the zero vector is an
// error (65) naming the file and the line.
std::optional<InputProblem> parseIndexList(const std::string& text, const std::string& name, int n,
                                           std::vector<IndexVector>& out);
// The same from the file at path (66 when it cannot be read).
std::optional<InputProblem> readIndexList(const std::string& path, int n, std::vector<IndexVector>& out,
                                          const StopToken& stop = {});

struct ListedReflection {
  IndexVector indices;
  double theta = 0;  // degrees; NaN without a Bragg angle (wavelength / 2d > 1)
  double d = 0;      // Angstrom
  double qi = 0;
  bool forbidden = false;  // by the space group, as the run's generation decides it
  double absF = 0;         // with a model
  double intensity = 0;    // LP(theta) |F|^2, the largest of the list 100; 0 when forbidden or without an angle
};

// Each vector at the run's constants (params as stored), with the run's
// extinction rules (its prepared state and group); model, when given, for |F|.
std::vector<ListedReflection> listedReflections(const std::vector<IndexVector>& vectors, const RunParameters& params,
                                                const RunState& run, const SpaceGroupEntry& group,
                                                const PreparedModel* model);

// The CSV: comment lines with the wavelength, a and c, then a header row
// (h1..hn, theta, two_theta, d, qi, forbidden, and abs_F, intensity with a
// model) and a row per vector in the list's order, CR LF line ends.
std::string listedReflectionsCsv(const std::vector<ListedReflection>& rows, int n, const RunParameters& params,
                                 const std::string& symbol, bool withModel);

}  // namespace korvale
