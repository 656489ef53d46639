/*
 * Turns a text list of index vectors into computed reflection rows, and those rows into CSV text.
 * readIndexList fetches a file's text under a byte limit and hands it to parseIndexList, which
 * fills the caller's list or reports the first bad line. listedReflections then works out spacing,
 * angle, extinction and, given a model, strength for each vector, keeping the list's order. The
 * same n has to be used from parsing to printing, since it decides how many indices of a row
 * count.
 */
#include "structure/index_list.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "generation/extinction.h"
#include "platform/input_file.h"
#include "powder/powder_geometry.h"
#include "text/format.h"

namespace korvale {

namespace {

// The file's text: a line a vector, a few dozen bytes each.
constexpr std::size_t kMaxIndexFileBytes = kMaxListedIndices * 64;

InputProblem badLine(const std::string& name, std::size_t line, const std::string& why) {
  return {65, name + ": line " + std::to_string(line) + ": " + why};
}

}  // namespace

// Vectors gather in a local list that is moved to out at the end, so out keeps its old contents on
// any error. A text of comments alone succeeds with an empty list.
std::optional<InputProblem> parseIndexList(const std::string& text, const std::string& name, int n,
                                           std::vector<IndexVector>& out) {
  std::vector<IndexVector> vectors;
  std::size_t lineNumber = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // For a last line without a newline this puts start past text.size(), which ends the loop.
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    // Only a # that is the line's first non-blank character starts a comment; after the indices it
    // is read as a token and refused.
    if (first == std::string::npos || line[first] == '#') continue;
    IndexVector h;
    int count = 0;
    bool zero = true;
    for (std::size_t at = first; at < line.size();) {
      const std::size_t stop = std::min(line.find_first_of(" \t,", at), line.size());
      const std::string token = line.substr(at, stop - at);
      // A run of separators counts as one, so "1, 2" and "1,,2" both give two indices. An empty
      // token can therefore only come from a comma at the start of the line.
      at = line.find_first_not_of(" \t,", stop);
      if (at == std::string::npos) at = line.size();
      char* tail = nullptr;
      const long value = std::strtol(token.c_str(), &tail, 10);
      if (token.empty() || *tail != '\0') return badLine(name, lineNumber, "\"" + token + "\" is not a whole number");
      // strtol returns the limits of long on overflow, so a number of any length ends up refused
      // here. The range makes the cast to int16_t lossless.
      if (value < -32767 || value > 32767) return badLine(name, lineNumber, "index " + token + " is beyond +-32767");
      // Indices past the sixth are counted but not stored: eight numbers on a line stay within the
      // array and are still reported as 8.
      if (count < 6) h.h[count] = static_cast<int16_t>(value);
      zero = zero && value == 0;
      ++count;
    }
    if (count != n)
      return badLine(name, lineNumber, std::to_string(count) + " indices where the run has " + std::to_string(n));
    if (zero) return badLine(name, lineNumber, "the zero vector has no reflection");
    // Tested before the push, so a list of exactly the maximum passes and one more vector fails.
    if (vectors.size() == kMaxListedIndices)
      return InputProblem{65, name + ": more than " + std::to_string(kMaxListedIndices) + " index vectors"};
    vectors.push_back(h);
  }
  out = std::move(vectors);
  return std::nullopt;
}

std::optional<InputProblem> readIndexList(const std::string& path, int n, std::vector<IndexVector>& out,
                                          const StopToken& stop) {
  std::string text;
  if (std::optional<InputProblem> problem = readInputFile(path, kMaxIndexFileBytes, text, stop)) return problem;
  return parseIndexList(text, path, n, out);
}

// With a null model, absF and intensity stay 0 in each row.
std::vector<ListedReflection> listedReflections(const std::vector<IndexVector>& vectors, const RunParameters& params,
                                                const RunState& run, const SpaceGroupEntry& group,
                                                const PreparedModel* model) {
  const ExtinctionContext extinction = makeExtinctionContext(run.n, group, run.inverse, run.plan, run.pointGroup);
  Diffraction setting{run.inverse, run.n, params.latticeA, params.latticeC, params.wavelength};
  std::vector<ListedReflection> rows;
  rows.reserve(vectors.size());
  double strongest = 0;
  for (const IndexVector& h : vectors) {
    ListedReflection row;
    row.indices = h;
    const ReflectionParts parts = reflectionParts(run.inverse, run.n, h);
    row.d = latticeSpacing(parts, params.latticeA, params.latticeC);
    row.theta = braggTheta(row.d, params.wavelength);
    row.qi = parts.qi;
    row.forbidden = isExtinct(extinction, h);
    if (model) {
      row.absF = std::abs(structureFactor(*model, setting, h));
      // A forbidden reflection keeps its |F| but has intensity 0. A theta that is NaN must not get
      // into the intensity, nor into the scale taken from it.
      if (!row.forbidden && std::isfinite(row.theta))
        row.intensity = lorentzPolarisation(row.theta) * row.absF * row.absF;
      strongest = std::max(strongest, row.intensity);
    }
    rows.push_back(row);
  }
  // Raw intensities 50 and 200 become 25 and 100. The test avoids a division by zero when there is
  // no model or no row has any intensity.
  if (strongest > 0)
    for (ListedReflection& row : rows) row.intensity *= 100 / strongest;
  return rows;
}

std::string listedReflectionsCsv(const std::vector<ListedReflection>& rows, int n, const RunParameters& params,
                                 const std::string& symbol, bool withModel) {
  std::string out = "# space group " + symbol + "\r\n";
  out += "# wavelength " + formatFixed(params.wavelength, 0, 5) + " Angstrom, a " + formatFixed(params.latticeA, 0, 5) +
         " Angstrom" + (n == 5 ? ", c " + formatFixed(params.latticeC, 0, 5) + " Angstrom" : std::string()) + "\r\n";
  out += "# theta, two_theta in degrees (empty: no Bragg angle), d in Angstrom; forbidden 1: by the space group\r\n";
  for (int k = 1; k <= n; ++k) out += "h" + std::to_string(k) + ",";
  out += withModel ? "theta,two_theta,d,qi,forbidden,abs_F,intensity\r\n" : "theta,two_theta,d,qi,forbidden\r\n";
  for (const ListedReflection& row : rows) {
    for (int k = 0; k < n; ++k) out += std::to_string(row.indices.h[k]) + ",";
    // Without an angle both fields stay empty but their commas remain, so the later columns keep
    // their places.
    const bool angle = std::isfinite(row.theta);
    out += (angle ? formatFixed(row.theta, 0, 4) : "") + "," + (angle ? formatFixed(2 * row.theta, 0, 4) : "") + "," +
           formatFixed(row.d, 0, 5) + "," + formatFixed(row.qi, 0, 5) + "," + (row.forbidden ? "1" : "0");
    // Must follow the same condition as the header row above. If the rows were computed without a
    // model, these columns would show plain zeros.
    if (withModel) out += "," + formatFixed(row.absF, 0, 5) + "," + formatFixed(row.intensity, 0, 4);
    out += "\r\n";
  }
  return out;
}

}  // namespace korvale
