// The Python module korvale: reflection lists, merged powder classes and an
// indexed pattern as numpy arrays, computed in memory by the same libraries as
// korvale-batch and with the same numbers. A facade: the work is the
// libraries'; run_setup checks the arguments and puts the parameters as the
// configuration file stores them, results lays the results out. A new keyword
// argument is one more parameter and py::arg below; a new result field one
// more line in the field table of results.cpp (or a def_readonly of Match).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

#include "arguments.h"
#include "matrices/matrix_file.h"
#include "powder/match.h"
#include "results.h"
#include "run_setup.h"
#include "text/format.h"

namespace korvale::python {

namespace {

py::list tables(py::handle path) {
  const SpaceGroupTable table = loadTable(spaceGroupFile(path));
  py::list out;
  for (int slot = 1; slot <= SpaceGroupTable::kCapacity; ++slot) {
    const std::string symbol = trimBlanks(table.entry(slot).symbol);
    if (!symbol.empty()) out.append(py::make_tuple(slot, symbol));
  }
  return out;
}

py::list matrices(py::handle path) {
  const FileText file = matrixFile(path);
  TextReader reader(file.text, file.name);
  py::list out;
  for (const MatrixEntry& e : listMatrixEntries(reader)) out.append(py::make_tuple(e.number, e.title, e.n));
  return out;
}

py::array generate(py::handle group, py::handle matrix, py::handle orders, py::handle a, py::handle c,
                   py::handle wavelength, py::handle theta, py::handle qiMax, py::handle tables, py::handle matrices) {
  const std::unique_ptr<Setup> setup = setUp({group, matrix, orders, a, c, wavelength, theta, qiMax, tables, matrices});
  return reflectionArray(runRows(*setup), setup->program.run.n);
}

py::array merge(py::handle reflections, py::handle group, py::handle matrix, py::handle a, py::handle c,
                py::handle wavelength, py::handle tables, py::handle matrices) {
  // The orders and limits play no part in merging.
  const py::int_ noOrders(0);
  const py::tuple anyTheta = py::make_tuple(1.0, 90.0);
  const py::float_ anyQi(1.0);
  const std::unique_ptr<Setup> setup =
      setUp({group, matrix, noOrders, a, c, wavelength, anyTheta, anyQi, tables, matrices});
  const std::vector<IndexVector> rows = indexVectors(reflections, setup->program.run.n);
  return classArray(mergeRows(*setup, rows));
}

PyMatch match(py::handle peaks, py::handle group, py::handle matrix, py::handle orders, py::handle a, py::handle c,
              py::handle wavelength, py::handle theta, py::handle qiMax, py::handle tolerance, py::handle tables,
              py::handle matrices) {
  const PeakList peakValues = peakList(peaks);
  const double degrees = realArgument("tolerance", tolerance);
  if (!std::isfinite(degrees) || degrees <= 0)
    throw py::value_error("tolerance = " + shown(tolerance) + " must be a positive number of degrees");
  const std::unique_ptr<Setup> setup = setUp({group, matrix, orders, a, c, wavelength, theta, qiMax, tables, matrices});
  std::vector<IndexVector> indices;
  for (const ScratchRow& row : runRows(*setup)) indices.push_back(row.h);
  const MergedList merged = mergeRows(*setup, indices);
  const RunParameters& p = setup->program.params;
  MatchResult result;
  {
    py::gil_scoped_release released;
    result = matchPeaks(merged, peakValues, p.latticeA, p.latticeC, p.wavelength, degrees);
  }
  PyMatch out;
  out.ok = result.ok;
  out.status = result.ok ? "ok" : result.problem;
  out.axial = result.axial;
  out.a = result.a;
  out.c = result.c;
  out.zero = result.zero;
  out.suA = result.suA;
  out.suC = result.suC;
  out.suZero = result.suZero;
  out.meanAbsResidual = result.meanAbsResidual;
  if (!result.ok) {
    // Nothing was refined: no number may pass for a result.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    out.a = out.c = out.zero = out.suA = out.suC = out.suZero = out.meanAbsResidual = nan;
  }
  out.rounds = result.rounds;
  out.stable = result.stable;
  out.indexed = result.indexedCount;
  out.peaks = peakArray(merged, result);
  out.merged = classArray(merged);
  out.equivalence = equivalenceText(merged.equivalence);
  out.report = result.ok ? matchReport(merged, result) : "";
  return out;
}

}  // namespace

}  // namespace korvale::python

