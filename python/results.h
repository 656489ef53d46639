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
#include "zone/zone_pattern.h"

namespace korvale::python {

namespace py = pybind11;

// The result table: h1..hn, theta, d, qi, x, y, z.
py::array reflectionArray(const std::vector<ScratchRow>& rows, int n);
// The classes of a merged list, as the rows of the merged CSV: h1..hn,
// multiplicity, theta, two_theta, d, qi.
py::array classArray(const MergedList& merged);
// The classes with the model's columns of the merged CSV: abs_F and intensity.
py::array classArray(const MergedList& merged, const std::vector<ClassIntensity>& intensities);
// One row per peak, as the match file's lines: observed, indexed, h1..hn,
// multiplicity (summed over the classes of its line), calculated, residual,
// qi, other_candidates.
py::array peakArray(const MergedList& merged, const MatchResult& result);
// Per peak, the indices (tuples) of the other classes of equal d and qi that
// its line holds (the match file's "also"); empty lists for the others.
py::list alsoClasses(const MergedList& merged, const MatchResult& result);
// The alternatives of a match: a, c, zero, m_n, indexed.
py::array alternativeArray(const MatchResult& result);

// The spots of a zone-axis pattern, as the rows of korvale-batch --zone's
// spot table: h1..hn, gx, gy, g, qi, excitation_error, intensity (NaN
// without a model), in_plane (bool).
py::array zoneSpotArray(const ZonePattern& pattern);

// The index vectors of a reflection list: a structured array with the fields
// h1..hn (as generate gives), or an integer array of n columns.
std::vector<IndexVector> indexVectors(py::handle reflections, int n);
// Observed peaks: a sequence of 2theta values in degrees, 0 to 180, or of d
// values in Angstrom, positive.
PeakList peakList(py::handle peaks, bool dSpacings = false);
// The peaks' observed heights (None: none given): one number of 0 or more per
// peak, NaN where a peak has none.
std::vector<double> heightList(py::handle heights, std::size_t peaks);
// Per peak, whether the match marked it weak (a bool array).
py::array weakArray(const MatchResult& result);

// How the run's reflections are taken as equivalent, as korvale-batch finds it.
const Equivalence& runEquivalence(const Setup& setup);
// Merges the rows at the run's stored constants, as korvale-batch --merge
// does, with the GIL released.
MergedList mergeRows(const Setup& setup, const std::vector<IndexVector>& rows);
MergedList mergeRows(const Setup& setup, const std::vector<IndexVector>& rows, const Equivalence& equivalence);
// The comment line of the merged CSV that says how classes were formed.
std::string equivalenceText(const Equivalence& eq);

// What match returns; its fields are read-only attributes of korvale.Match.
struct PyMatch {
  bool ok = false;
  std::string status;  // the match file's status line without "status "
  py::list reasons;    // why the result is doubtful
  bool axial = false;
  bool zeroFixed = false;
  double a = 0, c = 0, zero = 0;
  double suA = 0, suC = 0, suZero = 0;
  double meanAbsResidual = 0;
  int rounds = 0;
  bool stable = false;
  int indexed = 0;
  int unindexed = 0;
  double mN = 0, fN = 0, qN = 0, epsilon = 0;
  int nCalc = 0;
  double qiMax = 0;
  py::object alternatives;  // structured array
  py::object peaks;         // per-peak structured array
  py::list also;            // per peak: the other classes of its line
  py::object weak;          // per peak: indexed by a weak line (bool array)
  py::object merged;        // the classes the peaks were indexed against
  std::string equivalence;
  std::string report;        // the match file's text
  py::list groups;           // with rank_groups: (slot, symbol, status, m_n, f_n, indexed, a, c, zero) best first
  std::string groupsReport;  // the groups file's text ("" without rank_groups)
};

}  // namespace korvale::python
