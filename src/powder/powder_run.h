// A run's reflections as the powder work takes them: the index vectors of
// its result table and what the run derived, merged into classes of
// equivalent reflections. Writes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "generation/equivalence.h"
#include "platform/stop_token.h"
#include "generation/lattice_symmetry.h"
#include "generation/reflection.h"
#include "generation/run_state.h"
#include "matrices/basis_matrix.h"
#include "params/run_parameters.h"
#include "platform/dos_files.h"
#include "platform/stop_token.h"
#include "powder/indexing.h"
#include "powder/merge.h"
#include "spacegroups/space_group_table.h"

namespace korvale {

// The index vectors of the result table's rows, in the table's order.
// A row that is not n integers followed by three numbers ends the program
// with run-time error 106.
std::vector<IndexVector> readResultTableIndices(const DosFileSystem& fs, const std::string& name, int n);

struct PowderRun {
  const RunParameters* params = nullptr;   // as the run used them (c = a for n = 6)
  std::string symbol;                      // of the run's space group
  std::vector<IndexVector> table;          // the index vectors of the result table's rows, in its order
  std::array<int16_t, 6> maximumOrders{};  // of the run's index box
  BasisMatrix inverse;                     // the run's R
  int n = 0;
  Equivalence equivalence;  // the run's, as prepareGeneration chose it
  // For the search's wider class list and the ranking: the run's table of
  // space groups and state (without them the search uses the run's classes).
  const SpaceGroupTable* groups = nullptr;
  const RunState* state = nullptr;
  // Asked between the steps and every thousand rows or so of the merge: a
  // stop ends the steps with EscapeDuringRun.
  StopToken stop;
};

// The merged list of the run's result table, its classes cut by the
// maximum orders counted.
MergedList mergeRunReflections(const PowderRun& run);

// The run as the indexing takes it, with its merged list.
IndexedRun indexedRun(const PowderRun& run, const MergedList& merged);

// A stop asked for ends the powder steps (EscapeDuringRun).
void pollStop(const PowderRun& run);

}  // namespace korvale
