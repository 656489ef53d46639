/*
 * Turns the rows of a result table into the powder output files. writePowderFiles runs the chain:
 * mergeRunReflections chooses an equivalence and groups the rows into classes, writeMergedList
 * writes these as CSV, and, when peaks are given, writeMatchFile indexes them and writes the
 * reports. PowderRun carries the inputs shared by the steps; its table must be filled first, in
 * the form readResultTableIndices returns. The writers only stage their files, so nothing is put
 * into place until the caller commits. A stop leaves as an EscapeDuringRun exception, not as a
 * return code.
 */
#include "powder/powder_files.h"

#include <cctype>
#include <charconv>
#include <tuple>

#include "generation/program.h"
#include "platform/runtime_error.h"
#include "powder/group_ranking.h"
#include "powder/laue_class.h"
#include "powder/merge.h"
#include "text/format.h"

namespace korvale {

namespace {

// The rule that closes the table's rows. It is compared with the whole line, so a rule of another
// length would be parsed as a row and rejected.
const std::string kHyphens59(59, '-');

// The whole token must be an int16_t: "12x" leaves ptr short of last, and 32768 sets ec to out of
// range.
bool isInteger(std::string_view token, int16_t& value) {
  const char* first = token.data();
  const char* last = first + token.size();
  // from_chars takes a leading minus but no plus.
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
    // The cast to unsigned char matters: tolower is undefined for a negative char other than EOF.
    // "data/X.match.txt" and "DATA\x.MATCH.TXT" both become "data\x.match.txt".
    for (char c : s) out += c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  return normal(x) == normal(y);
}

std::vector<IndexVector> readResultTableIndices(const DosFileSystem& fs, const std::string& name, int n) {
  // Read in blocks: a large table need not be held whole.
  TextStreamReader table = TextStreamReader::open(fs, name);
  // Three heading lines come before the first row.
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
      // A view into line, valid only for this pass. With n = 5, "  1 0 0 -1 2 13.4" yields 1, 0,
      // 0, -1 and 2. A row that ends early yields an empty token, which isInteger rejects.
      const std::string_view token(line.data() + start, pos - start);
      if (!isInteger(token, h.h[k]))
        fail(kInvalidNumericFormat, name, "invalid numeric format: \"" + std::string(token) + "\"");
    }
    rows.push_back(h);
  }
  return rows;
}

namespace {

// A stop asked for (Ctrl-C) ends the powder steps.
void pollStop(const PowderRun& run) {
  // The first test is needed because calling an empty std::function throws bad_function_call.
  if (run.stopRequested && run.stopRequested()) throw EscapeDuringRun{};
}

}  // namespace

MergedList mergeRunReflections(const PowderRun& run) {
  const RunParameters& p = *run.params;
  const Equivalence equivalence = chooseEquivalence(laueClassOf(run.symbol), run.latticeGroup, run.inverse, run.n);
  pollStop(run);
  MergedList merged = mergeReflections(run.table, run.inverse, run.n, p.latticeA, p.latticeC, p.wavelength, run.symbol,
                                       equivalence, [&run] { pollStop(run); });
  // Counted separately because mergeReflections is not given the index box. It has to be set
  // before writeMergedList, which bases its warning on it.
  merged.cutClasses = countCutClasses(merged, run.maximumOrders);
  pollStop(run);
  return merged;
}

void writeMergedList(const PowderRun& run, const MergedList& merged, const std::vector<ClassIntensity>* intensities,
                     StagedFiles& staging, std::ostream& err) {
  TextWriter csv = TextWriter::createReplacing(*run.fs, mergedListName(run.baseName));
  csv.write(mergedCsv(merged, intensities));
  staging.add(csv.closeStaged());
  if (merged.cutClasses > 0)
    err << "korvale-batch: warning: the maximum orders cut " << merged.cutClasses
        << (merged.cutClasses == 1 ? " class" : " classes")
        << " of equivalent reflections (members outside them are missing from the list)\n";
  err << "korvale-batch: " << merged.classes.size() << " classes of equivalent reflections written to "
      << mergedListName(run.baseName) << "\n";
}

int writeMatchFile(const PowderRun& run, const MergedList& merged, const PeakList& peaks,
                   const IndexingOptions& options, const ClassStrengths& strengths, StagedFiles& staging,
                   std::ostream& out, std::ostream& err, MatchResult* matched) {
  IndexedRun indexed;
  indexed.params = run.params;
  indexed.classes = &merged;
  indexed.members = &run.table;
  indexed.state = run.state;
  indexed.groups = run.groups;
  IndexingRequest request;
  request.peaks = &peaks;
  request.options = options;
  // The run's flag overrides the caller's option, so the search ranks groups under the same flag
  // that decides below whether the groups file is written.
  request.options.rankGroups = run.rankGroups;
  request.strengths = strengths;
  request.stop = run.stopRequested;
  const Indexing indexing = indexPeaks(indexed, request);
  const MatchResult& result = indexing.result;
  // The search may have used a wider class list than merged, so the report must take its classes
  // from here. Keep indexing alive while this pointer is in use.
  const MergedList* classes = &indexing.searched(indexed);
  // Copied before the ok test, so the caller also receives a failed result.
  if (matched) *matched = result;
  // A failed match, too, replaces an older match file: its status says what happened.
  TextWriter report = TextWriter::createReplacing(*run.fs, matchFileName(run.baseName));
  report.write(matchReport(*classes, result));
  staging.add(report.closeStaged());
  if (!result.ok) {
    err << "korvale-batch: the pattern cannot be indexed: " << result.problem << "; status failed written to "
        << matchFileName(run.baseName) << "\n";
    // The match file is already staged here, but no summary or groups file is produced.
    return 1;
  }

  out << result.indexedCount << " of " << peaks.twoTheta.size() << " peaks indexed, "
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

  const std::string groups = groupsReport(indexing.ranks);
  TextWriter ranking = TextWriter::createReplacing(*run.fs, groupsFileName(run.baseName));
  ranking.write(groups);
  staging.add(ranking.closeStaged());
  out << "space groups, best first:\n";
  std::size_t at = groups.find("\r\n") + 2;  // past the header
  // Shows at most five ranks on the console; the file holds the full report. Each pass cuts one
  // line at its CR LF and steps 2 past it.
  for (int line = 0; line < 5 && at < groups.size(); ++line) {
    const std::size_t end = groups.find("\r\n", at);
    out << "  " << groups.substr(at, end - at) << "\n";
    at = end + 2;
  }
  out << "written to " << groupsFileName(run.baseName) << "\n";
  return 0;
}

int writePowderFiles(const PowderRun& run, const PeakList* peaks, const IndexingOptions& options, StagedFiles& staging,
                     std::ostream& out, std::ostream& err) {
  const MergedList merged = mergeRunReflections(run);
  writeMergedList(run, merged, nullptr, staging, err);
  if (!peaks) return 0;
  // Without strengths, the assignment falls back on preferring small qi.
  return writeMatchFile(run, merged, *peaks, options, nullptr, staging, out, err, nullptr);
}

}  // namespace korvale
