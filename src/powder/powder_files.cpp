#include "powder/powder_files.h"

#include <cctype>
#include <charconv>
#include <tuple>

#include "generation/program.h"
#include "platform/runtime_error.h"
#include "powder/group_ranking.h"
#include "text/format.h"

namespace korvale {

namespace {

const std::string kHyphens59(59, '-');

bool isInteger(const std::string& token, int16_t& value) {
  const char* first = token.data();
  const char* last = first + token.size();
  if (first != last && *first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, value);
  return !token.empty() && ec == std::errc() && ptr == last;
}

}  // namespace

std::string mergedListName(const std::string& baseName) { return "DATA\\" + baseName + ".merged.csv"; }
std::string matchFileName(const std::string& baseName) { return "DATA\\" + baseName + ".match.txt"; }
std::string groupsFileName(const std::string& baseName) { return "DATA\\" + baseName + ".groups.txt"; }

bool sameDosName(const std::string& x, const std::string& y) {
  auto normal = [](const std::string& s) {
    std::string out;
    for (char c : s) out += c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  return normal(x) == normal(y);
}

std::vector<IndexVector> readResultTableIndices(const DosFileSystem& fs, const std::string& name, int n) {
  TextReader table = TextReader::open(fs, name);
  for (int i = 0; i < 3; ++i) table.skipLine();
  std::vector<IndexVector> rows;
  while (!table.eof()) {
    const std::string line = table.readLine(std::string::npos);
    if (line == kHyphens59) break;
    TextReader row(line, name);
    IndexVector h;
    for (int k = 0; k < n; ++k) {
      const std::string token = row.readToken();
      if (!isInteger(token, h.h[k])) fail(kInvalidNumericFormat, name, "invalid numeric format: \"" + token + "\"");
    }
    rows.push_back(h);
  }
  return rows;
}

int writePowderFiles(const PowderRun& run, const PeakList* peaks, const MatchOptions& options, std::ostream& out,
                     std::ostream& err) {
  const RunParameters& p = *run.params;
  const std::vector<IndexVector> table = readResultTableIndices(*run.fs, run.table, run.n);
  const Equivalence equivalence = chooseEquivalence(laueClassOf(run.symbol), run.latticeGroup, run.inverse, run.n);
  const double a = p.latticeA, c = p.latticeC, wavelength = p.wavelength;
  const MergedList merged = mergeReflections(table, run.inverse, run.n, a, c, wavelength, run.symbol, equivalence);

  TextWriter csv = TextWriter::createReplacing(*run.fs, mergedListName(run.baseName));
  csv.write(mergedCsv(merged));
  csv.close();
  err << "korvale-batch: " << merged.classes.size() << " classes of equivalent reflections written to "
      << mergedListName(run.baseName) << "\n";
  if (!peaks) return 0;

  MatchOptions withLimit = options;
  withLimit.qiMax = p.qiMax;
  // The search needs every class that could meet a peak anywhere in its
  // range: a wider theta range, computed in memory; the run's files stay.
  MergedList searched;
  const MergedList* classes = &merged;
  if (options.searchPercent > 0 && run.state && run.groups) {
    RunParameters wide = p;
    std::tie(wide.thetaMin, wide.thetaMax) =
        searchThetaRange(p, *peaks, options.searchPercent, std::max(2 * options.tolerance, 0.3) + 1);
    if (wide.thetaMin != p.thetaMin || wide.thetaMax != p.thetaMax) {
      const std::vector<IndexVector> wider =
          reflectionsInMemory(wide, *run.state, run.groups->entry(p.spaceGroupNumber), options.cancel);
      searched = mergeReflections(wider, run.inverse, run.n, a, c, wavelength, run.symbol, equivalence);
      classes = &searched;
    }
  }
  const MatchResult result = matchPeaks(*classes, *peaks, a, c, wavelength, withLimit);
  if (result.cancelled) throw EscapeDuringRun{};
  // A failed match, too, replaces an older match file: its status says what happened.
  TextWriter report = TextWriter::createReplacing(*run.fs, matchFileName(run.baseName));
  report.write(matchReport(*classes, result));
  report.close();
  if (!result.ok) {
    err << "korvale-batch: the pattern cannot be indexed: " << result.problem << "; status failed written to "
        << matchFileName(run.baseName) << "\n";
    return 1;
  }

  out << result.indexedCount << " of " << peaks->twoTheta.size() << " peaks indexed, "
      << (result.stable ? "assignment stable after " : "assignment still changing after ") << result.rounds
      << (result.rounds == 1 ? " refinement" : " refinements") << "\n";
  out << "a = " << formatFixed(result.a, 0, 5) << " (" << formatFixed(result.suA, 0, 5) << ")";
  if (result.axial) out << ", c = " << formatFixed(result.c, 0, 5) << " (" << formatFixed(result.suC, 0, 5) << ")";
  out << ", zero = " << formatFixed(result.zero, 0, 4) << " (" << formatFixed(result.suZero, 0, 4) << ")"
      << (result.zeroFixed ? " degrees, fixed\n" : " degrees\n");
  out << "mean |observed - calculated| = " << formatFixed(result.meanAbsResidual, 0, 4) << " degrees 2theta\n";
  out << "M_N = " << figureOfMerit(result.mN) << " (N = " << result.indexedCount << ", N_calc = " << result.nCalc
      << "), F_N = " << figureOfMerit(result.fN) << "\n";
  out << matchStatusLine(result) << "\n";
  out << "written to " << matchFileName(run.baseName) << "\n";
  if (!run.rankGroups) return 0;

  const std::vector<GroupRank> ranks = rankGroups(*run.groups, p, *run.state, *peaks, result, withLimit);
  const std::string groups = groupsReport(ranks);
  TextWriter ranking = TextWriter::createReplacing(*run.fs, groupsFileName(run.baseName));
  ranking.write(groups);
  ranking.close();
  out << "space groups, best first:\n";
  std::size_t at = groups.find("\r\n") + 2;  // past the header
  for (int line = 0; line < 5 && at < groups.size(); ++line) {
    const std::size_t end = groups.find("\r\n", at);
    out << "  " << groups.substr(at, end - at) << "\n";
    at = end + 2;
  }
  out << "written to " << groupsFileName(run.baseName) << "\n";
  return 0;
}

}  // namespace korvale
