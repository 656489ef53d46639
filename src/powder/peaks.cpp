#include "powder/peaks.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/input_file.h"
#include "powder/powder_geometry.h"
#include "text/format.h"

namespace korvale {

namespace {

bool isSpace(char c) { return static_cast<unsigned char>(c) <= 32; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The field after the peak's (which ends at `from`): past blanks, a comma or
// both, up to a blank, a tab or a comma. A number of 0 or more is the peak's
// height; anything else (a note, nothing) gives NaN, no height, as such a
// field always did.
double heightAfter(const std::string& line, std::size_t from) {
  std::size_t b = from;
  while (b < line.size() && isSpace(line[b])) ++b;
  if (b < line.size() && line[b] == ',') ++b;
  while (b < line.size() && isSpace(line[b])) ++b;
  std::size_t e = b;
  while (e < line.size() && !isSpace(line[e]) && line[e] != ',') ++e;
  const char* first = line.data() + b;
  const char* last = line.data() + e;
  if (first != last && *first == '+') ++first;
  double value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (first == last || ec != std::errc() || ptr != last || !std::isfinite(value) || value < 0)
    return std::numeric_limits<double>::quiet_NaN();
  return value;
}

}  // namespace

std::optional<PeakProblem> parsePeaks(const std::string& text, const std::string& name, PeakList& peaks,
                                      PeakUnit unit) {
  peaks.twoTheta.clear();
  peaks.lines.clear();
  peaks.heights.clear();
  std::size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  std::size_t lineNumber = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // CR LF is one line end.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    ++lineNumber;
    std::size_t b = 0;
    while (b < line.size() && isSpace(line[b])) ++b;
    if (b == line.size() || line[b] == '#') continue;
    std::size_t e = b;
    while (e < line.size() && !isSpace(line[e]) && line[e] != ',') ++e;
    const std::string field = line.substr(b, e - b);
    const std::string where = name + " line " + std::to_string(lineNumber) + ": ";
    // "36,583": the comma would end the number at 36.
    std::size_t blank = e;
    while (blank < line.size() && !isSpace(line[blank])) ++blank;
    const std::string whole = line.substr(b, blank - b);
    if (e < line.size() && line[e] == ',' && e + 1 < line.size() && isDigit(line[e + 1]) &&
        field.find('.') == std::string::npos && !field.empty() && isDigit(field.back()))
      return PeakProblem{65, where + "\"" + whole + "\" has a decimal comma; write the number with a point"};
    const char* first = field.data();
    const char* last = first + field.size();
    if (first != last && *first == '+') ++first;
    double value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (field.empty() || ec != std::errc() || ptr != last || !std::isfinite(value))
      return PeakProblem{65, where + "\"" + field + "\" is not a number"};
    if (unit == PeakUnit::twoTheta && (value < 0 || value > 180))
      return PeakProblem{65, where + "peak " + field + " is outside 0-180 degrees 2theta"};
    if (unit == PeakUnit::d && !(value > 0))
      return PeakProblem{65, where + "d " + field + " is not a positive spacing"};
    if (peaks.twoTheta.size() == kMaxPeaks)
      return PeakProblem{65, where + "more than " + std::to_string(kMaxPeaks) + " peaks: not a peak list"};
    peaks.twoTheta.push_back(value);
    peaks.lines.push_back(static_cast<int>(lineNumber));
    peaks.heights.push_back(heightAfter(line, e));
  }
  if (peaks.twoTheta.empty()) return PeakProblem{65, name + ": no peaks"};
  return std::nullopt;
}

std::optional<PeakProblem> readPeaks(const std::string& path, PeakList& peaks, PeakUnit unit,
                                     const std::function<bool()>& stop) {
  std::string text;
  if (std::optional<InputFileProblem> problem = readInputFile(path, kMaxPeakFileBytes, text, stop))
    return PeakProblem{problem->code, problem->message};
  return parsePeaks(text, path, peaks, unit);
}

std::optional<std::size_t> firstWithoutBraggAngle(const PeakList& peaks, double wavelength) {
  for (std::size_t i = 0; i < peaks.twoTheta.size(); ++i)
    if (!(wavelength / (2 * peaks.twoTheta[i]) <= 1)) return i;
  return std::nullopt;
}

std::optional<PeakProblem> dSpacingsToTwoTheta(PeakList& peaks, double wavelength, const std::string& name) {
  if (const std::optional<std::size_t> i = firstWithoutBraggAngle(peaks, wavelength)) {
    const std::string line = *i < peaks.lines.size() ? std::to_string(peaks.lines[*i]) : std::to_string(*i + 1);
    return PeakProblem{65, name + " line " + line + ": d " + formatFixed(peaks.twoTheta[*i], 0, 5) +
                               " is shorter than half the wavelength " + formatFixed(wavelength, 0, 5) +
                               " and has no Bragg angle"};
  }
  // As the classes' 2theta are formed: a d gives the 2theta of a class of that d.
  for (double& d : peaks.twoTheta) d = 2 * braggTheta(d, wavelength);
  return std::nullopt;
}

}  // namespace korvale
