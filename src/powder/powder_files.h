// The powder files of a run: the merged list DATA\<base name>.merged.csv and
// the indexed pattern DATA\<base name>.match.txt, made from the rows of the
// run's result table and put into place together with the run's own files.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "generation/lattice_symmetry.h"
#include "generation/reflection.h"
#include "generation/run_state.h"
#include "matrices/basis_matrix.h"
#include "params/run_parameters.h"
#include "platform/dos_files.h"
#include "powder/indexing.h"
#include "powder/match.h"
#include "spacegroups/space_group_table.h"

namespace korvale {

std::string mergedListName(const std::string& baseName);  // "DATA\\" + base name + ".merged.csv"
std::string matchFileName(const std::string& baseName);   // "DATA\\" + base name + ".match.txt"
std::string groupsFileName(const std::string& baseName);  // "DATA\\" + base name + ".groups.txt"

// Whether two DOS names name the same file (case and separators ignored).
bool sameDosName(const std::string& x, const std::string& y);

// The index vectors of the result table's rows, in the table's order.
// A row that is not n integers followed by three numbers ends the program
// with run-time error 106.
std::vector<IndexVector> readResultTableIndices(const DosFileSystem& fs, const std::string& name, int n);

struct PowderRun {
  const DosFileSystem* fs = nullptr;
  const RunParameters* params = nullptr;   // as the run used them (c = a for n = 6)
  std::string symbol;                      // of the run's space group
  std::vector<IndexVector> table;          // the index vectors of the result table's rows, in its order
  std::array<int16_t, 6> maximumOrders{};  // of the run's index box
  std::string baseName;
  BasisMatrix inverse;  // the run's R
  int n = 0;
  LatticePointGroup latticeGroup;
  // For the search's wider class list and the ranking: the run's table of
  // space groups and state (without them the search uses the run's classes).
  const SpaceGroupTable* groups = nullptr;
  const RunState* state = nullptr;
  bool rankGroups = false;  // also write DATA\<base name>.groups.txt
  // When set, asked between the steps and every few thousand rows of the
  // merge: true ends the steps with EscapeDuringRun.
  std::function<bool()> stopRequested;
};

// The steps of writePowderFiles, for callers that add to them:
// the merged list of the run's result table,
MergedList mergeRunReflections(const PowderRun& run);
// the merged list written (with intensities, their columns too),
void writeMergedList(const PowderRun& run, const MergedList& merged, const std::vector<ClassIntensity>* intensities,
                     StagedFiles& staging, std::ostream& err);
// the peaks indexed and the match file (and, when asked, the groups file)
// written: 0, or 1 as below; the result into matched when given. strengths,
// when given, gives each class of a list (from its member rows) its
// calculated intensity, which the assignment then prefers to small qi.
int writeMatchFile(const PowderRun& run, const MergedList& merged, const PeakList& peaks,
                   const IndexingOptions& options, const ClassStrengths& strengths, StagedFiles& staging,
                   std::ostream& out, std::ostream& err, MatchResult* matched);

// Writes the merged list; with peaks, also indexes them and writes the match
// file (and, when asked, the groups file). The files are written whole and
// checked under temporary names and added to staging, not put into place:
// the caller commits them with the run's files, and shows out and err only
// then. Returns 0, or 1 when the pattern cannot be refined (the reason goes
// to err; the match file holds the failed status and the peaks). The summary
// goes to out; warnings (missing symmetry, classes cut by the maximum orders)
// to err. A stop (stopRequested) throws EscapeDuringRun.
int writePowderFiles(const PowderRun& run, const PeakList* peaks, const IndexingOptions& options, StagedFiles& staging,
                     std::ostream& out, std::ostream& err);

}  // namespace korvale