using namespace korvale::python;

PYBIND11_MODULE(korvale, m) {
  // The first line of each docstring gives the signature with its defaults,
  // as Python's own built-in functions do.
  py::options options;
  options.disable_function_signatures();
  m.doc() =
      "KORVALE: X-ray reflection lists of quasicrystals as numpy arrays.\n\n"
      "The same libraries and the same numbers as korvale-batch, computed in memory:\n"
      "tables() and matrices() list the space groups and basis matrices, generate()\n"
      "gives the reflection list, merge() the classes of equivalent reflections of a\n"
      "powder pattern, match() indexes an observed pattern.";

  m.def("tables", &tables, py::arg("path") = py::none(),
        "tables(path=None) -> list of (slot, symbol)\n\n"
        "The space groups of a table file in the format of SYSTEM/qspgr.dat (the\n"
        "shipped table when path is None), the occupied slots in order.");
  m.def("matrices", &matrices, py::arg("path") = py::none(),
        "matrices(path=None) -> list of (number, title, n)\n\n"
        "The basis matrices of a file in the format of SYSTEM/qmatrix.dat (the\n"
        "shipped one when path is None): entry number, the title on its '#k' line\n"
        "and its dimension.");
  m.def("generate", &generate, py::arg("group"), py::arg("matrix"), py::arg("orders"), py::arg("a"),
        py::arg("c") = py::none(), py::arg("wavelength") = 1.5406, py::arg("theta") = py::make_tuple(1, 60),
        py::arg("qi_max") = 1.0, py::arg("tables") = py::none(), py::arg("matrices") = py::none(),
        "generate(group, matrix, orders, a, c=None, wavelength=1.5406, theta=(1, 60),\n"
        "         qi_max=1.0, tables=None, matrices=None) -> numpy structured array\n\n"
        "The reflections korvale-batch writes to its result table for the same\n"
        "parameters, in the table's order: fields h1..hn (int16), theta (degrees), d\n"
        "(Angstrom), qi, and x, y, z of the cartesian table (float64). The parameters\n"
        "are used as the configuration file stores them (single precision, five\n"
        "decimals), so the numbers are the table's.\n\n"
        "group: slot number or symbol of the space group table; matrix: entry number\n"
        "of the matrix file; orders: the maximum order of every index (an int) or of\n"
        "each (a sequence of n); a, c: lattice constants in Angstrom (c is needed for\n"
        "a five-dimensional matrix and is taken equal to a for a six-dimensional one);\n"
        "wavelength in Angstrom; theta: (minimum, maximum) Bragg angle in degrees (a\n"
        "minimum of 0 counts as 1, as in the program); qi_max: the largest internal\n"
        "component; tables, matrices: paths of other table files (None: the shipped\n"
        "ones). Bad values raise ValueError, wrong types TypeError. The GIL is released\n"
        "while the list is computed; Ctrl-C raises KeyboardInterrupt.");
  m.def("merge", &merge, py::arg("reflections"), py::arg("group"), py::arg("matrix"), py::arg("a"),
        py::arg("c") = py::none(), py::arg("wavelength") = 1.5406, py::arg("tables") = py::none(),
        py::arg("matrices") = py::none(),
        "merge(reflections, group, matrix, a, c=None, wavelength=1.5406, tables=None,\n"
        "      matrices=None) -> numpy structured array\n\n"
        "The reflections (an array from generate(), or an integer array of n columns)\n"
        "grouped into classes of equivalent ones as korvale-batch --merge writes them:\n"
        "h1..hn of the first member in the list's order, multiplicity (members in the\n"
        "list), theta, two_theta, d and qi recomputed at a, c and the wavelength;\n"
        "ordered by theta, then qi. Equivalence is the Laue class of the space group\n"
        "when the basis has its symmetry, else equal d and qi.");
  py::class_<PyMatch>(m, "Match",
                      "The outcome of match(): the refined constants with their standard\n"
                      "uncertainties, the figures of merit and one row per peak.")
      .def_readonly("ok", &PyMatch::ok, "True when the constants could be refined")
      .def_readonly("status", &PyMatch::status, "'ok', or why the pattern cannot be refined")
      .def_readonly("axial", &PyMatch::axial, "True when a and c were refined (five-dimensional)")
      .def_readonly("a", &PyMatch::a, "refined a (Angstrom)")
      .def_readonly("c", &PyMatch::c, "refined c (Angstrom); equal to a unless axial")
      .def_readonly("zero", &PyMatch::zero, "zero shift z in degrees: 2theta observed = calculated + z")
      .def_readonly("su_a", &PyMatch::suA, "standard uncertainty of a")
      .def_readonly("su_c", &PyMatch::suC, "standard uncertainty of c")
      .def_readonly("su_zero", &PyMatch::suZero, "standard uncertainty of the zero shift")
      .def_readonly("mean_abs_residual", &PyMatch::meanAbsResidual,
                    "mean |observed - calculated| of the indexed peaks, degrees 2theta")
      .def_readonly("rounds", &PyMatch::rounds, "refinements done")
      .def_readonly("stable", &PyMatch::stable, "True when the last assignment repeated the one before")
      .def_readonly("indexed", &PyMatch::indexed, "number of peaks indexed")
      .def_readonly("peaks", &PyMatch::peaks,
                    "per peak: observed, indexed, h1..hn, multiplicity, calculated, residual, qi,\n"
                    "other_candidates (NaN and zeros for an unindexed peak; no rows unless ok)")
      .def_readonly("merged", &PyMatch::merged, "the classes the peaks were indexed against (as merge())")
      .def_readonly("equivalence", &PyMatch::equivalence, "how reflections were taken as equivalent")
      .def_readonly("report", &PyMatch::report, "the text of the match file korvale-batch writes ('' unless ok)")
      .def("__repr__", [](const PyMatch& r) {
        std::ostringstream text;
        text.precision(6);
        text << "<korvale.Match " << r.status << ": " << r.indexed << " of " << py::len(r.peaks)
             << " peaks indexed, a = " << r.a;
        if (r.axial) text << ", c = " << r.c;
        text << ", zero = " << r.zero << ">";
        return text.str();
      });
  m.def("match", &match, py::arg("peaks"), py::arg("group"), py::arg("matrix"), py::arg("orders"), py::arg("a"),
        py::arg("c") = py::none(), py::arg("wavelength") = 1.5406, py::arg("theta") = py::make_tuple(1, 60),
        py::arg("qi_max") = 1.0, py::arg("tolerance") = 0.10, py::arg("tables") = py::none(),
        py::arg("matrices") = py::none(),
        "match(peaks, group, matrix, orders, a, c=None, wavelength=1.5406, theta=(1, 60),\n"
        "      qi_max=1.0, tolerance=0.10, tables=None, matrices=None) -> korvale.Match\n\n"
        "Indexes an observed powder pattern as korvale-batch --match does: generates the\n"
        "list (arguments as for generate()), merges it, gives each peak (2theta in\n"
        "degrees) the class within tolerance degrees with the smallest qi, then the\n"
        "nearest, and refines a (and c) and the zero shift by least squares until the\n"
        "assignment stays the same. A pattern that cannot be refined gives ok False\n"
        "and the reason in status, NaN for the constants and no peak rows.");
}
