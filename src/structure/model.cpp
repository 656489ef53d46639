/*
 * Reads structure models from text and checks their values. readModel loads the file and passes
 * the text to parseModel, which splits each line into words and has parseSurface turn them into
 * one atomic surface or a message, to which it adds the name and line number. The numeric ranges
 * sit in surfaceValueProblem, which can also be called for a surface that was not parsed from
 * text. Element symbols are looked up through xraylib, so no atom line is accepted when its
 * functions are unavailable.
 */
#include "structure/model.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dos_files.h"
#include "platform/input_file.h"
#include "structure/xraylib_functions.h"

namespace korvale {

namespace {

// Every control character counts as a blank, including tabs and a stray CR. The cast keeps bytes
// above 127 from turning negative, and so into blanks, where char is signed.
bool isSpace(char c) { return static_cast<unsigned char>(c) <= 32; }

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < line.size();) {
    while (i < line.size() && isSpace(line[i])) ++i;
    std::size_t e = i;
    while (e < line.size() && !isSpace(line[e])) ++e;
    // Trailing blanks leave e equal to i; the test keeps an empty word out, which callers rely on
    // when they read a word's first character.
    if (e > i) out.push_back(line.substr(i, e - i));
    i = e;
  }
  return out;
}

// The whole word must be used up, so "0.5x" is no number. from_chars takes no leading plus, hence
// the skip, and it accepts "inf" and "nan", which isfinite refuses. isfinite has to stay last,
// because a failed conversion leaves value unset.
bool isNumber(const std::string& word, double& value) {
  const char* first = word.data();
  const char* last = first + word.size();
  if (first != last && *first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, value);
  return !word.empty() && ec == std::errc() && ptr == last && std::isfinite(value);
}

// Checks one "atom" line; returns what is wrong with it, or nothing.
std::optional<std::string> parseSurface(const std::vector<std::string>& w, int n, AtomicSurface& s) {
  // Needs at least one word in w, and n no larger than the six places of position. For n = 5,
  // "atom A Al 0 0 0 0 0 disc 0.5 1 1 2" gives five coordinates, the shape at w[8] and four
  // numbers: radius, occupancy and the two B values.
  if (w[0] != "atom") return "expected \"atom\", not \"" + w[0] + "\"";
  if (w.size() < 3) return "expected a label and an element after \"atom\"";
  s.label = w[1];
  s.element = w[2];
  s.atomicNumber = atomicNumberOf(w[2]);
  if (s.atomicNumber == 0) return "unknown element \"" + w[2] + "\"";
  // The coordinates run up to the first word that is not a number: the shape.
  std::size_t k = 3;
  std::vector<double> coordinates;
  for (double v; k < w.size() && isNumber(w[k], v); ++k) coordinates.push_back(v);
  // Also catches a line that stops after the element, and guarantees that w[k] exists when the
  // shape is read below.
  if (k == w.size()) return "no shape (sphere, disc or polygon) after the coordinates";
  if (coordinates.size() != static_cast<std::size_t>(n))
    return std::to_string(coordinates.size()) + " coordinates where the run's cell has " + std::to_string(n);
  for (int i = 0; i < n; ++i) s.position[i] = coordinates[i];
  const std::string& shape = w[k++];
  std::size_t sizes = 0;
  if (shape == "sphere") {
    s.shape = SurfaceShape::sphere;
    sizes = 1;
    if (n != 6) return "a sphere needs a six-dimensional cell (three-dimensional internal space)";
  } else if (shape == "disc" || shape == "polygon") {
    s.shape = shape == "disc" ? SurfaceShape::disc : SurfaceShape::polygon;
    sizes = shape == "disc" ? 1 : 3;
    if (n != 5) return "a " + shape + " needs a five-dimensional cell (two-dimensional internal space)";
  } else {
    return "unknown shape \"" + shape + "\" (sphere, disc or polygon)";
  }
  std::vector<double> numbers;
  std::vector<std::string> texts;  // as written, for the messages
  for (; k < w.size(); ++k) {
    double v = 0;
    if (!isNumber(w[k], v)) return "\"" + w[k] + "\" is not a number";
    numbers.push_back(v);
    texts.push_back(w[k]);
  }
  // A sphere or disc needs 1 + 3 = 4 numbers, a polygon 3 + 3 = 6. Once this holds, the reads
  // through i below stay in bounds.
  if (numbers.size() != sizes + 3)
    return std::to_string(numbers.size()) + " numbers after \"" + shape + "\" where " + std::to_string(sizes + 3) +
           " are needed (size" + (sizes > 1 ? "s" : "") + ", occupancy, B_par, B_perp)";
  std::size_t i = 0;
  if (s.shape == SurfaceShape::polygon) {
    const double sides = numbers[i];
    // Range and wholeness are settled on the double, before the conversion to int.
    if (sides != std::floor(sides) || sides < 3 || sides > 1000)
      return "a polygon needs a whole number of sides from 3 to 1000, not " + texts[i];
    s.sides = static_cast<int>(sides);
    ++i;
  }
  s.radius = numbers[i];
  // surfaceValueProblem would refuse this too, but here the message can quote the word as typed.
  // The same goes for the occupancy below.
  if (s.radius < 0) return "negative size " + texts[i];
  ++i;
  if (s.shape == SurfaceShape::polygon) s.firstVertexDeg = numbers[i++];
  s.occupancy = numbers[i];
  if (s.occupancy < 0 || s.occupancy > 1) return "occupancy " + texts[i] + " outside 0-1";
  ++i;
  s.bParallel = numbers[i++];
  s.bPerpendicular = numbers[i++];
  // The upper size limit, the vertex angle and the B values are checked only here.
  return surfaceValueProblem(s);
}

