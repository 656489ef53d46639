#include "powder/powder_files.h"

#include <cctype>
#include <charconv>

#include "platform/runtime_error.h"
#include "text/format.h"

namespace korvale {

namespace {

const std::string kHyphens59(59, '-');

bool isInteger(std::string_view token, int16_t& value) {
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
  // Read in blocks: a large table need not be held whole.
  TextStreamReader table = TextStreamReader::open(fs, name);
  for (int i = 0; i < 3; ++i) table.skipLine();
  std::vector<IndexVector> rows;
  while (!table.eof()) {
    const std::string line = table.readLine(std::string::npos);
    if (line == kHyphens59) break;
    // The tokens as TextReader::readToken splits them, taken in place: a
    // large table has hundreds of thousands of rows.
    std::size_t pos = 0;
    IndexVector h;
    for (int k = 0; k < n; ++k) {
      while (pos < line.size() && static_cast<unsigned char>(line[pos]) <= 32) ++pos;
      const std::size_t start = pos;
      while (pos < line.size() && static_cast<unsigned char>(line[pos]) > 32) ++pos;
      const std::string_view token(line.data() + start, pos - start);
      if (!isInteger(token, h.h[k]))
        fail(kInvalidNumericFormat, name, "invalid numeric format: \"" + std::string(token) + "\"");
    }
    rows.push_back(h);
  }
  return rows;
}

MergedList mergeRunReflections(const PowderRun& run, std::vector<IndexVector>& table) {
  const RunParameters& p = *run.params;
  table = readResultTableIndices(*run.fs, run.table, run.n);
  const Equivalence equivalence = chooseEquivalence(laueClassOf(run.symbol), run.latticeGroup, run.inverse, run.n);
  return mergeReflections(table, run.inverse, run.n, p.latticeA, p.latticeC, p.wavelength, run.symbol, equivalence);
}

void writeMergedList(const PowderRun& run, const MergedList& merged, const std::vector<ClassIntensity>* intensities,
                     std::ostream& err) {
  TextWriter csv = TextWriter::createReplacing(*run.fs, mergedListName(run.baseName));
  csv.write(mergedCsv(merged, intensities));
  csv.close();
  err << "korvale-batch: " << merged.classes.size() << " classes of equivalent reflections written to "
      << mergedListName(run.baseName) << "\n";
}

int writeMatchFile(const PowderRun& run, const MergedList& merged, const PeakList& peaks, double tolerance,
                   std::ostream& out, std::ostream& err, MatchResult* matched) {
  const RunParameters& p = *run.params;
  const MatchResult result = matchPeaks(merged, peaks, p.latticeA, p.latticeC, p.wavelength, tolerance);
  if (matched) *matched = result;
  if (!result.ok) {
    err << "korvale-batch: the pattern cannot be indexed: " << result.problem << "; no "
        << matchFileName(run.baseName) << " written\n";
    return 1;
  }
  TextWriter report = TextWriter::createReplacing(*run.fs, matchFileName(run.baseName));
  report.write(matchReport(merged, result));
  report.close();

  out << result.indexedCount << " of " << peaks.twoTheta.size() << " peaks indexed, "
      << (result.stable ? "assignment stable after " : "assignment still changing after ") << result.rounds
      << (result.rounds == 1 ? " refinement" : " refinements") << "\n";
  out << "a = " << formatFixed(result.a, 0, 5) << " (" << formatFixed(result.suA, 0, 5) << ")";
  if (result.axial) out << ", c = " << formatFixed(result.c, 0, 5) << " (" << formatFixed(result.suC, 0, 5) << ")";
  out << ", zero = " << formatFixed(result.zero, 0, 4) << " (" << formatFixed(result.suZero, 0, 4) << ") degrees\n";
  out << "mean |observed - calculated| = " << formatFixed(result.meanAbsResidual, 0, 4) << " degrees 2theta\n";
  out << "written to " << matchFileName(run.baseName) << "\n";
  return 0;
}

int writePowderFiles(const PowderRun& run, const PeakList* peaks, double tolerance, std::ostream& out,
                     std::ostream& err) {
  std::vector<IndexVector> table;
  const MergedList merged = mergeRunReflections(run, table);
  writeMergedList(run, merged, nullptr, err);
  if (!peaks) return 0;
  return writeMatchFile(run, merged, *peaks, tolerance, out, err, nullptr);
}

}  // namespace korvale
