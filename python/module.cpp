// The Python module korvale: reflection lists, merged powder classes and an
// indexed pattern as numpy arrays, computed in memory by the same libraries as
// korvale-batch and with the same numbers. A facade: the work is the
// libraries'; here the arguments are checked, the parameters put as the
// configuration file stores them, and the results laid out.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

#include "arguments.h"
#include "generation/generation_run.h"
#include "generation/lattice_symmetry.h"
#include "generation/reflection_list.h"
#include "matrices/matrix_file.h"
#include "params/configuration.h"
#include "platform/runtime_error.h"
#include "powder/laue_class.h"
#include "powder/match.h"
#include "powder/merge.h"
#include "records.h"
#include "shipped_tables.h"
#include "text/format.h"

namespace korvale::python {

namespace {

constexpr const char* kShippedSpaceGroupsName = "qspgr.dat (shipped)";
constexpr const char* kShippedMatricesName = "qmatrix.dat (shipped)";

// A run-time error of the libraries (a file the program would end on) as the
// ValueError of the call: its file and reason.
[[noreturn]] void raiseRuntimeError(const RuntimeError& e) {
  throw py::value_error(e.fileName.empty() ? e.reason : e.fileName + ": " + e.reason);
}

FileText spaceGroupFile(py::handle path) {
  if (std::optional<FileText> file = fileArgument("tables", path)) return *file;
  return {kShippedSpaceGroupsName, std::string(kShippedSpaceGroups, kShippedSpaceGroupsSize)};
}

FileText matrixFile(py::handle path) {
  if (std::optional<FileText> file = fileArgument("matrices", path)) return *file;
  return {kShippedMatricesName, std::string(kShippedMatrices, kShippedMatricesSize)};
}

SpaceGroupTable loadTable(const FileText& file) {
  SpaceGroupTable table;
  TextReader reader(file.text, file.name);
  try {
    loadSpaceGroupTable(reader, table);
  } catch (const RuntimeError& e) {
    raiseRuntimeError(e);
  }
  return table;
}

// The slot of a group given by number or by symbol (the first slot with it).
int16_t groupSlot(py::handle group, const SpaceGroupTable& table, const std::string& tableName) {
  if (PyUnicode_Check(group.ptr())) {
    const std::string symbol = trimBlanks(group.cast<std::string>());
    for (int slot = 1; slot <= SpaceGroupTable::kCapacity; ++slot)
      if (!symbol.empty() && trimBlanks(table.entry(slot).symbol) == symbol) return static_cast<int16_t>(slot);
    throw py::value_error("space group " + shown(group) + " is not in " + tableName);
  }
  if (PyBool_Check(group.ptr()) || !PyIndex_Check(group.ptr()))
    throw py::type_error("group must be a slot number or a symbol, not " + shown(group));
  return shortArgument("group", group, 1, SpaceGroupTable::kCapacity);
}

// A real parameter as the configuration file stores it: a single-precision
// number written with five decimals and read back.
void requireStorable(const char* name, double value) {
  if (!std::isfinite(value) || std::fabs(value) > 1e7)
    throw py::value_error(std::string(name) + " = " + formatFixed(value, 0, 5) + " is not a usable value");
}

void requirePositive(const char* name, double given, float stored) {
  if (!(stored > 0)) {
    std::ostringstream text;
    text.precision(17);
    text << name << " = " << given << " must be positive";
    if (given > 0) text << " (it is " << formatFixed(stored, 0, 5) << " with the five decimals the run uses)";
    throw py::value_error(text.str());
  }
}

// The maximum orders as the form's text holds them: the numbers separated by
// one blank each.
std::string ordersText(py::handle orders, int n) {
  std::string text;
  if (!PyUnicode_Check(orders.ptr()) && !PyBytes_Check(orders.ptr()) && PySequence_Check(orders.ptr())) {
    const py::sequence list = py::reinterpret_borrow<py::sequence>(orders);
    if (n >= 5 && static_cast<int>(list.size()) != n)
      throw py::value_error("orders = " + shown(orders) + " must hold " + std::to_string(n) +
                            " numbers for the matrix's " + std::to_string(n) + " indices");
    for (std::size_t k = 0; k < list.size(); ++k) {
      const std::string name = "orders[" + std::to_string(k) + "]";
      text += (k > 0 ? " " : "") + std::to_string(shortArgument(name.c_str(), list[k], 0, 32767));
    }
    return text;
  }
  if (PyBool_Check(orders.ptr()) || !PyIndex_Check(orders.ptr()))
    throw py::type_error("orders must be a whole number or a sequence of them, not " + shown(orders));
  const std::string one = std::to_string(shortArgument("orders", orders, 0, 32767));
  for (int k = 0; k < 6; ++k) text += (k > 0 ? " " : "") + one;
  return text;
}

// Asks for Python's signals (Ctrl-C: KeyboardInterrupt) now and then during a
// run with the GIL released, taking the GIL for that at most ten times a second.
class PythonObserver : public RunObserver {
 public:
  bool cancelRequested() override {
    if (interrupted_) return true;
    if (++polls_ % 4096 != 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastAsked_ < std::chrono::milliseconds(100)) return false;
    lastAsked_ = now;
    py::gil_scoped_acquire gil;
    interrupted_ = PyErr_CheckSignals() != 0;  // the exception stays set for the caller
    return interrupted_;
  }

