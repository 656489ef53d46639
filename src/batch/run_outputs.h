// The files korvale-batch writes beside a run's own: one table of them, their
// names, and each staged (written whole and checked under a temporary name,
// put into place with the run's files) with its console lines.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "fit/le_bail.h"
#include "pictures/fit_plot.h"
#include "pictures/pattern_plot.h"
#include "pictures/zone_plot.h"
#include "platform/dos_files.h"
#include "powder/indexing.h"
#include "powder/merge.h"
#include "powder/peaks.h"
#include "scan/peak_search.h"
#include "structure/model_powder.h"
#include "zone/zone_pattern.h"

namespace korvale {

enum class RunOutput {
  mergedList,
  peakList,
  matchFile,
  groupsFile,
  fitReport,
  fitCurves,
  fitPng,
  fitPdf,
  patternTable,
  patternPng,
  patternPdf,
  indexList
};

// Every file a command may write beside the run's own, in the order they are
// staged and put into place; the data file name may be none of them.
struct RunOutputFile {
  RunOutput which;
  const char* suffix;   // after the base name, in DATA
  const char* askedBy;  // the options that write it
};
inline constexpr RunOutputFile kRunOutputs[] = {
    {RunOutput::mergedList, ".merged.csv", "--merge, --match, --scan, --model"},
    {RunOutput::peakList, ".peaks.txt", "--find-peaks"},
    {RunOutput::matchFile, ".match.txt", "--match"},
    {RunOutput::groupsFile, ".groups.txt", "--rank-groups"},
    {RunOutput::fitReport, ".fit.txt", "--fit"},
    {RunOutput::fitCurves, ".fit.csv", "--fit"},
    {RunOutput::fitPng, ".fit.png", "--fit"},
    {RunOutput::fitPdf, ".fit.pdf", "--fit"},
    {RunOutput::patternTable, ".pattern.csv", "--simulate"},
    {RunOutput::patternPng, ".pattern.png", "--simulate"},
    {RunOutput::patternPdf, ".pattern.pdf", "--simulate"},
    {RunOutput::indexList, ".hkl.csv", "--hkl"},
};

// The files of --zone, named after the axis too: DATA\<base name>.zone-<the
// axis's file label> and the extension; the data file name may be none of
// them either.
enum class ZoneOutput { spotTable, png, pdf };
struct ZoneOutputFile {
  ZoneOutput which;
  const char* extension;
};
inline constexpr ZoneOutputFile kZoneOutputs[] = {
    {ZoneOutput::spotTable, ".csv"},
    {ZoneOutput::png, ".png"},
    {ZoneOutput::pdf, ".pdf"},
};
std::string zoneOutputName(ZoneOutput which, const std::string& baseName, const ZoneAxis& axis);
// The zone output whose name the data file name takes, if any.
std::optional<std::string> zoneOutputNamedLikeDataFile(const std::string& dataFileName, const ZoneAxis& axis);

// "DATA\\" + base name + the output's suffix.
std::string runOutputName(RunOutput which, const std::string& baseName);

// Whether two DOS names name the same file (case and separators ignored).
bool sameDosName(const std::string& x, const std::string& y);

// The output of the table whose name the data file name takes, if any.
std::optional<std::string> outputNamedLikeDataFile(const std::string& dataFileName);

// Where a run's outputs go: the working directory, the base name, the files
// staged and the lines shown once they are in place (out: the match's
// summary; err: what was written, warnings).
struct OutputStaging {
  const DosFileSystem* fs = nullptr;
  std::string baseName;
  StagedFiles* staging = nullptr;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
};

// The fit's report and, unless it failed, its curves and their picture (the
// group's symbol in its title); 0, or 1 for a failed fit.
int stageFit(const OutputStaging& to, const FitSetup& setup, const FitScan& scan, const FitResult& result,
             const std::string& symbol, IntensityScale scale);

// The merged list (with the model's columns when intensities are given).
void stageMergedList(const OutputStaging& to, const MergedList& merged, const std::vector<ClassIntensity>* intensities);
// The peaks found in a scan as a peak file, after the comment lines.
void stagePeakList(const OutputStaging& to, const std::vector<FoundPeak>& peaks,
                   const std::vector<std::string>& comments);
// The match file (and with a ranking the groups file): 0, or 1 when the
// pattern cannot be indexed (the match file then holds the failed status).
int stageMatchFiles(const OutputStaging& to, const MergedList& searched, const Indexing& indexing,
                    const PeakList& peaks, bool rankGroups);
// The simulated pattern's table and pictures; matched tells the line shown
// after a failed match.
void stagePattern(const OutputStaging& to, const PatternPicture& picture, bool refined, bool matched);
// The reflections of the listed index vectors (the CSV's text, its rows).
void stageIndexList(const OutputStaging& to, const std::string& csv, std::size_t rows);
// The zone-axis pattern's spot table and pictures; its description goes with
// the summaries (out), what was written with the other lines (err).
void stageZonePattern(const OutputStaging& to, const ZonePattern& pattern, IntensityScale scale);

}  // namespace korvale
