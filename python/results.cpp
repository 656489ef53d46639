/*
 * Carries reflection, merge, peak-matching and zone results from C++ into numpy arrays, and turns
 * Python reflections, peaks and heights into checked C++ vectors. The structured-array builders
 * share one pattern: collect a list of Field entries, whose order is the column order, then let
 * recordArray copy the values into a new array. Some row structs are short-lived bundles of
 * pointers into the caller's lists, used while that copy runs. Bad input is reported as a Python
 * TypeError or ValueError that names the offending value. The merge runs with the GIL released, so
 * it touches Python again once the lock is back.
 */
#include "results.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "arguments.h"
#include "generation/lattice_symmetry.h"
#include "generation/laue_class.h"
#include "generation/program.h"
#include "records.h"

namespace korvale::python {

namespace {

// A peak with its class, when it has one.
struct PeakRow {
  // Points into the MatchResult that peakArray was given, so a row is valid no longer than that
  // result.
  const PeakMatch* match;
  const PowderClass* cls;  // nullptr when unindexed
};

}  // namespace

py::array reflectionArray(const std::vector<ScratchRow>& rows, int n) {
  using Row = ScratchRow;
  // A lambda passed to field<Row, Value> must convert to a plain function pointer, so it captures
  // nothing and returns exactly Value. That is why theta, d and qi are wrapped in double{...}.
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

namespace {

// A class with its calculated strength, when there is one.
struct ClassRow {
  const PowderClass* cls;
  const ClassIntensity* strength;  // nullptr without a model
  // Carried in each row because the N and M lambdas cannot capture, yet classCsgIndex needs the
  // whole list as well as the class.
  const MergedList* list;
};

// Serves both classArray overloads. The intensities are paired with the classes by position and
// without a bounds check, so a non-null vector must hold an entry for each class, in the same
// order.
py::array classRows(const MergedList& merged, const std::vector<ClassIntensity>* intensities) {
  using Row = ClassRow;
  std::vector<Row> rows;
  for (std::size_t k = 0; k < merged.classes.size(); ++k)
    rows.push_back({&merged.classes[k], intensities ? &(*intensities)[k] : nullptr, &merged});
  std::vector<Field<Row>> fields;
  addIndexFields(fields, merged.n, [](const Row& r) { return r.cls->indices.h; });
  fields.push_back(field<Row, int32_t>("multiplicity", [](const Row& r) { return int32_t{r.cls->multiplicity}; }));
  fields.push_back(field<Row, double>("theta", [](const Row& r) { return r.cls->theta; }));
  // Derived here from theta: a theta of 15 gives a two_theta of 30.
  fields.push_back(field<Row, double>("two_theta", [](const Row& r) { return 2 * r.cls->theta; }));
  fields.push_back(field<Row, double>("d", [](const Row& r) { return r.cls->d; }));
  fields.push_back(field<Row, double>("qi", [](const Row& r) { return r.cls->parts.qi; }));
  // The columns depend on the data: N and M exist just for a list with csg set, so Python code has
  // to look at the dtype before it reads them.
  if (merged.csg) {
    // The Cahn-Shechtman-Gratias pair; 0 for an index vector a face-centred lattice does not hold.
    fields.push_back(field<Row, int64_t>("N", [](const Row& r) {
      const std::optional<CsgIndex> pair = classCsgIndex(*r.list, *r.cls);
      return pair ? pair->n : int64_t{0};
    }));
    fields.push_back(field<Row, int64_t>("M", [](const Row& r) {
      const std::optional<CsgIndex> pair = classCsgIndex(*r.list, *r.cls);
      return pair ? pair->m : int64_t{0};
    }));
  }
  // The same test that filled strength in the rows decides whether these columns exist, so their
  // lambdas can follow the pointer without a null check.
  if (intensities) {
    fields.push_back(field<Row, double>("abs_F", [](const Row& r) { return r.strength->absF; }));
    fields.push_back(field<Row, double>("intensity", [](const Row& r) { return r.strength->intensity; }));
  }
  return recordArray(rows, fields);
}

}  // namespace

// The classes of a merged list, as the rows of the merged CSV.
py::array classArray(const MergedList& merged) { return classRows(merged, nullptr); }

// The address handed on is used just during the call, since the returned array holds copies of the
// values.
py::array classArray(const MergedList& merged, const std::vector<ClassIntensity>& intensities) {
  return classRows(merged, &intensities);
}

// The spots serve as rows directly, so the array keeps their order and has one record per spot.
py::array zoneSpotArray(const ZonePattern& pattern) {
  using Row = ZoneSpot;
  std::vector<Field<Row>> fields;
  addIndexFields(fields, pattern.n, [](const Row& r) { return r.indices.h; });
  fields.push_back(field<Row, double>("gx", [](const Row& r) { return r.gx; }));
  fields.push_back(field<Row, double>("gy", [](const Row& r) { return r.gy; }));
  fields.push_back(field<Row, double>("g", [](const Row& r) { return r.g; }));
  fields.push_back(field<Row, double>("qi", [](const Row& r) { return r.qi; }));
  fields.push_back(field<Row, double>("excitation_error", [](const Row& r) { return r.excitation; }));
  fields.push_back(field<Row, double>("intensity", [](const Row& r) { return r.intensity; }));
  fields.push_back(field<Row, bool>("in_plane", [](const Row& r) { return r.inPlane; }));
  return recordArray(pattern.spots, fields);
}

// The index vectors of a reflection list: a structured array with the fields
// h1..hn (as generate gives), or an integer array of n columns.
std::vector<IndexVector> indexVectors(py::handle reflections, int n) {
  const py::module_ np = py::module_::import("numpy");
  // The check has to come first, because reinterpret_borrow takes the handle as an array without
  // testing it.
  if (!py::isinstance<py::array>(reflections))
    throw py::type_error("reflections must be a numpy array (as generate returns), not " + shown(reflections));
  const py::array array = py::reinterpret_borrow<py::array>(reflections);
  // Held as 64-bit integers so that the range test below sees the full value before it is narrowed
  // to 16 bits.
  std::vector<py::array_t<int64_t>> columns;
  // numpy gives None here for an array without named fields, which selects the plain n-column
  // branch.
  const py::object names = array.dtype().attr("names");
  if (!names.is_none()) {
    int fields = 0;
    for (py::handle name : names) {
      const std::string text = name.cast<std::string>();
      // Counts h followed by digits alone: h1 and h12 count, h and hkl do not. This compares just
      // the number of fields with n. With n = 2, fields h2 and h3 pass here, and the lookup of h1
      // below then raises.
      if (text.size() >= 2 && text[0] == 'h' && text.find_first_not_of("0123456789", 1) == std::string::npos) ++fields;
    }
    if (fields != n)
      throw py::value_error("reflections have " + std::to_string(fields) + " index fields; the matrix has " +
                            std::to_string(n) + " indices");
    for (int k = 1; k <= n; ++k) {
      const py::object column = array[py::str("h" + std::to_string(k))];
      // Refuses floating-point and boolean fields, because the conversion to int64 would otherwise
      // cut 1.5 down to 1 without notice.
      if (!np.attr("issubdtype")(column.attr("dtype"), np.attr("integer")).cast<bool>())
        throw py::type_error("reflections field h" + std::to_string(k) + " must hold whole numbers");
      columns.push_back(np.attr("asarray")(column, "int64"));
    }
  } else {
    // The dimension count is tested first, since shape(1) does not exist for a one-dimensional
    // array.
    if (array.ndim() != 2 || array.shape(1) != n)
      throw py::value_error("reflections must have " + std::to_string(n) + " columns h1..h" + std::to_string(n) +
                            ", not the shape " + shown(array.attr("shape")));
    if (!np.attr("issubdtype")(array.dtype(), np.attr("integer")).cast<bool>())
      throw py::type_error("reflections must hold whole numbers, not " + shown(array.dtype()));
    // Takes array[:, k], so column 0 supplies h1.
    for (int k = 0; k < n; ++k)
      columns.push_back(
          np.attr("asarray")(array[py::make_tuple(py::slice(py::none(), py::none(), py::none()), k)], "int64"));
  }
  // The columns come from one array and so have equal length; the first one gives the row count.
  // With n = 0 there is no column to ask.
  const std::size_t count = columns.empty() ? 0 : static_cast<std::size_t>(columns[0].size());
  std::vector<IndexVector> rows(count);
  for (int k = 0; k < n; ++k) {
    // Checks once that the column is one-dimensional; the element reads after it have no bounds
    // test.
    auto values = columns[static_cast<std::size_t>(k)].unchecked<1>();
    for (std::size_t i = 0; i < count; ++i) {
      const int64_t h = values(static_cast<py::ssize_t>(i));
      // 32767 passes and 32768 is refused, where the cast below would change its value. The
      // message counts indices from 1 and rows from 0.
      if (h < std::numeric_limits<int16_t>::min() || h > std::numeric_limits<int16_t>::max())
        throw py::value_error("reflections: index h" + std::to_string(k + 1) + " = " + std::to_string(h) + " of row " +
                              std::to_string(i) + " is out of range");
      rows[i].h[static_cast<std::size_t>(k)] = static_cast<int16_t>(h);
    }
  }
  return rows;
}

// Returns a reference into the setup, which must outlive its use.
const Equivalence& runEquivalence(const Setup& setup) { return setup.program.run.equivalence; }

// Merges the rows at the run's stored constants, as korvale-batch --merge does.
MergedList mergeRows(const Setup& setup, const std::vector<IndexVector>& rows) {
  return mergeRows(setup, rows, runEquivalence(setup));
}

// Merges under a given equivalence, with the cell constants and wavelength taken from the
// program's parameters. An interrupt discards the result and raises in Python.
MergedList mergeRows(const Setup& setup, const std::vector<IndexVector>& rows, const Equivalence& equivalence) {
  const Program& prog = setup.program;
  const RunState& run = prog.run;
  const std::string& symbol = prog.table.entry(prog.params.spaceGroupNumber).symbol;
  MergedList merged;
  bool interrupted = false;
  {
    // Lets other Python threads run during the merge. Code in this block must not use Python
    // objects unless it takes the GIL again.
    py::gil_scoped_release released;
    // The stop token's lambda holds this by reference, so it has to be declared before the merge
    // call and live until that call ends.
    const SignalPoll poll(16);  // asked every thousand rows
    try {
      merged = mergeReflections(rows, run.inverse, run.n, prog.params.latticeA, prog.params.latticeC,
                                prog.params.wavelength, symbol, equivalence, StopToken{[&poll] { return poll(); }});
    } catch (const EscapeDuringRun&) {
      // Just noted here, because a Python error may be set only with the GIL held, and the lock
      // returns when this block closes.
      interrupted = true;
    }
  }
  if (interrupted) raiseInterrupted();
  return merged;
}

// Says in words which rule joined the reflections: the lattice operations when bySymmetry is set,
// otherwise agreement of d and qi with the reason symmetry was not used.
std::string equivalenceText(const Equivalence& eq) {
  if (eq.bySymmetry)
    return "Laue class " + eq.laue.name + ", " + std::to_string(eq.operations.size()) +
           " operations of the lattice's point group";
  return "d and qi agree to 1e-9 relative; " + (eq.laue.kind == LaueKind::none
                                                    ? std::string("the space group symbol names no Laue class")
                                                    : "the basis lacks the symmetry of " + eq.laue.name);
}

// One record per peak, in the order of result.peaks, including peaks without a class: those get 0
// in the index and multiplicity columns and NaN in calculated, residual and qi. The merged list
// must be the one the match was made against, since classIndex is a position in its classes.
py::array peakArray(const MergedList& merged, const MatchResult& result) {
  std::vector<PeakRow> rows;
  for (const PeakMatch& m : result.peaks) rows.push_back({&m, m.indexed ? &merged.classes[m.classIndex] : nullptr});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  using Row = PeakRow;
  std::vector<Field<Row>> fields;
  fields.push_back(field<Row, double>("observed", [](const Row& r) { return r.match->observed; }));
  fields.push_back(field<Row, bool>("indexed", [](const Row& r) { return r.match->indexed; }));
  // Static, so the lambda below can return a reference to it without capturing it.
  static const std::array<int16_t, 6> none{};
  addIndexFields(fields, merged.n,
                 [](const Row& r) -> const std::array<int16_t, 6>& { return r.cls ? r.cls->indices.h : none; });
  fields.push_back(
      field<Row, int32_t>("multiplicity", [](const Row& r) { return r.cls ? int32_t{r.match->multiplicity} : 0; }));
  // This lambda captures nan and so cannot become a function pointer; it uses the overload that
  // writes bytes itself. The format given must match the size copied, here eight bytes for "<f8".
  fields.push_back(field<Row>(
      "calculated",
      [nan](const Row& r, char* at) {
        const double v = r.cls ? r.match->calculated : nan;
        std::memcpy(at, &v, sizeof v);
      },
      "<f8"));
  // Observed minus calculated, so 30.5 observed against 30.25 calculated gives 0.25, positive when
  // the peak lies above the calculated value.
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

// One list per peak, in peak order, of index tuples with merged.n entries. A peak without further
// classes gets an empty list, which keeps the outer list in step with the peaks.
py::list alsoClasses(const MergedList& merged, const MatchResult& result) {
  py::list out;
  for (const PeakMatch& m : result.peaks) {
    py::list others;
    // Starts at 1 to leave out the first entry: classes {4, 9, 2} yield the tuples of classes 9
    // and 2. An empty vector is harmless, as the loop does not run.
    for (std::size_t x = 1; x < m.classes.size(); ++x) {
      py::tuple h(static_cast<std::size_t>(merged.n));
      for (int k = 0; k < merged.n; ++k)
        h[static_cast<std::size_t>(k)] = py::int_(merged.classes[m.classes[x]].indices.h[static_cast<std::size_t>(k)]);
      others.append(h);
    }
    out.append(others);
  }
  return out;
}

py::array alternativeArray(const MatchResult& result) {
  using Row = Alternative;
  std::vector<Field<Row>> fields;
  fields.push_back(field<Row, double>("a", [](const Row& r) { return r.a; }));
  fields.push_back(field<Row, double>("c", [](const Row& r) { return r.c; }));
  fields.push_back(field<Row, double>("zero", [](const Row& r) { return r.zero; }));
  fields.push_back(field<Row, double>("m_n", [](const Row& r) { return r.mN; }));
  fields.push_back(field<Row, int32_t>("indexed", [](const Row& r) { return int32_t{r.indexedCount}; }));
  return recordArray(result.alternatives, fields);
}

// Checks the values as d spacings or as 2theta angles according to dSpacings. Either kind is
// stored unchanged in twoTheta, so the caller has to remember which one it passed.
PeakList peakList(py::handle peaks, bool dSpacings) {
  // Text and bytes are sequences too, so they are refused by name: the bytes b"12" would otherwise
  // be read as the numbers 49 and 50.
  if (PyUnicode_Check(peaks.ptr()) || PyBytes_Check(peaks.ptr()) || !PySequence_Check(peaks.ptr())) {
    if (!py::isinstance<py::array>(peaks))
      throw py::type_error("peaks must be a sequence of 2theta values in degrees, not " + shown(peaks));
  }
  const py::list values = py::module_::import("builtins").attr("list")(peaks);
  PeakList list;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const std::string name = "peaks[" + std::to_string(k) + "]";
    const double x = realArgument(name.c_str(), values[k]);
    if (dSpacings && !(std::isfinite(x) && x > 0))
      throw py::value_error(name + " = " + shown(values[k]) + " is not a positive d in Angstrom");
    // Both ends, 0 and 180, are accepted. The finite test is needed for NaN, which compares false
    // with either bound.
    if (!dSpacings && (!std::isfinite(x) || x < 0 || x > 180))
      throw py::value_error(name + " = " + shown(values[k]) + " is outside 0-180 degrees 2theta");
    list.twoTheta.push_back(x);
  }
  if (list.twoTheta.empty()) throw py::value_error("peaks: no peaks given");
  return list;
}

// None gives an empty vector, meaning no heights at all; otherwise there must be exactly one value
// per peak.
std::vector<double> heightList(py::handle heights, std::size_t peaks) {
  if (heights.is_none()) return {};
  if (PyUnicode_Check(heights.ptr()) || PyBytes_Check(heights.ptr()) ||
      (!PySequence_Check(heights.ptr()) && !py::isinstance<py::array>(heights)))
    throw py::type_error("heights must be a sequence of the peaks' heights or None, not " + shown(heights));
  const py::list values = py::module_::import("builtins").attr("list")(heights);
  if (values.size() != peaks)
    throw py::value_error("heights has " + std::to_string(values.size()) + " values for " + std::to_string(peaks) +
                          " peaks");
  std::vector<double> out;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const std::string name = "heights[" + std::to_string(k) + "]";
    const double h = realArgument(name.c_str(), values[k]);
    // NaN: this peak has no height, as a line of a peak file without one.
    if (!std::isnan(h) && !(std::isfinite(h) && h >= 0))
      throw py::value_error(name + " = " + shown(values[k]) + " must be a height of 0 or more (NaN for none)");
    // NaN entries are kept, so that a height's position still matches its peak.
    out.push_back(h);
  }
  return out;
}

// A plain boolean array rather than a record array, with entry i belonging to peak i of the
// result.
py::array weakArray(const MatchResult& result) {
  py::array_t<bool> out(static_cast<py::ssize_t>(result.peaks.size()));
  auto at = out.mutable_unchecked<1>();
  for (std::size_t i = 0; i < result.peaks.size(); ++i) at(static_cast<py::ssize_t>(i)) = result.peaks[i].weak;
  return out;
}

}  // namespace korvale::python
