// One generation run: load and invert the basis matrix, prepare, enumerate
// every index vector into the scratch list, then filter it into the result files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "generation/program.h"
#include "generation/reflection.h"
#include "generation/run_observer.h"

namespace korvale {

// The longest refusal message: what the message box shows.
inline constexpr std::size_t kRefusalChars = 48;

struct RunOutcome {
  bool refused = false;
  std::string message;             // why a run was refused (at most kRefusalChars characters)
  int64_t accepted = 0;            // rows of the scratch list
  int64_t written = 0;             // reflections in the result table
  std::vector<std::string> files;  // DOS names of the files written: table, cartesian table, plot
};

// Checks the data file name: it must name a file inside DATA, XYZ and PS.
// Returns the refusal message, or an empty text when the name is fine.
std::string dataFileNameProblem(const std::string& dataFileName);

// The part of a run before anything is written or enumerated: checks the
// space group's slot, loads the basis matrix from matrixFile (nullptr: the
// file is missing), inverts it and makes the plan, filling program.run (and
// setting c to a for a six-dimensional matrix). Returns why the run cannot be
// done, or an empty text.
std::string prepareGeneration(Program& program, TextReader* matrixFile, RunObserver& observer);

// What a caller may ask of a run besides its files.
struct RunRequests {
  // When set, the run leaves its result files here, written whole and
  // checked but not in place, for the caller to put into place together with
  // files of its own; otherwise the run puts them into place at its end.
  StagedFiles* staging = nullptr;
  // When set, the index vectors of the result table's rows, in its order.
  std::vector<IndexVector>* tableRows = nullptr;
};

// Runs one generation with the program's parameters, telling the observer how
// it goes. A run that cannot be done is refused before anything is written
// (outcome.refused, outcome.message); the caller shows the message. A cancel
// the observer asks for during the enumeration throws EscapeDuringRun, leaving
// the scratch list as far as written; so does a stop it asks for during the
// filter pass (no result file of the run is then in place).
RunOutcome runGeneration(Program& program, RunObserver& observer, const RunRequests& requests = {});

}  // namespace korvale
