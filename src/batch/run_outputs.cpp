/*
 * Names the files a batch run writes, stages their contents and reports the outcome. Each stage
 * function takes its file names from the output tables and the base name in OutputStaging, has the
 * contents made elsewhere as one string, and passes them to a single helper that adds the closed
 * file to the shared staging set. Results go to the out stream; notes, warnings and failures go to
 * err. The fit and the match also return 0 or 1, and on 1 only their report has been staged. Two
 * further functions look for an output that would have the data file's own name.
 */
#include "batch/run_outputs.h"

#include <cctype>

#include "batch/batch_observer.h"
#include "platform/runtime_error.h"
#include "text/format.h"

namespace korvale {

namespace {

// The writer is opened under the final name, but what closeStaged returns is only collected in the
// staging set here. Files join the set in the order of the calls.
void stageText(const OutputStaging& to, const std::string& name, const std::string& bytes) {
  TextWriter file = TextWriter::createReplacing(*to.fs, name);
  file.write(bytes);
  to.staging->add(file.closeStaged());
}

}  // namespace

std::string runOutputName(RunOutput which, const std::string& baseName) {
  for (const RunOutputFile& output : kRunOutputs)
    if (output.which == which) return "DATA\\" + baseName + output.suffix;
  // Reached only when the table has no row for the value. The callers here use the name without
  // testing for empty, so a new RunOutput value needs its row in kRunOutputs.
  return {};
}

// No directory is put in front here, unlike in runOutputName: the name is used just as
// zoneFileName builds it from the base name, axis and extension.
std::string zoneOutputName(ZoneOutput which, const std::string& baseName, const ZoneAxis& axis) {
  for (const ZoneOutputFile& output : kZoneOutputs)
    if (output.which == which) return zoneFileName(baseName, axis, output.extension);
  return {};
}

// Returns the first zone output whose name equals the data file's under DATA, or nothing. The base
// comes from the same data file name, so staging that output would aim at the run's own input.
std::optional<std::string> zoneOutputNamedLikeDataFile(const std::string& dataFileName, const ZoneAxis& axis) {
  const std::string base = baseNameOf(dataFileName);
  for (const ZoneOutputFile& output : kZoneOutputs) {
    const std::string name = zoneOutputName(output.which, base, axis);
    if (sameDosName(name, "DATA\\" + dataFileName)) return name;
  }
  return std::nullopt;
}

// Compares text only, with case folded and both slashes made alike: "data/Run1.CSV" and
// "DATA\run1.csv" both become "data\run1.csv". No path is resolved.
bool sameDosName(const std::string& x, const std::string& y) {
  auto normal = [](const std::string& s) {
    std::string out;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (char c : s) out += c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  return normal(x) == normal(y);
}

// Tests every row of kRunOutputs, including outputs that the run at hand may not write.
std::optional<std::string> outputNamedLikeDataFile(const std::string& dataFileName) {
  const std::string base = baseNameOf(dataFileName);
  for (const RunOutputFile& output : kRunOutputs) {
    const std::string name = runOutputName(output.which, base);
    if (sameDosName(name, "DATA\\" + dataFileName)) return name;
  }
  return std::nullopt;
}

void stageMergedList(const OutputStaging& to, const MergedList& merged,
                     const std::vector<ClassIntensity>* intensities) {
  const std::string name = runOutputName(RunOutput::mergedList, to.baseName);
  stageText(to, name, mergedCsv(merged, intensities));
  // Cut classes bring a warning only; the list is staged all the same.
  if (merged.cutClasses > 0)
    *to.err << "korvale-batch: warning: the maximum orders cut " << merged.cutClasses
            << (merged.cutClasses == 1 ? " class" : " classes")
            << " of equivalent reflections (members outside them are missing from the list)\n";
  *to.err << "korvale-batch: " << merged.classes.size() << " classes of equivalent reflections written to " << name
          << "\n";
}

void stageIndexList(const OutputStaging& to, const std::string& csv, std::size_t rows) {
  const std::string name = runOutputName(RunOutput::indexList, to.baseName);
  stageText(to, name, csv);
  *to.err << "korvale-batch: " << rows << (rows == 1 ? " listed index vector" : " listed index vectors")
          << " written to " << name << "\n";
}

// A scan without peaks still gets its file, so the warning is followed by the usual line with a
// count of 0.
void stagePeakList(const OutputStaging& to, const std::vector<FoundPeak>& peaks,
                   const std::vector<std::string>& comments) {
  const std::string name = runOutputName(RunOutput::peakList, to.baseName);
  stageText(to, name, peakListText(peaks, comments));
  if (peaks.empty()) *to.err << "korvale-batch: warning: no peak found in the scan\n";
  *to.err << "korvale-batch: " << peaks.size() << (peaks.size() == 1 ? " peak" : " peaks") << " found written to "
          << name << "\n";
}

// Returns 1 after staging the report alone when the fit failed, and 0 once report, curves and both
// pictures are staged. The rwp in the result is a fraction: 0.0523 is printed as 5.23 %.
int stageFit(const OutputStaging& to, const FitSetup& setup, const FitScan& scan, const FitResult& result,
             const std::string& symbol, IntensityScale scale) {
  const std::string report = runOutputName(RunOutput::fitReport, to.baseName);
  // A failed fit, too, replaces an older report: its status says why.
  stageText(to, report, fitReport(setup, result));
  if (!result.ok) {
    *to.err << "korvale-batch: the fit failed: " << result.problem << " (" << report << ")\n";
    return 1;
  }
  const std::string curves = runOutputName(RunOutput::fitCurves, to.baseName);
  stageText(to, curves, fitCsv(scan, result));
  const FitPicture picture = fitPicture(scan, setup, result, symbol, scale);
  const std::string png = runOutputName(RunOutput::fitPng, to.baseName);
  const std::string pdf = runOutputName(RunOutput::fitPdf, to.baseName);
  // The first element fixes the pair type that the second, bare braces convert to. Both pictures
  // are drawn while the list is built, before either is staged.
  for (const auto& [name, bytes] : {std::pair{&png, fitPng(picture)}, {&pdf, fitPdf(picture)}}) {
    // Empty bytes mean that the drawing failed. The report and the curves are already in the
    // staging set by then.
    if (bytes.empty()) fail(kWriteError, *name, "the picture could not be drawn");
    stageText(to, *name, bytes);
  }
  *to.out << fitStatusLine(result) << ", Rwp " << formatFixed(100 * result.rwp, 0, 2) << " %, GOF "
          << formatFixed(result.gof, 0, 3) << "\n";
  *to.err << "korvale-batch: Le Bail fit written to " << report << ", " << curves << ", " << png << ", " << pdf
          << "\n";
  return 0;
}

// Returns 1 when the pattern could not be indexed, with only the match file staged. An assignment
// still changing after the last round counts as success and is merely reported in the summary. The
// ranks are read only if rankGroups is set.
int stageMatchFiles(const OutputStaging& to, const MergedList& searched, const Indexing& indexing,
                    const PeakList& peaks, bool rankGroups) {
  const MatchResult& result = indexing.result;
  const std::string matchName = runOutputName(RunOutput::matchFile, to.baseName);
  // A failed match, too, replaces an older match file: its status says what happened.
  stageText(to, matchName, matchReport(searched, result));
  if (!result.ok) {
    *to.err << "korvale-batch: the pattern cannot be indexed: " << result.problem << "; status failed written to "
            << matchName << "\n";
    return 1;
  }
  for (const std::string& warning : result.warnings) *to.err << "korvale-batch: warning: " << warning << "\n";
  std::ostream& out = *to.out;
  out << result.indexedCount << " of " << peaks.twoTheta.size() << " peaks indexed, "
      << (result.stable ? "assignment stable after " : "assignment still changing after ") << result.rounds
      << (result.rounds == 1 ? " refinement" : " refinements") << "\n";
  // The brackets hold the uncertainty in full, not in units of the last digit: 5.43210 (0.00012).
  out << "a = " << formatFixed(result.a, 0, 5) << " (" << formatFixed(result.suA, 0, 5) << ")";
  if (result.axial) out << ", c = " << formatFixed(result.c, 0, 5) << " (" << formatFixed(result.suC, 0, 5) << ")";
  out << ", zero = " << formatFixed(result.zero, 0, 4) << " (" << formatFixed(result.suZero, 0, 4) << ")"
      << (result.zeroFixed ? " degrees, fixed\n" : " degrees\n");
  out << "mean |observed - calculated| = " << formatFixed(result.meanAbsResidual, 0, 4) << " degrees 2theta\n";
  // N is the number of indexed peaks, not of all peaks in the list.
  out << "M_N = " << figureOfMerit(result.mN) << " (N = " << result.indexedCount << ", N_calc = " << result.nCalc
      << "), F_N = " << figureOfMerit(result.fN) << "\n";
  out << matchStatusLine(result) << "\n";
  out << "written to " << matchName << "\n";
  if (!rankGroups) return 0;

  const std::string groupsName = runOutputName(RunOutput::groupsFile, to.baseName);
  const std::string groups = groupsReport(indexing.ranks);
  stageText(to, groupsName, groups);
  out << "space groups, best first:\n";
  // Relies on the layout of groupsReport: a line of column names starting with "slot ", with at
  // least one line before it, and CRLF line ends. In "# x\r\nslot a\r\n1" the match is at 3, so at
  // becomes 5, the start of the column names; the next step finds the line end at 11 and moves to
  // 13, the first row.
  std::size_t at = groups.find("\r\nslot ") + 2;
  at = groups.find("\r\n", at) + 2;  // past the comment and the column names
  // Shows at most five rows in the report's own order, fewer when the text ends sooner. Each row
  // must end in CRLF, since end is used unchecked.
  for (int line = 0; line < 5 && at < groups.size(); ++line) {
    const std::size_t end = groups.find("\r\n", at);
    out << "  " << groups.substr(at, end - at) << "\n";
    at = end + 2;
  }
  out << "written to " << groupsName << "\n";
  return 0;
}

// The flags only choose the wording of the note. refined wins over matched; matched without
// refined means that a match was tried and failed, and neither means a plain simulation.
void stagePattern(const OutputStaging& to, const PatternPicture& picture, bool refined, bool matched) {
  const std::string table = runOutputName(RunOutput::patternTable, to.baseName);
  const std::string png = runOutputName(RunOutput::patternPng, to.baseName);
  const std::string pdf = runOutputName(RunOutput::patternPdf, to.baseName);
  stageText(to, table, patternCsv(picture.pattern));
  const PatternPictureFiles pictures = patternPngAndPdf(picture, isInterrupted);
  // The pairs point into pictures, which outlives the loop, so the picture bytes are not copied.
  for (const auto& [name, bytes] : {std::pair{&png, &pictures.png}, {&pdf, &pictures.pdf}}) {
    if (bytes->empty()) fail(kWriteError, *name, "the picture could not be drawn");
    stageText(to, *name, *bytes);
  }
  *to.err << "korvale-batch: "
          << (refined   ? "simulated pattern at the refined constants ("
              : matched ? "the match failed: simulated pattern at the configured constants ("
                        : "simulated pattern (")
          << picture.pattern.intensity.size() << " points) written to " << table << ", " << png << ", " << pdf << "\n";
}

// The axis in the pattern goes into all three names, so they must be formed from the same pattern
// that is drawn.
void stageZonePattern(const OutputStaging& to, const ZonePattern& pattern, IntensityScale scale) {
  const std::string table = zoneOutputName(ZoneOutput::spotTable, to.baseName, pattern.axis);
  const std::string png = zoneOutputName(ZoneOutput::png, to.baseName, pattern.axis);
  const std::string pdf = zoneOutputName(ZoneOutput::pdf, to.baseName, pattern.axis);
  stageText(to, table, zoneCsv(pattern));
  const std::string pngBytes = zonePng(pattern, scale), pdfBytes = zonePdf(pattern, scale);
  for (const auto& [name, bytes] : {std::pair{&png, &pngBytes}, {&pdf, &pdfBytes}}) {
    if (bytes->empty()) fail(kWriteError, *name, "the picture could not be drawn");
    stageText(to, *name, *bytes);
  }
  *to.out << zoneDescription(pattern);
  *to.err << "korvale-batch: zone-axis pattern (" << pattern.spots.size()
          << (pattern.spots.size() == 1 ? " spot" : " spots") << ") written to " << table << ", " << png << ", " << pdf
          << "\n";
}

}  // namespace korvale
