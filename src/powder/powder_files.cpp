#include "powder/powder_files.h"

#include <cctype>
#include <charconv>

#include "generation/program.h"
#include "platform/runtime_error.h"
#include "powder/laue_class.h"
#include "powder/merge.h"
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

int writePowderFiles(const PowderRun& run, const PeakList* peaks, double tolerance, StagedFiles& staging,
                     std::ostream& out, std::ostream& err) {
  auto poll = [&run] {
    if (run.stopRequested && run.stopRequested()) throw EscapeDuringRun{};
  };
  const RunParameters& p = *run.params;
  const Equivalence equivalence = chooseEquivalence(laueClassOf(run.symbol), run.latticeGroup, run.inverse, run.n);
  const double a = p.latticeA, c = p.latticeC, wavelength = p.wavelength;
  poll();
  MergedList merged = mergeReflections(run.table, run.inverse, run.n, a, c, wavelength, run.symbol, equivalence, poll);
  merged.cutClasses = countCutClasses(merged, run.maximumOrders);
  poll();

  TextWriter csv = TextWriter::createReplacing(*run.fs, mergedListName(run.baseName));
  csv.write(mergedCsv(merged));
  staging.add(csv.closeStaged());
  if (merged.cutClasses > 0)
    err << "korvale-batch: warning: the maximum orders cut " << merged.cutClasses
        << (merged.cutClasses == 1 ? " class" : " classes")
        << " of equivalent reflections (members outside them are missing from the list)\n";
  err << "korvale-batch: " << merged.classes.size() << " classes of equivalent reflections written to "
      << mergedListName(run.baseName) << "\n";
  if (!peaks) return 0;

  const MatchResult result = matchPeaks(merged, *peaks, a, c, wavelength, tolerance);
  if (!result.ok) {
    err << "korvale-batch: the pattern cannot be indexed: " << result.problem << "; no "
        << matchFileName(run.baseName) << " written\n";
    return 1;
  }
  poll();
  TextWriter report = TextWriter::createReplacing(*run.fs, matchFileName(run.baseName));
  report.write(matchReport(merged, result));
  staging.add(report.closeStaged());

  out << result.indexedCount << " of " << peaks->twoTheta.size() << " peaks indexed, "
      << (result.stable ? "assignment stable after " : "assignment still changing after ") << result.rounds
      << (result.rounds == 1 ? " refinement" : " refinements") << "\n";
  out << "a = " << formatFixed(result.a, 0, 5) << " (" << formatFixed(result.suA, 0, 5) << ")";
  if (result.axial) out << ", c = " << formatFixed(result.c, 0, 5) << " (" << formatFixed(result.suC, 0, 5) << ")";
  out << ", zero = " << formatFixed(result.zero, 0, 4) << " (" << formatFixed(result.suZero, 0, 4) << ") degrees\n";
  out << "mean |observed - calculated| = " << formatFixed(result.meanAbsResidual, 0, 4) << " degrees 2theta\n";
  out << "written to " << matchFileName(run.baseName) << "\n";
  return 0;
}

}  // namespace korvale
