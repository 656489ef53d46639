/*
 * Turns the text of a measured scan, columns or .xrdml, into a Scan that rises in 2theta and has a
 * usable sigma for each point. readScan loads the file; parseScan looks at the first character and
 * picks parseXrdml or parseColumns. Both fill twoTheta, counts and lines side by side and end in
 * finishScan, which checks ranges and order, makes a missing sigma and reverses a falling scan.
 * The first problem found stops the work and goes back as an InputProblem, and parseScan then
 * empties the Scan.
 */
#include "scan/scan_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

#include "platform/input_file.h"

namespace korvale {

namespace {

// CR and LF are left out because parseColumns cuts its lines at them; isXmlSpace has them, as a
// number list in XML may run over several lines.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A number as a message shows it.
std::string shown(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.10g", v);
  return buffer;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A whole field as a number ("+" allowed in front); false for anything else.
bool toNumber(std::string_view field, double& value) {
  const char* first = field.data();
  const char* last = first + field.size();
  // std::from_chars takes a minus in front but no plus.
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  auto [ptr, ec] = std::from_chars(first, last, value);
  // from_chars stops at the first character it cannot use, so "12abc" gives 12 with ptr short of
  // last. It does read "nan" and "inf", which is why callers test isfinite as well.
  return ec == std::errc() && ptr == last;
}

std::string quoted(std::string_view s) {
  constexpr std::size_t kShown = 40;
  std::string shown(s.substr(0, kShown));
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 32) c = '?';
  return "\"" + shown + (s.size() > kShown ? "...\"" : "\"");
}

// The fields of a point line. Semicolons, when the line has any, separate
// the fields and a comma inside one is a decimal comma; otherwise commas
// (with blanks around them or not) or blanks do. Empty fields at the end
// (a trailing separator) are dropped. An empty result with a message set
// means the line is refused.
std::vector<std::string_view> splitFields(std::string_view line, std::string& refusal) {
  std::vector<std::string_view> fields;
  const bool semicolons = line.find(';') != std::string_view::npos;
  const bool commas = !semicolons && line.find(',') != std::string_view::npos;
  if (semicolons || commas) {
    const char separator = semicolons ? ';' : ',';
    std::size_t start = 0;
    for (;;) {
      std::size_t end = line.find(separator, start);
      std::string_view field = trim(line.substr(start, end == std::string_view::npos ? end : end - start));
      fields.push_back(field);
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    while (!fields.empty() && fields.back().empty()) fields.pop_back();
    // "1,5;200" fails on the comma in its first field; "1,5 200", cut at the comma into "1" and "5
    // 200", fails on the blank in its second.
    for (std::string_view field : fields) {
      const bool inner = std::any_of(field.begin(), field.end(), [](char c) { return isBlank(c) || c == ','; });
      if (inner) {
        refusal = quoted(field) + " has a decimal comma or mixes separators; write numbers with a point";
        return {};
      }
      // Reached for a gap such as "10,,5". A line of separators alone has lost every field above
      // and returns empty without a message, which parseColumns reports as "no fields".
      if (field.empty()) {
        refusal = "an empty field";
        return {};
      }
    }
    return fields;
  }
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool isWhole(double v) { return v == std::floor(v); }

// The checks and the order every reader's points share; sigma is made when
// the file gave none.
std::optional<InputProblem> finishScan(Scan& scan, const std::string& name, ScanSigma mode, bool counts) {
  const std::size_t n = scan.twoTheta.size();
  auto at = [&](std::size_t i) { return name + " line " + std::to_string(scan.lines[i]) + ": "; };
  // Must come first: the direction test below reads points 0 and 1.
  if (n < kMinScanPoints)
    return InputProblem{
        65, name + ": " + std::to_string(n) + " points; a scan needs at least " + std::to_string(kMinScanPoints)};
  for (std::size_t i = 0; i < n; ++i) {
    const double t = scan.twoTheta[i], y = scan.counts[i];
    // NaN compares false with everything, so without this test it would pass the range check
    // below.
    if (!std::isfinite(t)) return InputProblem{65, at(i) + "2theta is not a finite number"};
    if (t < 0 || t > 180) return InputProblem{65, at(i) + "2theta " + shown(t) + " is outside 0-180 degrees"};
    if (!std::isfinite(y)) return InputProblem{65, at(i) + "the intensity is not a finite number"};
    if (y < 0) return InputProblem{65, at(i) + "negative intensity " + shown(y)};
    if (scan.sigmaGiven && !(std::isfinite(scan.sigma[i]) && scan.sigma[i] > 0))
      return InputProblem{65, at(i) + "sigma must be a positive number"};
  }
  // The first pair sets the direction and each later pair must keep it strictly. Two equal values
  // at the start count as rising and are refused at i = 1 as a repeat.
  const bool descending = scan.twoTheta[1] < scan.twoTheta[0];
  for (std::size_t i = 1; i < n; ++i) {
    const double before = scan.twoTheta[i - 1], now = scan.twoTheta[i];
    if (descending ? !(now < before) : !(now > before))
      return InputProblem{65, at(i) + "2theta " + shown(now) + (now == before ? " repeats" : " is out of order") +
                                 " after " + shown(before) + ": the steps must rise (or fall) throughout"};
  }
  if (!scan.sigmaGiven) {
    // parseXrdml passes counts as true. A column file cannot vouch for its numbers, so one
    // fraction such as 12.5 refuses the scan unless the caller chose unit or sqrt.
    if (mode == ScanSigma::counts && !counts) {
      for (std::size_t i = 0; i < n; ++i)
        if (!isWhole(scan.counts[i]))
          return InputProblem{65, at(i) + "intensity " + shown(scan.counts[i]) +
                                     " is not a count and the file gives no sigma: say how to weigh the points "
                                     "(sigma unit or sqrt)"};
    }
    scan.sigma.resize(n);
    // The floor of 1 keeps sigma above zero where nothing was counted: 400 counts give 20, 0
    // counts give 1.
    for (std::size_t i = 0; i < n; ++i)
      scan.sigma[i] = mode == ScanSigma::unit ? 1.0 : std::sqrt(std::max(scan.counts[i], 1.0));
  }
  // Done last, so the messages above follow the file's order. All four vectors turn together
  // because index i must mean the same point in each.
  if (descending) {
    std::reverse(scan.twoTheta.begin(), scan.twoTheta.end());
    std::reverse(scan.counts.begin(), scan.counts.end());
    std::reverse(scan.sigma.begin(), scan.sigma.end());
    std::reverse(scan.lines.begin(), scan.lines.end());
  }
  return std::nullopt;
}

// Appends one point per data line. The first of them fixes the number of columns, and with it
// whether the file gives sigma; until then columns is 0, which is how a header row is told from a
// bad line.
std::optional<InputProblem> parseColumns(const std::string& text, const std::string& name, Scan& scan, ScanSigma mode) {
  std::size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  std::size_t lineNumber = 0;
  std::size_t columns = 0;
  bool header = false;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = trim(std::string_view(text).substr(start, end - start));
    // CR LF counts as one ending, or the line numbers would run ahead. On a last line without an
    // ending, end is text.size(), a position compare still accepts, and start then moves past the
    // end and stops the loop.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    const std::string where = name + " line " + std::to_string(lineNumber) + ": ";
    std::string refusal;
    std::vector<std::string_view> fields = splitFields(line, refusal);
    if (fields.empty()) return InputProblem{65, where + (refusal.empty() ? "no fields" : refusal)};
    double values[3] = {0, 0, 0};
    if (!toNumber(fields[0], values[0])) {
      // One header row ahead of the points ("2theta;counts").
      if (columns == 0 && !header) {
        header = true;
        continue;
      }
      return InputProblem{65, where + quoted(fields[0]) + " is not a number"};
    }
    if (fields.size() < 2 || fields.size() > 3)
      return InputProblem{
          65, where + std::to_string(fields.size()) + " fields; a scan has 2theta, intensity and optionally sigma"};
    if (columns == 0) {
      columns = fields.size();
      scan.sigmaGiven = columns == 3;
    } else if (fields.size() != columns) {
      return InputProblem{
          65, where + std::to_string(fields.size()) + " fields where the lines before have " + std::to_string(columns)};
    }
    for (std::size_t k = 1; k < columns; ++k)
      if (!toNumber(fields[k], values[k])) return InputProblem{65, where + quoted(fields[k]) + " is not a number"};
    for (std::size_t k = 0; k < columns; ++k)
      if (!std::isfinite(values[k])) return InputProblem{65, where + quoted(fields[k]) + " is not a finite number"};
    // Tested before the push, so exactly kMaxScanPoints points still pass.
    if (scan.twoTheta.size() == kMaxScanPoints)
      return InputProblem{65, where + "more than " + std::to_string(kMaxScanPoints) + " points: not a scan"};
    scan.twoTheta.push_back(values[0]);
    scan.counts.push_back(values[1]);
    if (columns == 3) scan.sigma.push_back(values[2]);
    scan.lines.push_back(static_cast<int>(lineNumber));
  }
  return finishScan(scan, name, mode, false);
}

// ---------------------------------------------------------------- .xrdml

// The 1-based line of an offset into the text.
int lineAt(const std::string& text, std::ptrdiff_t offset) {
  // pugixml gives a negative offset where it knows no position.
  if (offset < 0) return 1;
  const std::size_t end = std::min(text.size(), static_cast<std::size_t>(offset));
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

// The blank-separated numbers of an element's text.
std::optional<InputProblem> numbersOf(pugi::xml_node node, const std::string& text, const std::string& name,
                                     std::vector<double>& values) {
  values.clear();
  const std::string where = name + " line " + std::to_string(lineAt(text, node.offset_debug())) + ": ";
  // The view points into memory the document owns. An element without text gives no values and no
  // problem, so the number of values is checked by the callers or finishScan.
  std::string_view s = node.child_value();
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isXmlSpace(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && !isXmlSpace(s[i])) ++i;
    if (i == start) break;
    double v = 0;
    if (!toNumber(s.substr(start, i - start), v) || !std::isfinite(v))
      return InputProblem{
          65, where + "<" + node.name() + "> holds " + quoted(s.substr(start, i - start)) + ", not a finite number"};
    if (values.size() == kMaxScanPoints)
      return InputProblem{65, where + "more than " + std::to_string(kMaxScanPoints) + " points: not a scan"};
    values.push_back(v);
  }
  return std::nullopt;
}

std::optional<InputProblem> parseXrdml(const std::string& text, const std::string& name, Scan& scan, ScanSigma mode) {
  pugi::xml_document doc;
  // Naming the encoding keeps pugixml from guessing it and converting the text; the offsets it
  // reports then fit text, as lineAt needs.
  pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed)
    return InputProblem{65, name + " line " + std::to_string(lineAt(text, parsed.offset)) + ": not well-formed XML (" +
                               parsed.description() + ")"};
  pugi::xml_node root = doc.document_element();
  if (std::strcmp(root.name(), "xrdMeasurements") != 0)
    return InputProblem{65, name + ": an XML file but not .xrdml (its root is <" + std::string(root.name()) + ">)"};
  std::vector<pugi::xml_node> scans;
  pugi::xml_node measurement;
  for (pugi::xml_node m : root.children("xrdMeasurement"))
    for (pugi::xml_node s : m.children("scan")) {
      scans.push_back(s);
      // Ends as the parent of the last scan found, which is the parent of scans[0] once the next
      // check has made sure there is just one.
      measurement = m;
    }
  if (scans.size() != 1)
    return InputProblem{65, name + ": holds " + std::to_string(scans.size()) + " scans; a file of exactly one is read"};
  const pugi::xml_node points = scans[0].child("dataPoints");
  const int scanLine = lineAt(text, scans[0].offset_debug());
  const std::string atScan = name + " line " + std::to_string(scanLine) + ": ";
  if (!points) return InputProblem{65, atScan + "the scan has no <dataPoints>"};

  // The intensities: counts, or intensities in counts or counts per second.
  pugi::xml_node countsNode = points.child("counts");
  pugi::xml_node intensityNode = countsNode ? countsNode : points.child("intensities");
  if (!intensityNode) return InputProblem{65, atScan + "the scan has neither <counts> nor <intensities>"};
  const int countsLine = lineAt(text, intensityNode.offset_debug());
  const std::string atCounts = name + " line " + std::to_string(countsLine) + ": ";
  if (auto problem = numbersOf(intensityNode, text, name, scan.counts)) return problem;
  const std::size_t n = scan.counts.size();
  const std::string unit = intensityNode.attribute("unit").as_string("counts");
  // Rates become counts because sqrt(y) is the uncertainty of a number counted: 50 cps over 2 s is
  // 100 counts with sigma 10, where the bare rate would give about 7.1.
  if (unit == "cps") {
    std::vector<double> times;
    if (pugi::xml_node common = points.child("commonCountingTime")) {
      if (auto problem = numbersOf(common, text, name, times)) return problem;
      if (times.size() != 1)
        return InputProblem{65, name + " line " + std::to_string(lineAt(text, common.offset_debug())) +
                                   ": <commonCountingTime> must hold one time"};
      times.assign(n, times[0]);
    } else if (pugi::xml_node each = points.child("countingTimes")) {
      if (auto problem = numbersOf(each, text, name, times)) return problem;
      if (times.size() != n)
        return InputProblem{65, name + " line " + std::to_string(lineAt(text, each.offset_debug())) + ": " +
                                   std::to_string(times.size()) + " counting times for " + std::to_string(n) +
                                   " intensities"};
    } else {
      return InputProblem{65, atCounts + "intensities in counts per second without a counting time"};
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!(times[i] > 0)) return InputProblem{65, atCounts + "a counting time is not positive"};
      scan.counts[i] *= times[i];
    }
  } else if (unit != "counts") {
    return InputProblem{65, atCounts + "intensities in \"" + unit + "\", neither counts nor cps"};
  }

