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

// The cast keeps bytes above 127 from counting as blanks where char is signed.
bool isSpace(char c) { return static_cast<unsigned char>(c) <= 32; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The whole of text as a finite number, a leading '+' allowed.
std::optional<double> numberOf(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  double value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (first == last || ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A height is a number of 0 or more; anything else (a note, nothing) gives
// NaN, no height, as such a field always did.
double heightOf(const std::string& text) {
  const std::optional<double> value = numberOf(text);
  return value && *value >= 0 ? *value : std::numeric_limits<double>::quiet_NaN();
}

// Digits, a comma, a digit: a number written with a decimal comma.
bool hasDecimalComma(const std::string& text) {
  const std::size_t comma = text.find(',');
  return comma != std::string::npos && comma > 0 && isDigit(text[comma - 1]) && comma + 1 < text.size() &&
         isDigit(text[comma + 1]) && text.find('.') == std::string::npos;
}

// Words rather than a number: a letter or a non-ASCII byte (a header row's
// "2θ", "Angle", "two_theta").
bool isText(const std::string& text) {
  for (char c : text)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

std::string trimmed(const std::string& text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && isSpace(text[b])) ++b;
  while (e > b && isSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// A field as a spreadsheet writes it: within double quotes, "" a quote.
std::string unquoted(const std::string& field) {
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') return field;
  std::string out;
  for (std::size_t i = 1; i + 1 < field.size(); ++i) {
    out += field[i];
    if (field[i] == '"' && field[i + 1] == '"') ++i;
  }
  return out;
}

// The end of a quoted field that starts at b (past its closing quote).
std::size_t quotedEnd(const std::string& line, std::size_t b) {
  std::size_t e = b + 1;
  while (e < line.size()) {
    if (line[e] == '"') {
      if (e + 1 < line.size() && line[e + 1] == '"') {
        e += 2;
        continue;
      }
      return e + 1;
    }
    ++e;
  }
  return e;
}

// One line's first two fields, as written (quotes kept) and as read.
struct Fields {
  std::string first;           // as written, for messages
  std::string peak;            // unquoted
  std::string height;          // unquoted; empty when there is none
  bool commaEndsPeak = false;  // an unquoted first field ended by a comma and a digit
};

// Blank, tab or comma separated: the first field ends at a blank, a tab or a
// comma, the second comes after blanks, a comma or both.
Fields splitPlain(const std::string& line, std::size_t b) {
  Fields f;
  std::size_t e = b;
  if (line[b] == '"') {
    e = quotedEnd(line, b);
    // Text right after the closing quote stays part of the field (and makes it no number).
    while (e < line.size() && !isSpace(line[e]) && line[e] != ',') ++e;
  } else {
    while (e < line.size() && !isSpace(line[e]) && line[e] != ',') ++e;
    f.commaEndsPeak = e + 1 < line.size() && line[e] == ',' && isDigit(line[e + 1]);
  }
  f.first = line.substr(b, e - b);
  f.peak = unquoted(f.first);
  std::size_t h = e;
  while (h < line.size() && isSpace(line[h])) ++h;
  if (h < line.size() && line[h] == ',') ++h;
  while (h < line.size() && isSpace(line[h])) ++h;
  std::size_t he = h;
  if (h < line.size() && line[h] == '"')
    he = quotedEnd(line, h);
  else
    while (he < line.size() && !isSpace(line[he]) && line[he] != ',') ++he;
  f.height = unquoted(line.substr(h, he - h));
  return f;
}

// The comma of a number in a ';'-separated field is its decimal point.
std::string withDecimalPoint(std::string text) {
  if (text.find('.') == std::string::npos && text.find(',') == text.rfind(',')) {
    const std::size_t comma = text.find(',');
    if (comma != std::string::npos) text[comma] = '.';
  }
  return text;
}

// ';' separated, as spreadsheets write CSV where the comma is the decimal point.
Fields splitSemicolons(const std::string& line, std::size_t b) {
  std::vector<std::string> fields;
  std::size_t from = b;
  for (std::size_t i = b; i <= line.size(); ++i) {
    if (i < line.size() && line[i] == '"') {
      i = quotedEnd(line, i) - 1;
      continue;
    }
    if (i == line.size() || line[i] == ';') {
      fields.push_back(trimmed(line.substr(from, i - from)));
      from = i + 1;
      if (fields.size() == 2) break;
    }
  }
  Fields f;
  f.first = fields[0];
  f.peak = withDecimalPoint(unquoted(fields[0]));
  if (fields.size() > 1) f.height = withDecimalPoint(unquoted(fields[1]));
  return f;
}

}  // namespace

std::optional<InputProblem> parsePeaks(const std::string& text, const std::string& name, PeakList& peaks,
                                       PeakUnit unit) {
  peaks.twoTheta.clear();
  peaks.lines.clear();
  peaks.heights.clear();
  peaks.notes.clear();
  const std::size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  TextReader reader(text.substr(start), name, LineEnds::lfCrLfOrCr);
  std::size_t lineNumber = 0;
  bool firstLine = true;    // the first line that is neither blank nor a comment
  bool semicolons = false;  // the file's fields are ';'-separated (set by that line)
  while (!reader.eof()) {
    const std::string line = reader.readLine(std::string::npos);
    ++lineNumber;
    std::size_t b = 0;
    while (b < line.size() && isSpace(line[b])) ++b;
    if (b == line.size() || line[b] == '#') continue;
    if (firstLine) semicolons = line.find(';') != std::string::npos;
    const Fields f = semicolons ? splitSemicolons(line, b) : splitPlain(line, b);
    const std::string where = name + " line " + std::to_string(lineNumber) + ": ";
    const std::optional<double> number = numberOf(f.peak);
    // "36,583" outside a ';'-separated file: the comma would end the number at 36.
    if (!semicolons &&
        (f.commaEndsPeak ? f.peak.find('.') == std::string::npos && !f.peak.empty() && isDigit(f.peak.back())
                         : !number && hasDecimalComma(f.peak))) {
      std::size_t blank = b;
      while (blank < line.size() && !isSpace(line[blank])) ++blank;
      const std::string whole = f.commaEndsPeak ? line.substr(b, blank - b) : f.first;
      return InputProblem{65, where + "\"" + whole + "\" has a decimal comma; write the number with a point"};
    }
    // A spreadsheet's header row names the columns where the first number would be.
    // "36.5x 1200" is a mistyped peak, not a header.
    if (firstLine && !number && isText(f.peak) && !numberOf(f.height)) {
      firstLine = false;
      peaks.notes.push_back(where + "\"" + trimmed(line) + "\" is a header row, skipped");
      continue;
    }
    firstLine = false;
    if (!number) return InputProblem{65, where + "\"" + f.first + "\" is not a number"};
    const double value = *number;
    if (unit == PeakUnit::twoTheta && (value < 0 || value > 180))
      return InputProblem{65, where + "peak " + f.first + " is outside 0-180 degrees 2theta"};
    if (unit == PeakUnit::d && !(value > 0))
      return InputProblem{65, where + "d " + f.first + " is not a positive spacing"};
    if (peaks.twoTheta.size() == kMaxPeaks)
      return InputProblem{65, where + "more than " + std::to_string(kMaxPeaks) + " peaks: not a peak list"};
    peaks.twoTheta.push_back(value);
    peaks.lines.push_back(static_cast<int>(lineNumber));
    peaks.heights.push_back(heightOf(f.height));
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