 private:
  bool interrupted_ = false;
  uint64_t polls_ = 0;
  std::chrono::steady_clock::time_point lastAsked_ = std::chrono::steady_clock::now();
};

// A run set up from the arguments: the program with its table and parameters
// and the matrix file, prepared as a run prepares itself.
struct Setup {
  Program program;
  std::ostringstream console;  // the inversion's messages, not shown
  FileText matrices;
  std::unique_ptr<TextReader> matrixReader;
};

struct RunArguments {
  py::handle group, matrix, orders, a, c, wavelength, theta, qiMax, tables, matrices;
};

// Checks and stores the arguments, then prepares the run with the GIL released
// (it may take a while to find the lattice's point group).
std::unique_ptr<Setup> setUp(const RunArguments& args) {
  auto setup = std::make_unique<Setup>();
  Program& prog = setup->program;
  prog.console = &setup->console;
  const FileText tableFile = spaceGroupFile(args.tables);
  prog.table = loadTable(tableFile);
  setup->matrices = matrixFile(args.matrices);
  setup->matrixReader = std::make_unique<TextReader>(setup->matrices.text, setup->matrices.name);

  RunParameters& p = prog.params;
  p.spaceGroupNumber = groupSlot(args.group, prog.table, tableFile.name);
  p.matrixNumber =
      shortArgument("matrix", args.matrix, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
  int n = 0;
  if (std::optional<MatrixHeader> header = readMatrixHeader(*setup->matrixReader, p.matrixNumber)) n = header->n;
  p.maxOrderText = ordersText(args.orders, n);

  const double a = realArgument("a", args.a);
  if (args.c.is_none() && n == 5)
    throw py::value_error("c is needed: matrix #" + std::to_string(p.matrixNumber) + " is five-dimensional");
  const double c = args.c.is_none() ? a : realArgument("c", args.c);
  const double wavelength = realArgument("wavelength", args.wavelength);
  const auto [thetaMin, thetaMax] = realPairArgument("theta", args.theta);
  const double qiMax = realArgument("qi_max", args.qiMax);
  for (auto [name, value] : {std::pair{"a", a},
                             {"c", c},
                             {"wavelength", wavelength},
                             {"theta[0]", thetaMin},
                             {"theta[1]", thetaMax},
                             {"qi_max", qiMax}})
    requireStorable(name, value);
  p.latticeA = static_cast<float>(a);
  p.latticeC = static_cast<float>(c);
  p.wavelength = static_cast<float>(wavelength);
  p.thetaMin = static_cast<float>(thetaMin);
  p.thetaMax = static_cast<float>(thetaMax);
  p.qiMax = static_cast<float>(qiMax);
  p.dataFileName = "KORVALE.DAT";  // names no file: nothing is written

  // The values the run uses are those a save stores, as korvale-batch takes them.
  try {
    TextReader stored(configurationText(p), std::string(kConfigurationFile));
    readConfiguration(stored, p);
  } catch (const RuntimeError& e) {
    raiseRuntimeError(e);
  }
  requirePositive("a", a, p.latticeA);
  if (n != 6) requirePositive("c", c, p.latticeC);
  requirePositive("wavelength", wavelength, p.wavelength);
  // A minimum of exactly 0 is taken as 1, as the run takes it.
  const float lowest = p.thetaMin == 0 ? 1.0f : p.thetaMin;
  if (!(lowest < p.thetaMax))
    throw py::value_error("theta = " + shown(args.theta) + " is an empty range (from " + formatFixed(lowest, 0, 5) +
                          " to " + formatFixed(p.thetaMax, 0, 5) + " degrees)");
  if (p.qiMax < 0) throw py::value_error("qi_max = " + shown(args.qiMax) + " must not be negative");

  std::string problem;
  {
    py::gil_scoped_release released;
    RunObserver quiet;
    try {
      problem = prepareGeneration(prog, setup->matrixReader.get(), quiet);
    } catch (const RuntimeError& e) {
      py::gil_scoped_acquire gil;
      raiseRuntimeError(e);
    }
  }
  if (!problem.empty()) throw py::value_error(problem);
  return setup;
}

// The result table of a prepared run, in memory; the GIL is released meanwhile.
std::vector<ScratchRow> runRows(const Setup& setup) {
  std::vector<ScratchRow> rows;
  bool interrupted = false;
  std::optional<RuntimeError> error;
  {
    py::gil_scoped_release released;
    PythonObserver observer;
    try {
      listReflections(setup.program, observer, [&rows](const ScratchRow& row) { rows.push_back(row); });
    } catch (const EscapeDuringRun&) {
      interrupted = true;
    } catch (const RuntimeError& e) {
      error = e;
    }
  }
  if (interrupted) {
    if (PyErr_Occurred()) throw py::error_already_set();
    throw py::error_already_set();
  }
  if (error) raiseRuntimeError(*error);
  return rows;
}

py::array reflectionArray(const std::vector<ScratchRow>& rows, int n) {
  using Row = ScratchRow;
  std::vector<Field<Row>> fields;
  addIndexFields(fields, n, [](const Row& r) { return r.h.h; });
  fields.push_back(field<Row, double>("theta", [](const Row& r) { return double{r.theta}; }));
  fields.push_back(field<Row, double>("d", [](const Row& r) { return double{r.d}; }));
  fields.push_back(field<Row, double>("qi", [](const Row& r) { return double{r.qi}; }));
  fields.push_back(field<Row, double>("x", [](const Row& r) { return r.x; }));
  fields.push_back(field<Row, double>("y", [](const Row& r) { return r.y; }));
  fields.push_back(field<Row, double>("z", [](const Row& r) { return r.z; }));
  return recordArray(rows, fields);
}

// The classes of a merged list, as the rows of the merged CSV.
py::array classArray(const MergedList& merged) {
  using Row = PowderClass;
  std::vector<Field<Row>> fields;
  addIndexFields(fields, merged.n, [](const Row& r) { return r.indices.h; });
  fields.push_back(field<Row, int32_t>("multiplicity", [](const Row& r) { return int32_t{r.multiplicity}; }));
  fields.push_back(field<Row, double>("theta", [](const Row& r) { return r.theta; }));
  fields.push_back(field<Row, double>("two_theta", [](const Row& r) { return 2 * r.theta; }));
  fields.push_back(field<Row, double>("d", [](const Row& r) { return r.d; }));
  fields.push_back(field<Row, double>("qi", [](const Row& r) { return r.parts.qi; }));
  return recordArray(merged.classes, fields);
}

// The index vectors of a reflection list: a structured array with the fields
// h1..hn (as generate gives), or an integer array of n columns.
std::vector<IndexVector> indexVectors(py::handle reflections, int n) {
  const py::module_ np = py::module_::import("numpy");
  if (!py::isinstance<py::array>(reflections))
    throw py::type_error("reflections must be a numpy array (as generate returns), not " + shown(reflections));
  const py::array array = py::reinterpret_borrow<py::array>(reflections);
  std::vector<py::array_t<int64_t>> columns;
  const py::object names = array.dtype().attr("names");
  if (!names.is_none()) {
    int fields = 0;
    for (py::handle name : names) {
      const std::string text = name.cast<std::string>();
      if (text.size() >= 2 && text[0] == 'h' && text.find_first_not_of("0123456789", 1) == std::string::npos) ++fields;
    }
    if (fields != n)
      throw py::value_error("reflections have " + std::to_string(fields) + " index fields; the matrix has " +
                            std::to_string(n) + " indices");
    for (int k = 1; k <= n; ++k) {
      const py::object column = array[py::str("h" + std::to_string(k))];
      if (!np.attr("issubdtype")(column.attr("dtype"), np.attr("integer")).cast<bool>())
        throw py::type_error("reflections field h" + std::to_string(k) + " must hold whole numbers");
      columns.push_back(np.attr("asarray")(column, "int64"));
    }
  } else {
    if (array.ndim() != 2 || array.shape(1) != n)
      throw py::value_error("reflections must have " + std::to_string(n) + " columns h1..h" + std::to_string(n) +
                            ", not the shape " + shown(array.attr("shape")));
    if (!np.attr("issubdtype")(array.dtype(), np.attr("integer")).cast<bool>())
      throw py::type_error("reflections must hold whole numbers, not " + shown(array.dtype()));
    for (int k = 0; k < n; ++k)
      columns.push_back(
          np.attr("asarray")(array[py::make_tuple(py::slice(py::none(), py::none(), py::none()), k)], "int64"));
  }
  const std::size_t count = columns.empty() ? 0 : static_cast<std::size_t>(columns[0].size());
  std::vector<IndexVector> rows(count);
  for (int k = 0; k < n; ++k) {
    auto values = columns[static_cast<std::size_t>(k)].unchecked<1>();
    for (std::size_t i = 0; i < count; ++i) {
      const int64_t h = values(static_cast<py::ssize_t>(i));
      if (h < std::numeric_limits<int16_t>::min() || h > std::numeric_limits<int16_t>::max())
        throw py::value_error("reflections: index h" + std::to_string(k + 1) + " = " + std::to_string(h) + " of row " +
                              std::to_string(i) + " is out of range");
      rows[i].h[static_cast<std::size_t>(k)] = static_cast<int16_t>(h);
    }
  }
  return rows;
}

// Merges the rows at the run's stored constants, as korvale-batch --merge does.
MergedList mergeRows(const Setup& setup, const std::vector<IndexVector>& rows) {
  const Program& prog = setup.program;
  const RunState& run = prog.run;
  const std::string& symbol = prog.table.entry(prog.params.spaceGroupNumber).symbol;
  py::gil_scoped_release released;
  const Equivalence equivalence =
      chooseEquivalence(laueClassOf(symbol), findLatticePointGroup(run.inverse, run.n), run.inverse, run.n);
  return mergeReflections(rows, run.inverse, run.n, prog.params.latticeA, prog.params.latticeC, prog.params.wavelength,
                          symbol, equivalence);
}

std::string equivalenceText(const Equivalence& eq) {
  if (eq.bySymmetry)
    return "Laue class " + eq.laue.name + ", " + std::to_string(eq.operations.size()) +
           " operations of the lattice's point group";
  return "d and qi agree to 1e-9 relative; " + (eq.laue.kind == LaueKind::none
                                                    ? std::string("the space group symbol names no Laue class")
                                                    : "the basis lacks the symmetry of " + eq.laue.name);
}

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

struct PeakRow {
  const PeakMatch* match;
  const PowderClass* cls;  // nullptr when unindexed
};

py::array peakArray(const MergedList& merged, const MatchResult& result) {
  std::vector<PeakRow> rows;
  for (const PeakMatch& m : result.peaks) rows.push_back({&m, m.indexed ? &merged.classes[m.classIndex] : nullptr});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  using Row = PeakRow;
  std::vector<Field<Row>> fields;
  fields.push_back(field<Row, double>("observed", [](const Row& r) { return r.match->observed; }));
  fields.push_back(field<Row, bool>("indexed", [](const Row& r) { return r.match->indexed; }));
  static const std::array<int16_t, 6> none{};
  addIndexFields(fields, merged.n,
                 [](const Row& r) -> const std::array<int16_t, 6>& { return r.cls ? r.cls->indices.h : none; });
  fields.push_back(
      field<Row, int32_t>("multiplicity", [](const Row& r) { return r.cls ? int32_t{r.cls->multiplicity} : 0; }));
  fields.push_back(field<Row>(
      "calculated",
      [nan](const Row& r, char* at) {
        const double v = r.cls ? r.match->calculated : nan;
        std::memcpy(at, &v, sizeof v);
      },
      "<f8"));
  fields.push_back(field<Row>(
      "residual",
      [nan](const Row& r, char* at) {
        const double v = r.cls ? r.match->observed - r.match->calculated : nan;
        std::memcpy(at, &v, sizeof v);
      },
      "<f8"));
  fields.push_back(field<Row>(
      "qi",
      [nan](const Row& r, char* at) {
        const double v = r.cls ? r.cls->parts.qi : nan;
        std::memcpy(at, &v, sizeof v);
      },
      "<f8"));
  fields.push_back(
      field<Row, int32_t>("other_candidates", [](const Row& r) { return int32_t{r.match->otherCandidates}; }));
  return recordArray(rows, fields);
}

PeakList peakList(py::handle peaks) {
  if (PyUnicode_Check(peaks.ptr()) || PyBytes_Check(peaks.ptr()) || !PySequence_Check(peaks.ptr())) {
    if (!py::isinstance<py::array>(peaks))
      throw py::type_error("peaks must be a sequence of 2theta values in degrees, not " + shown(peaks));
  }
  const py::list values = py::module_::import("builtins").attr("list")(peaks);
  PeakList list;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const std::string name = "peaks[" + std::to_string(k) + "]";
    const double x = realArgument(name.c_str(), values[k]);
    if (!std::isfinite(x) || x < 0 || x > 180)
      throw py::value_error(name + " = " + shown(values[k]) + " is outside 0-180 degrees 2theta");
    list.twoTheta.push_back(x);
  }
  if (list.twoTheta.empty()) throw py::value_error("peaks: no peaks given");
  return list;
}

// ---- the module's functions ----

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