  pugi::xml_node positions;
  // The axis attribute decides; if 2Theta comes more than once, the last is kept.
  for (pugi::xml_node p : points.children("positions"))
    if (std::strcmp(p.attribute("axis").as_string(), "2Theta") == 0) positions = p;
  if (!positions) return InputProblem{65, atScan + "the scan has no 2Theta positions"};
  const std::string atPositions = name + " line " + std::to_string(lineAt(text, positions.offset_debug())) + ": ";
  if (pugi::xml_node list = positions.child("listPositions")) {
    if (auto problem = numbersOf(list, text, name, scan.twoTheta)) return problem;
    if (scan.twoTheta.size() != n)
      return InputProblem{65, atPositions + std::to_string(scan.twoTheta.size()) + " 2Theta positions for " +
                                 std::to_string(n) + " intensities"};
  } else {
    pugi::xml_node first = positions.child("startPosition"), last = positions.child("endPosition");
    std::vector<double> a, b;
    if (!first || !last) return InputProblem{65, atPositions + "neither listPositions nor start and end positions"};
    if (auto problem = numbersOf(first, text, name, a)) return problem;
    if (auto problem = numbersOf(last, text, name, b)) return problem;
    if (a.size() != 1 || b.size() != 1)
      return InputProblem{65, atPositions + "a start or end position must be one number"};
    // From 10 to 20 with n = 11, point 3 lies at 13. The n < 2 case avoids a division by zero, and
    // finishScan refuses so short a scan. A start above the end gives a falling scan, which
    // finishScan turns round.
    scan.twoTheta.resize(n);
    // Evenly spread, the last point exactly at the end.
    for (std::size_t i = 0; i < n; ++i)
      scan.twoTheta[i] = n < 2 ? a[0] : a[0] + (b[0] - a[0]) * static_cast<double>(i) / static_cast<double>(n - 1);
  }
  // finishScan looks up a line for each point, so the one line is repeated n times.
  scan.lines.assign(n, countsLine);

