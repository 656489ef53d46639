// The results of the module's calls laid out for Python: structured arrays
// of reflections, classes and peaks, and the arguments the powder calls take
// apart. Each array's fields are one table (records.h), so that a new field
// is one line there.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "generation/result_files.h"
#include "powder/match.h"
#include "powder/merge.h"
#include "run_setup.h"

namespace korvale::python {

namespace py = pybind11;

// The result table: h1..hn, theta, d, qi, x, y, z.
py::array reflectionArray(const std::vector<ScratchRow>& rows, int n);
// The classes of a merged list, as the rows of the merged CSV: h1..hn,
// multiplicity, theta, two_theta, d, qi.
py::array classArray(const MergedList& merged);
// One row per peak: observed, indexed, h1..hn, multiplicity, calculated,
// residual, qi, other_candidates.
py::array peakArray(const MergedList& merged, const MatchResult& result);

// The index vectors of a reflection list: a structured array with the fields
// h1..hn (as generate gives), or an integer array of n columns.
std::vector<IndexVector> indexVectors(py::handle reflections, int n);
// Observed peaks: a sequence of 2theta values in degrees, 0 to 180.
PeakList peakList(py::handle peaks);

// Merges the rows at the run's stored constants, as korvale-batch --merge
// does, with the GIL released.
MergedList mergeRows(const Setup& setup, const std::vector<IndexVector>& rows);
// The comment line of the merged CSV that says how classes were formed.
std::string equivalenceText(const Equivalence& eq);

// What match returns; its fields are read-only attributes of korvale.Match.
struct PyMatch {
  bool ok = false;
  std::string status;  // "ok", or why the pattern cannot be refined
  bool axial = false;
  double a = 0, c = 0, zero = 0;
  double suA = 0, suC = 0, suZero = 0;
  double meanAbsResidual = 0;
  int rounds = 0;
  bool stable = false;
  int indexed = 0;
  py::object peaks;   // per-peak structured array
  py::object merged;  // the classes the peaks were indexed against
  std::string equivalence;
  std::string report;  // the match file's text ("" when not ok)
};

}  // namespace korvale::python
