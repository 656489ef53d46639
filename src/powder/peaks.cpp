#include "powder/peaks.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/dos_files.h"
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

std::optional<InputProblem> parsePeaks(const std::string& text, const std::string& name, PeakList& peaks,
                                       PeakUnit unit) {
  peaks.twoTheta.clear();
  peaks.lines.clear();
  peaks.heights.clear();
  const std::size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  TextReader reader(text.substr(start), name, LineEnds::lfCrLfOrCr);
  std::size_t lineNumber = 0;
  while (!reader.eof()) {
    const std::string line = reader.readLine(std::string::npos);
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
      return InputProblem{65, where + "\"" + whole + "\" has a decimal comma; write the number with a point"};
    const char* first = field.data();
    const char* last = first + field.size();
    if (first != last && *first == '+') ++first;
    double value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (field.empty() || ec != std::errc() || ptr != last || !std::isfinite(value))
      return InputProblem{65, where + "\"" + field + "\" is not a number"};
    if (unit == PeakUnit::twoTheta && (value < 0 || value > 180))
      return InputProblem{65, where + "peak " + field + " is outside 0-180 degrees 2theta"};
    if (unit == PeakUnit::d && !(value > 0))
      return InputProblem{65, where + "d " + field + " is not a positive spacing"};
    if (peaks.twoTheta.size() == kMaxPeaks)
      return InputProblem{65, where + "more than " + std::to_string(kMaxPeaks) + " peaks: not a peak list"};
    peaks.twoTheta.push_back(value);
    peaks.lines.push_back(static_cast<int>(lineNumber));
    peaks.heights.push_back(heightAfter(line, e));
  }
  if (peaks.twoTheta.empty()) return InputProblem{65, name + ": no peaks"};
  return std::nullopt;
}

std::optional<InputProblem> readPeaks(const std::string& path, PeakList& peaks, PeakUnit unit, const StopToken& stop) {
  std::string text;
  if (std::optional<InputProblem> problem = readInputFile(path, kMaxPeakFileBytes, text, stop)) return problem;
  return parsePeaks(text, path, peaks, unit);
}

bool looksLikeScan(const PeakList& peaks) {
  const std::vector<double>& x = peaks.twoTheta;
  if (x.size() <= kScanLikeRows) return false;
  const double mean = (x.back() - x.front()) / static_cast<double>(x.size() - 1);
  if (mean == 0) return false;
  for (std::size_t i = 1; i < x.size(); ++i)
    if (std::abs((x[i] - x[i - 1]) - mean) > 0.1 * std::abs(mean)) return false;
  return true;
}

std::optional<std::size_t> firstWithoutBraggAngle(const PeakList& peaks, double wavelength) {
  for (std::size_t i = 0; i < peaks.twoTheta.size(); ++i)
    if (!(wavelength / (2 * peaks.twoTheta[i]) <= 1)) return i;
  return std::nullopt;
}

std::optional<InputProblem> dSpacingsToTwoTheta(PeakList& peaks, double wavelength, const std::string& name) {
  if (const std::optional<std::size_t> i = firstWithoutBraggAngle(peaks, wavelength)) {
    const std::string line = *i < peaks.lines.size() ? std::to_string(peaks.lines[*i]) : std::to_string(*i + 1);
    return InputProblem{65, name + " line " + line + ": d " + formatFixed(peaks.twoTheta[*i], 0, 5) +
                               " is shorter than half the wavelength " + formatFixed(wavelength, 0, 5) +
                               " and has no Bragg angle"};
  }
  // As the classes' 2theta are formed: a d gives the 2theta of a class of that d.
  for (double& d : peaks.twoTheta) d = 2 * braggTheta(d, wavelength);
  return std::nullopt;
}

}  // namespace korvale
