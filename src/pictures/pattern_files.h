// The files of a run with a structure model: the merged list with |F| and
// intensities, and on request the simulated pattern as a table, a PNG and a
// PDF, beside the run's own files.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "powder/powder_files.h"
#include "structure/model.h"
#include "structure/pattern.h"

namespace korvale {

std::string patternTableName(const std::string& baseName);  // "DATA\\" + base name + ".pattern.csv"
std::string patternPngName(const std::string& baseName);    // ... ".pattern.png"
std::string patternPdfName(const std::string& baseName);    // ... ".pattern.pdf"

struct SimulationRequest {
  double stepDeg = 0.01;
  PeakWidth width;
};

// The dimension of the run that the configuration asks for (from its basis
// matrix), or nothing when the matrix cannot be loaded (the run then refuses).
std::optional<int> configuredDimension(const DosFileSystem& fs, int matrixNumber);

// Why the libraries a model run needs cannot be loaded (xraylib; cairo too
// for pictures), or nothing when they can.
std::optional<std::string> modelLibrariesProblem(bool pictures);

// Merges the run's reflections, works out each class's |F| and intensity
// from the model and writes the merged list with them; with peaks indexes
// them (as writePowderFiles); with a simulation request writes the pattern
// table and its pictures, after a successful match at the refined constants
// and zero shift (the classes of the run's orders and qi limit there), else
// at the configured ones. Each file is written whole and checked under a
// temporary name and added to staging for the caller to put into place.
// Returns 0, or 1 when the peaks cannot be indexed (the other files are
// written).
int writeModelFiles(const PowderRun& run, const StructureModel& model, const SimulationRequest* simulation,
                    const PeakList* peaks, const IndexingOptions& options, StagedFiles& staging, std::ostream& out,
                    std::ostream& err);

}  // namespace korvale
