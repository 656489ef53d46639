/*
 * Turns the run parameters into labelled text and back. Reading first marks which lines hold typed
 * text, then searches from the top for each entry's label in number order and parses what follows
 * it, so the entries may stand in any order in the file. Numbers pass through strict token parsers
 * that end in fail() on bad input, while the two text entries are taken as whole lines. The values
 * gather in a copy that replaces the caller's parameters at the end. The same writer and reader,
 * run in memory, give the rounded values a save would keep.
 */
#include "params/configuration.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/runtime_error.h"
#include "text/format.h"

namespace korvale {

namespace {

std::string realField(float value) { return formatFixed(value, 8, 5); }

// Reads the next number token; the reading rule skips blanks, tabs and line ends.
std::string nextToken(TextReader& file, std::string_view what) {
  // An empty token means that the file ended before a number came, so callers may look at the
  // token's first character without a length check.
  std::string token = file.readToken();
  if (token.empty()) fail(kReadError, file.name(), std::string("the value of ") + std::string(what) + " is missing");
  return token;
}

[[noreturn]] void invalidNumber(TextReader& file, std::string_view what, const std::string& token) {
  fail(kInvalidNumericFormat, file.name(),
       "invalid numeric format for " + std::string(what) + ": \"" + token + "\"");
}

// The whole token must be a number that fits Int: "12x" and "3.5" leave characters unread, and
// 40000 is out of range for int16_t; all three are refused.
template <typename Int>
Int readIntegerAs(TextReader& file, std::string_view what) {
  std::string token = nextToken(file, what);
  const char* first = token.data();
  const char* last = first + token.size();
  // std::from_chars takes a minus sign but no plus sign, so a leading plus is stepped over.
  if (*first == '+') ++first;
  Int value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) invalidNumber(file, what, token);
  return value;
}

int16_t readInteger(TextReader& file, std::string_view what) { return readIntegerAs<int16_t>(file, what); }

// Only the value 1 switches a flag on.
bool readFlag(TextReader& file, std::string_view what) { return readIntegerAs<long long>(file, what) == 1; }

// Accepts an optional sign, digits with an optional point, and an optional exponent: "5.", ".5"
// and "1E-3" pass, "." and "1E" do not. It also keeps out "inf" and "nan", which std::from_chars
// would read as numbers.
bool isRealSyntax(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

float readReal(TextReader& file, std::string_view what) {
  std::string token = nextToken(file, what);
  if (!isRealSyntax(token)) invalidNumber(file, what, token);
  const char* first = token.data();
  if (*first == '+') ++first;
  float value = 0;
  auto [ptr, ec] = std::from_chars(first, token.data() + token.size(), value);
  // The end pointer needs no check here, as isRealSyntax has already matched the token to its last
  // character. A number too large for a float, such as 1E50, is refused rather than replaced by a
  // limit.
  if (ec == std::errc::invalid_argument) invalidNumber(file, what, token);
  if (ec == std::errc::result_out_of_range) invalidNumber(file, what, token);
  return value;
}

// The lines that are text values (#3, #8): the very line after such a label.
// They are never taken for labels, so that a typed text holding a marker
// ("#11" in a file name, say) cannot hide the real label behind it.
std::vector<bool> textValueLines(TextReader& file) {
  std::vector<bool> isText;
  bool nextIsText = false;
  file.rewind();
  while (!file.eof()) {
    std::string line = file.readLine(255);
    bool text = nextIsText;
    isText.push_back(text);
    // A text line never marks its successor. If the data filename is "run #3 x", that line is
    // text, but the label after it is still seen as a label.
    nextIsText = !text && (line.find("#3 ") != std::string::npos || line.find("#8 ") != std::string::npos);
  }
  return isText;
}

// Moves to the line after the first label line containing the marker.
bool findMarker(TextReader& file, std::string_view marker, const std::vector<bool>& isText) {
  file.rewind();
  // The lines are read with the same limit as in textValueLines, so the count here matches the
  // index into isText. On success the reader stands at the start of the value line, which is where
  // readConfiguration goes on.
  for (std::size_t line = 0; !file.eof(); ++line) {
    if (file.readLine(255).find(marker) != std::string::npos && !isText[line]) return true;
  }
  return false;
}

}  // namespace

// The labels are part of the format: readConfiguration finds an entry by its "#" and number,
// followed by a blank for #1 to #9. A changed label must keep that piece, and a value must stay
// right below its label.
std::string configurationText(const RunParameters& p) {
  std::string out;
  auto line = [&out](std::string_view text) {
    out += text;
    out += "\r\n";
  };
  line("[#1 spacegroup number]");
  line(std::to_string(p.spaceGroupNumber));
  line("[#2 number of matrix in \"qmatrix.dat\" {direct lattice}]");
  line(std::to_string(p.matrixNumber));
  line("[#3 maximum order for reflections]");
  line(p.maxOrderText);
  line("[#4 lattice constants a,c]");
  line(realField(p.latticeA) + "  " + realField(p.latticeC));
  line("[#5 wavelength of X-ray radiation]");
  line(realField(p.wavelength));
  line("[#6 theta range  {th_min th_max}]");
  line(realField(p.thetaMin) + "   " + realField(p.thetaMax));
  line("[#7 maximum internal space component {qi_max}]");
  line(realField(p.qiMax));
  line("[#8 data filename]");
  line(p.dataFileName);
  line("[#9 generate file with cartesian components {xyz}]");
  line(p.writeXyz ? "1" : "0");
  line("[#10 generate file for PostScript]");
  line(p.writePs ? "1" : "0");
  line("[#11 layer level for PostScript (h5/h6)]");
  line(std::to_string(p.layerLevel));
  line("");
  return out;
}

std::optional<std::string> powderParameterProblem(const RunParameters& p, int n) {
  struct Value {
    const char* entry;
    float value;
  };
  // The order here decides which value is reported when several are unusable: a, then c, then the
  // wavelength.
  std::vector<Value> values{{"#4 lattice constant a", p.latticeA}};
  if (n == 5) values.push_back({"#4 lattice constant c", p.latticeC});
  values.push_back({"#5 wavelength", p.wavelength});
  for (const Value& v : values)
    if (!(v.value > 0) || !std::isfinite(v.value))
      return std::string(kConfigurationFile) + " " + v.entry + " = " + formatFixed(v.value, 0, 5) +
             " must be positive for the powder files";
  return std::nullopt;
}

void writeConfiguration(const DosFileSystem& fs, const RunParameters& params) {
  TextWriter file = TextWriter::createReplacing(fs, kConfigurationFile);
  file.write(configurationText(params));
  file.close();
}

void readConfiguration(TextReader& file, RunParameters& params) {
  // fail() leaves this function from within the parsers, so working on a copy keeps params from
  // being half filled.
  RunParameters p = params;  // committed only when the whole read succeeded
  auto text = [&file]() { return file.readLine(255); };
  auto endOfValue = [&file]() { file.skipLine(); };

  const std::vector<bool> isText = textValueLines(file);
  for (int entry = 1; entry <= 11; ++entry) {
    std::string marker = "#" + std::to_string(entry);
    // The blank keeps "#1 " from matching the labels of #10 and #11.
    if (entry <= 9) marker += " ";
    // This leaves the loop, not the function, so the entries read up to here are still committed
    // below.
    if (!findMarker(file, marker, isText)) break;
    switch (entry) {
      case 1: p.spaceGroupNumber = readInteger(file, "#1 spacegroup number"); endOfValue(); break;
      case 2: p.matrixNumber = readInteger(file, "#2 matrix number"); endOfValue(); break;
      case 3: p.maxOrderText = text(); break;
      case 4:
        // Tokens may lie on different lines. If the value line holds just a, the read for c runs
        // on into the next label, and its "[#5" is refused as an invalid number.
        p.latticeA = readReal(file, "#4 lattice constant a");
        p.latticeC = readReal(file, "#4 lattice constant c");
        endOfValue();
        break;
      case 5: p.wavelength = readReal(file, "#5 wavelength"); endOfValue(); break;
      case 6:
        p.thetaMin = readReal(file, "#6 theta minimum");
        p.thetaMax = readReal(file, "#6 theta maximum");
        endOfValue();
        break;
      case 7: p.qiMax = readReal(file, "#7 maximum internal component"); endOfValue(); break;
      case 8: p.dataFileName = text(); break;
      case 9: p.writeXyz = readFlag(file, "#9 xyz flag"); endOfValue(); break;
      case 10: p.writePs = readFlag(file, "#10 PostScript flag"); endOfValue(); break;
      case 11: p.layerLevel = readInteger(file, "#11 layer level"); endOfValue(); break;
    }
  }
  params = p;
}

std::string_view configurationFailureMessage(const DosFileSystem& fs) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link whose target is gone counts as there and gets
  // the "cannot be read" message. With the error code passed in, a failed lookup does not throw.
  const bool there = std::filesystem::exists(std::filesystem::symlink_status(fs.resolve(kConfigurationFile), ec));
  return there ? kConfigurationUnreadableMessage : kConfigurationMissingMessage;
}

bool readConfiguration(const DosFileSystem& fs, RunParameters& params) {
  std::optional<TextReader> file = TextReader::tryOpen(fs, kConfigurationFile);
  if (!file) return false;
  readConfiguration(*file, params);
  return true;
}

RunParameters storedParameters(const RunParameters& params) {
  RunParameters stored = params;
  // The text goes through the real writer and reader instead of separate rounding code, so the
  // result cannot drift from what a save and a later read give: 0.123456 comes back as 0.12346.
  // The file name is passed along for the error messages.
  TextReader saved(configurationText(params), std::string(kConfigurationFile));
  readConfiguration(saved, stored);
  return stored;
}

}  // namespace korvale