// With the stream's default six digits, 100.00001 would print as 100 and give the message "size
// 100 outside 0-100".
std::string shown(double value) {
  std::ostringstream text;
  text.precision(15);
  text << value;
  return text.str();
}

}  // namespace

std::optional<std::string> surfaceValueProblem(const AtomicSurface& s) {
  // Written as a negated "inside" test so that NaN, which fails both comparisons, counts as
  // outside.
  auto outside = [](double value, double low, double high) { return !(value >= low && value <= high); };
  if (outside(s.radius, 0, kMaxSurfaceSize))
    return "size " + shown(s.radius) + " outside 0-" + shown(kMaxSurfaceSize) + " (units of a)";
  if (s.shape == SurfaceShape::polygon && outside(s.firstVertexDeg, -360, 360))
    return "first vertex angle " + shown(s.firstVertexDeg) + " outside -360 to 360 degrees";
  if (outside(s.occupancy, 0, 1)) return "occupancy " + shown(s.occupancy) + " outside 0-1";
  if (outside(s.bParallel, 0, kMaxB)) return "B_par " + shown(s.bParallel) + " outside 0-" + shown(kMaxB);
  if (outside(s.bPerpendicular, 0, kMaxB)) return "B_perp " + shown(s.bPerpendicular) + " outside 0-" + shown(kMaxB);
  return std::nullopt;
}

int atomicNumberOf(const std::string& symbol) {
  const XraylibFunctions* xrl = xraylibFunctions();
  if (!xrl) return 0;
  xrl_error* error = nullptr;
  const int z = xrl->symbolToAtomicNumber(symbol.c_str(), &error);
  // The error object belongs to the caller once xraylib has set it, and would leak if not freed.
  if (error) xrl->errorFree(error);
  // xraylib's form factor tables run from hydrogen to Z = 98.
  return z >= 1 && z <= 98 ? z : 0;
}

// The model is reset first and filled line by line, so after an error it holds the surfaces read
// before the bad line. Use it only when nothing is returned.
std::optional<InputProblem> parseModel(const std::string& text, const std::string& name, int n, StructureModel& model) {
  model = StructureModel{};
  model.n = n;
  TextReader reader(text, name);
  std::size_t lineNumber = 0;
  while (!reader.eof()) {
    const std::string line = reader.readLine(std::string::npos);
    ++lineNumber;
    const std::vector<std::string> w = words(line);
    if (w.empty() || w[0][0] == '#') continue;
    AtomicSurface surface;
    if (std::optional<std::string> problem = parseSurface(w, n, surface))
      return InputProblem{65, name + " line " + std::to_string(lineNumber) + ": " + *problem};
    // Comes after parsing, so a faulty line beyond the limit is reported for its own fault first.
    if (model.surfaces.size() == kMaxSurfaces)
      return InputProblem{65, name + " line " + std::to_string(lineNumber) + ": more than " +
                                  std::to_string(kMaxSurfaces) + " atomic surfaces"};
    model.surfaces.push_back(surface);
  }
  if (model.surfaces.empty()) return InputProblem{65, name + ": no atomic surface (\"atom ...\" line)"};
  return std::nullopt;
}

std::optional<InputProblem> readModel(const std::string& path, int n, StructureModel& model, const StopToken& stop) {
  std::string text;
  if (std::optional<InputProblem> problem = readInputFile(path, kMaxModelFileBytes, text, stop)) {
    // Code 66 also covers paths that exist but cannot be read; those, and other codes, keep the
    // message from readInputFile.
    if (problem->code == 66 && !std::filesystem::exists(path)) return InputProblem{66, path + ": no such model file"};
    return problem;
  }
  return parseModel(text, path, n, model);
}

}  // namespace korvale
