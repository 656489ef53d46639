#include "run_setup.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "generation/generation_run.h"
#include "generation/reflection_list.h"
#include "matrices/icosahedral_conventions.h"
#include "matrices/matrix_file.h"
#include "params/configuration.h"
#include "scan/wavelengths.h"
#include "shipped_tables.h"
#include "spacegroups/group_symbol.h"
#include "text/format.h"

namespace korvale::python {

namespace {

constexpr const char* kShippedSpaceGroupsName = "qspgr.dat (shipped)";
constexpr const char* kShippedMatricesName = "qmatrix.dat (shipped)";

// The occupied slots of the table as ranges: "1..85", "1..20, 22..85".
std::string occupiedSlots(const SpaceGroupTable& table) {
  std::string text;
  for (int slot = 1; slot <= SpaceGroupTable::kCapacity; ++slot) {
    if (trimBlanks(table.entry(slot).symbol).empty()) continue;
    int last = slot;
    while (last < SpaceGroupTable::kCapacity && !trimBlanks(table.entry(last + 1).symbol).empty()) ++last;
    text += (text.empty() ? "" : ", ") + std::to_string(slot) + (last > slot ? ".." + std::to_string(last) : "");
    slot = last;
  }
  return text;
}

// The slot of a group given by symbol: the first slot with it as written,
// else the one with it but for capitals. A symbol not in the table names
// the symbols one or two edits away, if any.
int16_t symbolSlot(const std::string& given, const SpaceGroupTable& table, const std::string& tableName,
                   py::handle group) {
  const GroupSymbolLookup found = findGroupSymbol(table, given);
  if (found.slot > 0) return static_cast<int16_t>(found.slot);
  throw py::value_error("space group " + shown(group) + " is not in " + tableName + found.hint);
}

// The slot of a group given by number or by symbol. A number names an
// occupied slot of the table; the message of one that does not says which
// slots are.
int16_t groupSlot(py::handle group, const SpaceGroupTable& table, const std::string& tableName) {
  if (PyUnicode_Check(group.ptr())) return symbolSlot(group.cast<std::string>(), table, tableName, group);
  if (PyBool_Check(group.ptr()) || !PyIndex_Check(group.ptr()))
    throw py::type_error("group must be a slot number or a symbol, not " + shown(group));
  const long long slot = integerArgument("group", group);
  const std::string slots = occupiedSlots(table);
  if (slots.empty()) throw py::value_error("group = " + shown(group) + ": " + tableName + " holds no space group");
  if (slot < 1 || slot > SpaceGroupTable::kCapacity)
    throw py::value_error("group = " + shown(group) + " is outside the slots " + slots + " of " + tableName);
  if (trimBlanks(table.entry(static_cast<int>(slot)).symbol).empty())
    throw py::value_error("Space group #" + std::to_string(slot) + " not in QSPGR.DAT: " + tableName + " has slots " +
                          slots);
  return static_cast<int16_t>(slot);
}

// A real parameter as the configuration file stores it: a single-precision
// number written with five decimals and read back.
void requireStorable(const char* name, double value) {
  // NaN passes the size comparison, hence the isfinite test. The limit also keeps the later casts
  // to float within range.
  if (!std::isfinite(value) || std::fabs(value) > 1e7)
    throw py::value_error(std::string(name) + " = " + formatFixed(value, 0, 5) + " is not a usable value");
}

// Tests the stored value, because a positive number can vanish in rounding: 0.000004 becomes 0
// with five decimals. The message then gives both values.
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
    // n is 0 when the matrix header was not found; the length is then not checked here.
    if (n >= 5 && static_cast<int>(list.size()) != n)
      throw py::value_error("orders = " + shown(orders) + " must hold " + std::to_string(n) +
                            " numbers for the matrix's " + std::to_string(n) + " indices");
    for (std::size_t k = 0; k < list.size(); ++k) {
      const std::string name = "orders[" + std::to_string(k) + "]";
      // The sequence [3, 2, 1] becomes the text "3 2 1".
      text += (k > 0 ? " " : "") + std::to_string(shortArgument(name.c_str(), list[k], 0, 32767));
    }
    return text;
  }
  if (PyBool_Check(orders.ptr()) || !PyIndex_Check(orders.ptr()))
    throw py::type_error("orders must be a whole number or a sequence of them, not " + shown(orders));
  const std::string one = std::to_string(shortArgument("orders", orders, 0, 32767));
  // A single number is repeated for six indices whatever n is, so 4 gives "4 4 4 4 4 4".
  for (int k = 0; k < 6; ++k) text += (k > 0 ? " " : "") + one;
  return text;
}

// The wavelength in Angstrom, or the name of a line (CuKa1); a doublet's
// name (CuKa) stands for its K-alpha1, as a run has one wavelength, with a
// warning that says so.
double wavelengthArgument(py::handle value) {
  if (!PyUnicode_Check(value.ptr())) return realArgument("wavelength", value);
  const std::string name = value.cast<std::string>();
  const std::optional<std::vector<WavelengthLine>> lines = radiationNamed(name);
  if (!lines)
    throw py::value_error("wavelength = " + shown(value) + " is neither a number nor one of " + radiationNames());
  if (lines->size() > 1) {
    const std::string text = "wavelength = " + shown(value) + ": a run has one wavelength; it takes K-alpha1, " +
                             formatFixed(lines->front().wavelength, 0, 6) + " Angstrom";
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) != 0) throw py::error_already_set();
  }
  return lines->front().wavelength;
}

