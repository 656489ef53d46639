// The one-page PostScript drawing of one reciprocal layer: header with the
// run's parameters, then one disc per reflection of the layer.
#pragma once

#include <string>

#include "generation/reflection.h"
#include "matrices/basis_matrix.h"
#include "params/run_parameters.h"
#include "postscript/ps_writer.h"
#include "spacegroups/run_preparation.h"
#include "spacegroups/space_group_table.h"

namespace korvale {

// Creates the plot file fileName (runFileNames) and writes the page up to the
// first disc. timeStamp is timeStampText of the run's clock, e.g.
// "(09:05/3.7.1996)".
void writePlotPage(PsWriter& ps, const DosFileSystem& fs, const std::string& fileName, const RunParameters& params,
                   const RunPlan& run, const SpaceGroupEntry& group, const std::string& timeStamp);

// One "fdisc" line when the reflection lies in the plotted layer (h5 for
// n = 5, h6 for n = 6), nothing otherwise.
void plotReflection(PsWriter& ps, const RunParameters& params, int n, const BasisMatrix& R, const IndexVector& h,
                    float qi);

// 5 (1 - qi / qiMax) + 0.1: 5.1 at qi = 0 down to 0.1 at qi = qiMax.
// With qiMax 0 only reflections with qi = 0 survive a run: they get 5.1.
double discRadius(double qi, float qiMax);

}  // namespace korvale