  if (pugi::xml_node used = measurement.child("usedWavelength")) {
    // A missing element reads as 0 and fails the tests below, so a scan without usable radiation
    // is still accepted.
    const double k1 = used.child("kAlpha1").text().as_double(0);
    const double k2 = used.child("kAlpha2").text().as_double(0);
    const double ratio = used.child("ratioKAlpha2KAlpha1").text().as_double(0);
    const std::string intended = used.attribute("intended").as_string();
    if (std::isfinite(k1) && k1 > 0) {
      scan.radiation.push_back({k1, 1});
      // The rfind at 0 is a prefix test: "K-Alpha 1" leaves the second line out, plain "K-Alpha"
      // keeps it. An unusable wavelength or ratio leaves just the first line.
      if (intended.rfind("K-Alpha 1", 0) != 0 && std::isfinite(k2) && k2 > 0 && std::isfinite(ratio) && ratio > 0 &&
          ratio <= 1)
        scan.radiation.push_back({k2, ratio});
    }
  }
  // The values are counts by now, though cps times seconds may leave fractions, so true spares
  // them the whole-number test.
  return finishScan(scan, name, mode, true);
}

}  // namespace

std::optional<InputProblem> parseScan(const std::string& text, const std::string& name, Scan& scan, ScanSigma sigma) {
  // The readers append, so points left from an earlier scan must go first.
  scan = Scan{};
  std::size_t first = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  while (first < text.size() && isXmlSpace(text[first])) ++first;
  // Both get the whole text, byte order mark included, so that their line numbers fit the file.
  // Empty text goes to parseColumns and is refused for its 0 points.
  std::optional<InputProblem> problem = first < text.size() && text[first] == '<'
                                           ? parseXrdml(text, name, scan, sigma)
                                           : parseColumns(text, name, scan, sigma);
  if (problem) scan = Scan{};
  return problem;
}

std::optional<InputProblem> readScan(const std::string& path, Scan& scan, ScanSigma sigma,
                                    const StopToken& stop) {
  std::string text;
  // On a read failure parseScan is not reached and scan stays as the caller passed it.
  if (std::optional<InputProblem> problem = readInputFile(path, kMaxScanFileBytes, text, stop))
    return InputProblem{problem->code, problem->message};
  return parseScan(text, path, scan, sigma);
}

}  // namespace korvale