// A run's cancel request is Python's signals, polled now and then.
class PythonObserver : public RunObserver {
 public:
  bool cancelRequested() override { return poll_(); }

 private:
  // One call in 4096 goes as far as the clock, so the others cost little more than a counter.
  SignalPoll poll_{4096};
};

}  // namespace

// The state is shared, so copies of a poll count together and see the same interrupt. every must
// not be 0, as it is used as a divisor.
SignalPoll::SignalPoll(uint64_t every) : state_(std::make_shared<State>()) {
  state_->every = every;
  state_->lastAsked = std::chrono::steady_clock::now();
}

bool SignalPoll::operator()() const {
  State& s = *state_;
  // Python reports a pending signal once, so the answer is remembered and later calls keep
  // returning true.
  if (s.interrupted) return true;
  // Two limits apply. With every at 4096, calls 1 to 4095 stop here; call 4096 reads the clock
  // and, if under 100 ms have passed since Python was last asked, the next chance is call 8192.
  if (++s.calls % s.every != 0) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - s.lastAsked < std::chrono::milliseconds(100)) return false;
  s.lastAsked = now;
  // The caller may be running with the GIL released, and PyErr_CheckSignals needs it.
  py::gil_scoped_acquire gil;
  s.interrupted = PyErr_CheckSignals() != 0;  // the exception stays set for the caller
  return s.interrupted;
}

// Must be called with the GIL held. An exception already set by a signal handler is passed on as
// it is; KeyboardInterrupt is the fallback.
void raiseInterrupted() {
  if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
  throw py::error_already_set();
}

void raiseRuntimeError(const RuntimeError& e) {
  throw py::value_error(e.fileName.empty() ? e.reason : e.fileName + ": " + e.reason);
}

FileText spaceGroupFile(py::handle path) {
  if (std::optional<FileText> file = fileArgument("tables", path)) return *file;
  // The size is given explicitly, so the text does not depend on a terminating zero.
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

namespace {

// a, or the a of a published a6D (a6d=, a6d_subcell=) by the basis's hypercubic edge.
double latticeArgument(const RunArguments& args, TextReader& matrices, int matrixNumber) {
  const bool byA6d = args.a6d && !args.a6d.is_none();
  const bool subcell = args.a6dSubcell && PyObject_IsTrue(args.a6dSubcell.ptr()) == 1;
  if (args.a6dSubcell && !PyBool_Check(args.a6dSubcell.ptr()))
    throw py::type_error("a6d_subcell must be True or False, not " + shown(args.a6dSubcell));
  if (!byA6d) {
    if (subcell) throw py::value_error("a6d_subcell goes with a6d");
    return realArgument("a", args.a);
  }
  if (!args.a.is_none()) throw py::value_error("give a or a6d, not both");
  const double a6d = realArgument("a6d", args.a6d);
  if (!(a6d > 0)) throw py::value_error("a6d = " + shown(args.a6d) + " must be positive");
  const std::optional<double> a = latticeAFromA6d(matrices, matrixNumber, a6d, subcell);
  if (!a)
    throw py::value_error("a6d: matrix " + std::to_string(matrixNumber) + " is not a hypercubic six-dimensional basis");
  return *a;
}

}  // namespace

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

  const double a = latticeArgument(args, *setup->matrixReader, p.matrixNumber);
  // A missing c is told only once the group and the matrix are known to fit:
  // a run refused for them must say so, not ask for a c it would not use.
  const bool cMissing = args.c.is_none() && n == 5;
  const double c = args.c.is_none() ? a : realArgument("c", args.c);
  const double wavelength = wavelengthArgument(args.wavelength);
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
    p = storedParameters(p);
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
  if (cMissing)
    throw py::value_error("c is needed: matrix #" + std::to_string(p.matrixNumber) + " is five-dimensional");
  return setup;
}

std::vector<ScratchRow> runRows(const Setup& setup) {
  std::vector<ScratchRow> rows;
  bool interrupted = false;
  std::optional<RuntimeError> error;
  {
    py::gil_scoped_release released;
    PythonObserver observer;
    // Both exceptions are caught and noted here, then raised after the block, because
    // raiseInterrupted calls Python and needs the GIL back. Rows gathered before an interrupt or
    // error are dropped.
    try {
      listReflections(setup.program, observer, [&rows](const ScratchRow& row) { rows.push_back(row); });
    } catch (const EscapeDuringRun&) {
      interrupted = true;
    } catch (const RuntimeError& e) {
      error = e;
    }
  }
  if (interrupted) raiseInterrupted();
  if (error) raiseRuntimeError(*error);
  return rows;
}

}  // namespace korvale::python
