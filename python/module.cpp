// The Python module korvale: reflection lists, merged powder classes, an
// indexed pattern, structure factors and a simulated pattern as numpy arrays,
// computed in memory by the same libraries as korvale-batch and with the same
// numbers. A facade: the work is the libraries'; run_setup checks the
// arguments and puts the parameters as the configuration file stores them,
// results and structure lay the results out. A new keyword
// argument is one more parameter and py::arg below; a new result field one
// more line in the field table of results.cpp (or a def_readonly of Match).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>

#include "arguments.h"
#include "fit.h"
#include "matrices/matrix_file.h"
#include "powder/group_ranking.h"
#include "powder/indexing.h"
#include "powder/match.h"
#include "records.h"
#include "results.h"
#include "run_setup.h"
#include "scan.h"
#include "scan/background.h"
#include "structure.h"
#include "structure/index_list.h"
#include "structure/pattern.h"
#include "text/format.h"
#include "zone/zone_pattern.h"

namespace korvale::python {

namespace {

// Slots count from 1, so the loop runs from 1 up to and including kCapacity. The slot number goes
// out beside the symbol because unoccupied slots are left out: with slots 1, 2 and 5 occupied the
// list has three tuples, and a position in the list is not a slot number. The file is read anew at
// each call.
py::list tables(py::handle path) {
  const SpaceGroupTable table = loadTable(spaceGroupFile(path));
  py::list out;
  for (int slot = 1; slot <= SpaceGroupTable::kCapacity; ++slot) {
    // An unoccupied slot shows itself by a symbol that is empty once its blanks are trimmed; no
    // other mark is looked at. The trimmed form is also what the caller gets.
    const std::string symbol = trimBlanks(table.entry(slot).symbol);
    if (!symbol.empty()) out.append(py::make_tuple(slot, symbol));
  }
  return out;
}

// The text is loaded into a named local before the reader is built on it, and stays in scope while
// the entries are listed. The reader is given the file's name along with the text. Only number,
// title and dimension go out, not the matrix elements.
py::list matrices(py::handle path) {
  const FileText file = matrixFile(path);
  TextReader reader(file.text, file.name);
  py::list out;
  for (const MatrixEntry& e : listMatrixEntries(reader)) out.append(py::make_tuple(e.number, e.title, e.n));
  return out;
}

// Three steps: setUp checks the arguments and builds the run, runRows computes the list, and
// reflectionArray lays it out with n index columns. Inside the body the names tables and matrices
// mean the two path arguments and hide the functions of the same name above.
py::array generate(py::handle group, py::handle matrix, py::handle orders, py::handle a, py::handle c,
                   py::handle wavelength, py::handle theta, py::handle qiMax, py::handle tables, py::handle matrices,
                   py::handle a6d, py::handle a6dSubcell) {
  // The braces fill the argument structure by position, and the values are all plain handles. Two
  // of them swapped would still compile, so the order here must follow the structure's own field
  // order; the other setUp calls depend on it in the same way.
  const std::unique_ptr<Setup> setup =
      setUp({group, matrix, orders, a, c, wavelength, theta, qiMax, tables, matrices, a6d, a6dSubcell});
  // The number of index columns comes from the run that was set up, that is from the chosen
  // matrix, and not from the length of the orders argument, which may be a single int.
  return reflectionArray(runRows(*setup), setup->program.run.n);
}

// A run set up for reflections given by the caller: the orders and limits
// play no part.
std::unique_ptr<Setup> mergeSetup(py::handle group, py::handle matrix, py::handle a, py::handle c,
                                  py::handle wavelength, py::handle tables, py::handle matrices, py::handle a6d = {},
                                  py::handle a6dSubcell = {}) {
  // A py::handle does not own the object it points to. These values are therefore held by named
  // Python objects, which keep them alive until setUp has returned.
  const py::int_ noOrders(0);
  // The range reaches 90 degrees, the largest Bragg angle there is, so these limits are as wide as
  // they can be at the upper end. The rows of such a run come from the caller and are not
  // generated within the limits.
  const py::tuple anyTheta = py::make_tuple(1.0, 90.0);
  const py::float_ anyQi(1.0);
  // When the caller leaves out the two a6d arguments they arrive here as null handles, not as
  // Python's None. setUp therefore has to treat a null handle as an argument not given, besides
  // None itself.
  return setUp({group, matrix, noOrders, a, c, wavelength, anyTheta, anyQi, tables, matrices, a6d, a6dSubcell});
}

// Merging alone needs only the run and the index vectors. A model adds a second stage, in which
// each class gets its intensity from the member rows; that stage runs without the GIL and can be
// interrupted. The result's field list depends on which way was taken: abs_F and intensity are
// present only with a model.
py::array merge(py::handle reflections, py::handle group, py::handle matrix, py::handle a, py::handle c,
                py::handle wavelength, py::handle tables, py::handle matrices, py::handle model, py::handle modelText,
                py::handle a6d, py::handle a6dSubcell) {
  const std::unique_ptr<Setup> setup = mergeSetup(group, matrix, a, c, wavelength, tables, matrices, a6d, a6dSubcell);
  // The setup has to come first, since the number of columns to read from the caller's array is
  // the dimension n of the run's matrix.
  const std::vector<IndexVector> rows = indexVectors(reflections, setup->program.run.n);
  const ModelArguments modelGiven{model, modelText};
  if (!modelGiven.given()) return classArray(mergeRows(*setup, rows));
  // The model is read before the rows are merged, so an error in its text is raised before that
  // work is done. It is also read while the GIL is still held, because the arguments are Python
  // objects.
  const PreparedModel prepared = modelArgument(modelGiven, setup->program.run.n);
  const MergedList merged = mergeRows(*setup, rows);
  // Result and flag are declared outside the block below because they are needed after it, once
  // the GIL has been taken back.
  std::vector<ClassIntensity> intensities;
  bool interrupted = false;
  {
    // From here to the end of the block no Python object may be touched, reference counts
    // included: the code works on C++ values prepared above. If some other exception leaves the
    // block, the destructor of released takes the GIL back during unwinding, so pybind11 can
    // translate the exception as usual.
    py::gil_scoped_release released;
    try {
      // The merged list and the rows it was built from are passed together and must belong to each
      // other. The stop token lets a long computation notice Ctrl-C; it ends the work by throwing
      // EscapeDuringRun.
      intensities = classIntensities(merged, rows, prepared, diffractionOf(*setup), StopToken{SignalPoll(16)});
    } catch (const EscapeDuringRun&) {
      // The escape is only noted here. Raising KeyboardInterrupt needs the GIL, and that comes
      // back at the closing brace of the outer block.
      interrupted = true;
    }
  }
  // After an interruption the intensities were never assigned and the vector is still empty, so
  // this has to come before they are used.
  if (interrupted) raiseInterrupted();
  return classArray(merged, intensities);
}

// A yes/no argument: True or False (or a numpy bool), nothing else.
bool flagArgument(const char* name, py::handle value) {
  // True and False are single objects in Python, so comparing the pointer is enough. The strict
  // test refuses numbers and strings that Python would count as true: d_spacings=1 raises
  // TypeError, and so does d_spacings="no", which would otherwise have meant True.
  if (PyBool_Check(value.ptr())) return value.ptr() == Py_True;
  // numpy's bool is not a subclass of Python's bool and fails the test above, though it is what an
  // element of a boolean array or a numpy comparison gives. numpy is looked up only when the value
  // was not a plain bool.
  if (py::isinstance(value, py::module_::import("numpy").attr("bool_"))) return value.cast<bool>();
  throw py::type_error(std::string(name) + " must be True or False, not " + shown(value));
}

// Works in the order of a batch run: check the options, set up the run, generate and merge the
// list, index the peaks without the GIL, then copy the outcome into a PyMatch. The request and the
// IndexedRun hold pointers and references to locals of this function, so those locals must stay
// where they are until the results have been copied.
PyMatch match(py::handle peaks, py::handle group, py::handle matrix, py::handle orders, py::handle a, py::handle c,
              py::handle wavelength, py::handle theta, py::handle qiMax, py::handle tolerance, py::handle search,
              py::handle zero, py::handle dSpacings, py::handle rankAll, py::handle model, py::handle modelText,
              py::handle tables, py::handle matrices, py::handle heights, py::handle a6d, py::handle a6dSubcell) {
  // The flags are checked first because inD decides how the peak values are to be read.
  const bool inD = flagArgument("d_spacings", dSpacings);
  const bool ranked = flagArgument("rank_groups", rankAll);
  // With d_spacings the member twoTheta holds d values in Angstrom at this stage, and keeps them
  // until dSpacingsToTwoTheta replaces them further down. Code placed in between must not take
  // them for angles. The conversion waits because it needs the wavelength of the run, which is not
  // set up yet.
  PeakList peakValues = peakList(peaks, inD);
  // The heights are checked against the number of peaks, since they are matched to the peaks by
  // position.
  peakValues.heights = heightList(heights, peakValues.twoTheta.size());
  IndexingRequest request;
  // The rules are the libraries'; the messages name the keywords.
  const CheckedValue<double> tol = checkTolerance(realArgument("tolerance", tolerance));
  // The message shows the argument as the caller wrote it, not the converted number. Zero is
  // refused here as well as negative values, because the tolerance must be positive.
  if (!tol.ok()) throw py::value_error("tolerance = " + shown(tolerance) + " must be a positive number of degrees");
  request.options.tolerance = tol.value;
  const CheckedValue<double> percent = checkSearchPercent(realArgument("search", search));
  // Both ends of the range are allowed. A search of 0 has a meaning of its own: the constants are
  // refined from the given values without trying others around them.
  if (!percent.ok()) throw py::value_error("search = " + shown(search) + " must be a per cent from 0 to 50");
  request.options.searchPercent = percent.value;
  // None and 0 are different requests. With None, fixedZero stays unset and the zero shift is
  // refined; with zero=0 it is set, and the shift is held at 0 degrees.
  if (!zero.is_none()) {
    const CheckedValue<double> fixed = checkFixedZero(realArgument("zero", zero));
    if (!fixed.ok()) throw py::value_error("zero = " + shown(zero) + " must be a number of degrees");
    request.options.fixedZero = fixed.value;
  }
  request.options.rankGroups = ranked;
  const std::unique_ptr<Setup> setup =
      setUp({group, matrix, orders, a, c, wavelength, theta, qiMax, tables, matrices, a6d, a6dSubcell});
  const Program& prog = setup->program;
  // Wavelength and limits are read back from p and not from the arguments. setUp puts them as the
  // configuration file stores them, rounded, and the calculated lines use these values; observed
  // positions have to be converted with the same wavelength to be comparable.
  const RunParameters& p = prog.params;
  if (inD) {
    // As korvale-batch --d-spacings: 2theta at the run's wavelength.
    if (const std::optional<std::size_t> k = firstWithoutBraggAngle(peakValues, p.wavelength))
      throw py::value_error("peaks[" + std::to_string(*k) + "] = " + shown(py::float_(peakValues.twoTheta[*k])) +
                            " is shorter than half the wavelength " + formatFixed(p.wavelength, 0, 5) +
                            " and has no Bragg angle");
    // Replaces the d values in place by 2theta = 2 asin(wavelength / 2d). At 1.5406 Angstrom, d =
    // 2.0 gives a sine of 0.38515 and 2theta of about 45.31 degrees, while d = 0.70 would give a
    // sine of 1.10. The test above has turned such values away, so it must stay before this call.
    dSpacingsToTwoTheta(peakValues, p.wavelength, "peaks");
  }
  std::optional<PreparedModel> prepared;
  if (const ModelArguments given{model, modelText}; given.given()) prepared = modelArgument(given, prog.run.n);

  std::vector<IndexVector> indices;
  // Only the index vectors are kept from the rows. Their order is the order of the generated list,
  // and the merged list is built from exactly this vector, so it must not be sorted or filtered
  // afterwards.
  for (const ScratchRow& row : runRows(*setup)) indices.push_back(row.h);
  // Worked out once and handed to mergeRows, so that the classes and the equivalence text reported
  // at the end rest on the same decision.
  const Equivalence equivalence = runEquivalence(*setup);
  const MergedList merged = mergeRows(*setup, indices, equivalence);
  // Holds addresses only. The parameters, the merged list, the indices and the program must
  // outlive both indexPeaks and the later call of searched(run), which may lead back to this
  // merged list.
  const IndexedRun run{&p, &merged, &indices, &prog.run, &prog.table};
  // Set after the conversion above, so that what the indexing reads through this pointer is angles
  // in both cases.
  request.peaks = &peakValues;
  // Polled in the enumeration's inner loop too: the clock is read every 64 calls.
  request.stop = StopToken{SignalPoll(64)};
  if (prepared) {
    // The callback takes the classes and members as arguments and does not use merged and indices
    // from outside, because the list being indexed may be another one: a search needs a wider
    // theta range. It runs inside indexPeaks, that is without the GIL, so it must not touch Python
    // objects. Without a model it stays unset, and classes of smallest qi are preferred.
    request.strengths = [&](const MergedList& classes, const std::vector<IndexVector>& members) {
      std::vector<double> strength;
      // One strength is added per class, in the order in which classIntensities returns them, so
      // the position in the vector identifies the class.
      for (const ClassIntensity& k : classIntensities(classes, members, *prepared, diffractionOf(*setup)))
        strength.push_back(k.intensity);
      return strength;
    };
  }
  Indexing indexing;
  bool interrupted = false;
  {
    // The same arrangement as in merge: the escape is caught while the GIL is released, and the
    // Python exception follows once it is back. The model callback and the stop token in request
    // are also used within this block.
    py::gil_scoped_release released;
    try {
      indexing = indexPeaks(run, request);
    } catch (const EscapeDuringRun&) {
      interrupted = true;
    }
  }
  if (interrupted) raiseInterrupted();
  const MatchResult& result = indexing.result;
  // What korvale-batch writes to standard error as warnings.
  for (const std::string& warning : result.warnings)
    if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 1) != 0) throw py::error_already_set();
  // The list the peaks were really assigned in, which can be asked for only after indexPeaks has
  // run. It may lie in indexing or be the run's own merged list, so both must stay alive as long
  // as this pointer is used.
  const MergedList* classes = &indexing.searched(run);
  const std::vector<GroupRank>& ranks = indexing.ranks;

  PyMatch out;
  out.ok = result.ok;
  // Drops the leading word and its blank, seven characters: "status doubtful: alternative" becomes
  // "doubtful: alternative". The wording is taken from the match file's own line so that the two
  // cannot differ. The same cut is made for each ranked group below.
  out.status = matchStatusLine(result).substr(std::string("status ").size());
  for (const std::string& reason : result.reasons) out.reasons.append(reason);
  out.axial = result.axial;
  out.zeroFixed = result.zeroFixed;
  out.a = result.a;
  out.c = result.c;
  out.zero = result.zero;
  out.suA = result.suA;
  out.suC = result.suC;
  out.suZero = result.suZero;
  out.meanAbsResidual = result.meanAbsResidual;
  out.mN = result.mN;
  out.fN = result.fN;
  out.qN = result.qN;
  out.epsilon = result.epsilon;
  // This has to stay after the copies above, which it overwrites. The zero shift becomes NaN too,
  // even when the caller had fixed it; zeroFixed still tells that it was. Counts and the qi limit
  // are not touched and keep the values of the result.
  if (!result.ok) {
    // Nothing was refined: no number may pass for a result.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    out.a = out.c = out.zero = out.suA = out.suC = out.suZero = out.meanAbsResidual = nan;
    out.mN = out.fN = out.qN = out.epsilon = nan;
  }
  out.nCalc = result.nCalc;
  out.qiMax = result.qiMax;
  out.rounds = result.rounds;
  out.stable = result.stable;
  out.indexed = result.indexedCount;
  // The size is unsigned, so it is made an int before the subtraction. With 20 peaks of which 17
  // are indexed this gives 3.
  out.unindexed = static_cast<int>(result.peaks.size()) - result.indexedCount;
  out.alternatives = alternativeArray(result);
  // The tables and the report are made from *classes and not from merged, because the result's
  // assignments belong to the list that was searched. After a search that list covers a wider
  // theta range, and merged would not fit it.
  out.peaks = peakArray(*classes, result);
  out.also = alsoClasses(*classes, result);
  out.weak = weakArray(result);
  out.merged = classArray(*classes);
  out.equivalence = equivalenceText(equivalence);
  out.report = matchReport(*classes, result);
  // Without rank_groups, or when the pattern itself could not be refined, groups stays an empty
  // list and the report an empty string.
  if (ranked && result.ok) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const GroupRank& g : ranks) {
      const MatchResult& r = g.result;
      // A group can fail although the run's own group succeeded. It is still listed, with its
      // status and its count of indexed peaks, but its figures of merit and constants become NaN.
      // The order of the tuple is what users unpack and must agree with the description of
      // Match.groups.
      out.groups.append(py::make_tuple(g.slot, g.symbol, matchStatusLine(r).substr(std::string("status ").size()),
                                       r.ok ? r.mN : nan, r.ok ? r.fN : nan, r.indexedCount, r.ok ? r.a : nan,
                                       r.ok ? r.c : nan, r.ok ? r.zero : nan));
    }
    out.groupsReport = groupsReport(ranks);
  }
  return out;
}

// A model is required here, so modelArgument is called without first asking whether one was given,
// unlike in merge. The GIL is kept throughout, which is why the interruption flag of the other
// functions does not appear.
py::array structureFactorsOf(py::handle reflections, py::handle group, py::handle matrix, py::handle a, py::handle c,
                             py::handle wavelength, py::handle model, py::handle modelText, py::handle tables,
                             py::handle matrices) {
  const std::unique_ptr<Setup> setup = mergeSetup(group, matrix, a, c, wavelength, tables, matrices);
  const int n = setup->program.run.n;
  const std::vector<IndexVector> rows = indexVectors(reflections, n);
  const PreparedModel prepared = modelArgument({model, modelText}, n);
  // The rows and their factors are paired by position; the rows are neither merged nor sorted, so
  // the caller can set the result beside the input array line by line.
  return factorArray(rows, structureFactors(prepared, diffractionOf(*setup), rows), n);
}

// As korvale-batch --hkl: each listed vector's theta, 2theta, d, qi, whether
// the group forbids it and, with a model, |F| and the intensity.
py::array reflectionsOf(py::handle indices, py::handle group, py::handle matrix, py::handle a, py::handle c,
                        py::handle wavelength, py::handle model, py::handle modelText, py::handle tables,
                        py::handle matrices) {
  // The rows are taken exactly as listed, with no merging and no filtering: a forbidden vector
  // keeps its row and is marked in a field. This keeps the result as long as the input, so the two
  // can be compared by position.
  const std::unique_ptr<Setup> setup = mergeSetup(group, matrix, a, c, wavelength, tables, matrices);
  const Program& program = setup->program;
  const int n = program.run.n;
  const std::vector<IndexVector> vectors = indexVectors(indices, n);
  // The zero vector has |g| = 0 and so no finite d = 1/|g|. Only the first n components are
  // tested, since only these are part of the index. For 0,0,0,0,1,0 with n = 6, zero turns false
  // at k = 4 and stays false. The message gives the row's position in the caller's array, counted
  // from 0.
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    bool zero = true;
    for (int k = 0; k < n; ++k) zero = zero && vectors[i].h[k] == 0;
    if (zero) throw py::value_error("indices[" + std::to_string(i) + "] is the zero vector, which has no reflection");
  }
  const ModelArguments modelGiven{model, modelText};
  std::optional<PreparedModel> prepared;
  if (modelGiven.given()) prepared = modelArgument(modelGiven, n);
  // Without a model a null pointer is passed, and absF and intensity carry nothing of use; the two
  // fields are then not added below. The pointer refers into prepared, which must live through the
  // call.
  const std::vector<ListedReflection> rows =
      listedReflections(vectors, program.params, program.run, program.table.entry(program.params.spaceGroupNumber),
                        prepared ? &*prepared : nullptr);
  using Row = ListedReflection;
  // The order in which fields are pushed is the order of the columns in the numpy array, and the
  // second template argument gives the column's type. two_theta is derived from theta, so a row
  // without a Bragg angle has NaN in both.
  std::vector<Field<Row>> fields;
  addIndexFields(fields, n, [](const Row& r) { return r.indices.h; });
  fields.push_back(field<Row, double>("theta", [](const Row& r) { return r.theta; }));
  fields.push_back(field<Row, double>("two_theta", [](const Row& r) { return 2 * r.theta; }));
  fields.push_back(field<Row, double>("d", [](const Row& r) { return r.d; }));
  fields.push_back(field<Row, double>("qi", [](const Row& r) { return r.qi; }));
  fields.push_back(field<Row, bool>("forbidden", [](const Row& r) { return r.forbidden; }));
  // The fields are left out altogether without a model, not filled with zeros: an intensity of 0
  // has a meaning, that the reflection is forbidden or has no angle.
  if (prepared) {
    fields.push_back(field<Row, double>("abs_F", [](const Row& r) { return r.absF; }));
    fields.push_back(field<Row, double>("intensity", [](const Row& r) { return r.intensity; }));
  }
  return recordArray(rows, fields);
}

// Puts the list, the merging and the intensities of the other functions in one chain and adds the
// profile. Step and width are read first, each for itself; whether they go together with the theta
// range can be tested only when the run is set up.
PySimulation simulate(py::handle group, py::handle matrix, py::handle orders, py::handle a, py::handle c,
                      py::handle wavelength, py::handle theta, py::handle qiMax, py::handle model, py::handle modelText,
                      py::handle step, py::handle fwhm, py::handle tables, py::handle matrices, py::handle a6d,
                      py::handle a6dSubcell) {
  const double stepDeg = stepArgument(step);
  const PeakWidth width = widthArgument(fwhm);
  const std::unique_ptr<Setup> setup =
      setUp({group, matrix, orders, a, c, wavelength, theta, qiMax, tables, matrices, a6d, a6dSubcell});
  const PreparedModel prepared = modelArgument({model, modelText}, setup->program.run.n);
  std::vector<IndexVector> indices;
  for (const ScratchRow& row : runRows(*setup)) indices.push_back(row.h);
  const MergedList merged = mergeRows(*setup, indices);
  const RunParameters& p = setup->program.params;
  // The width cannot be judged without the range, as FWHM^2 = U tan^2 theta + V tan theta + W has
  // to be positive throughout. With (0, -0.02, 0.01) it is about 0.0027 at theta = 20 degrees but
  // -0.01 at 45, so a range up to 20 is possible and one up to 60 is not. The limits are those
  // stored in the run.
  if (std::optional<std::string> problem = patternProblem(p.thetaMin, p.thetaMax, stepDeg, width))
    throw py::value_error("theta, step and fwhm: " + *problem);
  std::vector<ClassIntensity> intensities;
  SimulatedPattern pattern;
  bool interrupted = false;
  {
    py::gil_scoped_release released;
    // Asked on every thousand rows and before each class's peak.
    const SignalPoll poll(16);
    try {
      // The token holds a lambda that refers to poll, so it must not outlive this block. The
      // intensities have to be complete before simulatePattern, which draws one peak per class
      // from them.
      intensities =
          classIntensities(merged, indices, prepared, diffractionOf(*setup), StopToken{[&poll] { return poll(); }});
      pattern = simulatePattern(merged, intensities, p.thetaMin, p.thetaMax, stepDeg, width, 0, poll);
    } catch (const EscapeDuringRun&) {
      interrupted = true;
    }
  }
  if (interrupted) raiseInterrupted();
  // The pattern keeps its intensities and gives the angle of a point on request, so the array of
  // angles is built here, with the same length. For theta 1 to 60 and a step of 0.01 it runs from
  // 2 to 120 degrees in about 11800 steps.
  std::vector<double> twoTheta(pattern.intensity.size());
  for (std::size_t i = 0; i < twoTheta.size(); ++i) twoTheta[i] = pattern.twoTheta(i);
  PySimulation out;
  out.twoTheta = doubleArray(twoTheta);
  out.intensity = doubleArray(pattern.intensity);
  out.classes = classArray(merged, intensities);
  out.equivalence = equivalenceText(merged.equivalence);
  out.step = stepDeg;
  out.width = width;
  return out;
}

// A number of the zone-axis request, by the pattern's own rule: set into an
// otherwise default request, which must then be usable.
double zoneNumber(const char* name, py::handle value, double ZoneRequest::*field, const char* what) {
  // Only one field differs from the defaults, so a problem found in the request must come from
  // that field, and the message can name its keyword. This works as long as the default request is
  // itself usable. The request is then thrown away and only the number returned.
  ZoneRequest request;
  request.*field = realArgument(name, value);
  if (zoneRequestProblem(request)) throw py::value_error(std::string(name) + " = " + shown(value) + " must be " + what);
  return request.*field;
}

py::array zone(py::handle group, py::handle matrix, py::handle orders, py::handle a, py::handle c, py::handle axis,
               py::handle kv, py::handle model, py::handle modelText, py::handle gMax, py::handle excitation,
               py::handle thickness, py::handle qiMax, py::handle tables, py::handle matrices) {
  // Converting to std::string would also accept bytes, so the type is tested explicitly. A number
  // is refused too: axis=5 raises TypeError and has to be written "5", because the names of axes
  // include forms such as "2'" that no number can express.
  if (!PyUnicode_Check(axis.ptr()))
    throw py::type_error("axis must be a str (\"5\", \"2'\", \"1,1,0,0,0,0\"), not " + shown(axis));
  ZoneRequest request;
  // Taken over unread. Whether the text names an axis depends on the run's basis, so that is
  // decided in computeZonePattern and comes back as its problem.
  request.axis = axis.cast<std::string>();
  request.kiloVolts = zoneNumber("kv", kv, &ZoneRequest::kiloVolts, "a positive number of kV up to 100000");
  request.gMax = zoneNumber("g_max", gMax, &ZoneRequest::gMax, "a positive number per Angstrom");
  request.excitation = zoneNumber("excitation", excitation, &ZoneRequest::excitation, "a positive number per Angstrom");
  // With None the field keeps the default of ZoneRequest. A number of 0 is accepted and passes
  // through the check like any other.
  if (!thickness.is_none())
    request.thickness =
        zoneNumber("thickness", thickness, &ZoneRequest::thickness, "a number of Angstrom of 0 or more (or None)");
  // The wavelength and the theta limits of an X-ray run play no part.
  const py::float_ anyWavelength(1.5406);
  const py::tuple anyTheta = py::make_tuple(1.0, 60.0);
  const std::unique_ptr<Setup> setup =
      setUp({group, matrix, orders, a, c, anyWavelength, anyTheta, qiMax, tables, matrices});
  // The model is optional: without one the spots still have their positions, and the null pointer
  // passed below leads to NaN as their intensity.
  std::optional<PreparedModel> prepared;
  if (const ModelArguments given{model, modelText}; given.given())
    prepared = modelArgument(given, setup->program.run.n);
  ZonePattern pattern;
  std::optional<std::string> problem;
  {
    py::gil_scoped_release released;
    // Failure comes back as a text and not as an exception, so it can be turned into a ValueError
    // after the GIL is held again; the pattern is used only when there is no text. Of the prepared
    // model only the model itself is passed, as the electron scattering factors are not the X-ray
    // ones.
    problem = computeZonePattern(setup->program, request, prepared ? &prepared->model : nullptr, pattern);
  }
  if (problem) throw py::value_error(*problem);
  return zoneSpotArray(pattern);
}

}  // namespace

}  // namespace korvale::python

using namespace korvale::python;

// The name given here must be the name under which the module is imported, since it forms the name
// of the initialisation function. The bound functions take plain handles, so pybind11 accepts an
// argument of whatever type and the functions check it themselves; that is how the messages come
// to name the keyword. Default values are turned into Python objects once, at import.
PYBIND11_MODULE(korvale, m) {
  // The first line of each docstring gives the signature with its defaults,
  // as Python's own built-in functions do.
  py::options options;
  // The setting is global in pybind11 and is restored when options goes out of scope at the end of
  // this function. It therefore holds for every definition below, those made by defineFit
  // included, and each docstring has to bring its own signature line.
  options.disable_function_signatures();
  m.doc() =
      "KORVALE: X-ray reflection lists of quasicrystals as numpy arrays.\n\n"
      "The same libraries and the same numbers as korvale-batch, computed in memory:\n"
      "tables() and matrices() list the space groups and basis matrices, generate()\n"
      "gives the reflection list, merge() the classes of equivalent reflections of a\n"
      "powder pattern, match() indexes an observed pattern; structure_factors() and\n"
      "simulate() give the intensities and the powder pattern of a structure model;\n"
      "zone() the spots of a zone-axis electron diffraction pattern; read_scan() reads\n"
      "a measured scan and find_peaks() finds its peaks; fit() fits a measured scan\n"
      "point by point (Le Bail).";

  m.def("tables", &tables, py::arg("path") = py::none(),
        "tables(path=None) -> list of (slot, symbol)\n\n"
        "The space groups of a table file in the format of SYSTEM/qspgr.dat (the\n"
        "shipped table when path is None), the occupied slots in order.");
  m.def("matrices", &matrices, py::arg("path") = py::none(),
        "matrices(path=None) -> list of (number, title, n)\n\n"
        "The basis matrices of a file in the format of SYSTEM/qmatrix.dat (the\n"
        "shipped one when path is None): entry number, the title on its '#k' line\n"
        "and its dimension.");
  // The argument a may be left out as far as pybind11 is concerned, although the signature line
  // shows it as required: a6d can be given in its place, and only setUp can tell whether one of
  // them is there. The two a6d arguments come after kw_only, so they do not shift the positional
  // ones.
  m.def("generate", &generate, py::arg("group"), py::arg("matrix"), py::arg("orders"), py::arg("a") = py::none(),
        py::arg("c") = py::none(), py::arg("wavelength") = 1.5406, py::arg("theta") = py::make_tuple(1, 60),
        py::arg("qi_max") = 1.0, py::arg("tables") = py::none(), py::arg("matrices") = py::none(), py::kw_only(),
        py::arg("a6d") = py::none(), py::arg("a6d_subcell") = false,
        "generate(group, matrix, orders, a, c=None, wavelength=1.5406, theta=(1, 60),\n"
        "         qi_max=1.0, tables=None, matrices=None) -> numpy structured array\n\n"
        "The reflections korvale-batch writes to its result table for the same\n"
        "parameters, in the table's order: fields h1..hn (int16), theta (degrees), d\n"
        "(Angstrom), qi, and x, y, z of the cartesian table (float64). The parameters\n"
        "are used as the configuration file stores them (single precision, five\n"
        "decimals), so the numbers are the table's.\n\n"
        "group: slot number or symbol of the space group table (capitals or not; a\n"
        "symbol not in it names the near ones); matrix: entry number of the matrix\n"
        "file, of the group's system (a group of another system is refused, as a run\n"
        "with them is); orders: the maximum order of every index (an int) or of\n"
        "each (a sequence of n); a, c: lattice constants in Angstrom (c is needed for\n"
        "a five-dimensional matrix and is taken equal to a for a six-dimensional one);\n"
        "wavelength in Angstrom; theta: (minimum, maximum) Bragg angle in degrees (a\n"
        "minimum of 0 counts as 1, as in the program); qi_max: the largest internal\n"
        "component; tables, matrices: paths of other table files (None: the shipped\n"
        "ones). Bad values raise ValueError, wrong types TypeError. The GIL is released\n"
        "while the list is computed; Ctrl-C raises KeyboardInterrupt.\n\n"
        "a6d: instead of a, a published hypercubic edge (Angstrom) of the\n"
        "six-dimensional cell (for F groups the doubled F cell): a = a6d / edge of the\n"
        "basis, sqrt(2) a6d for matrix 4; a6d_subcell=True: a6d is the P subcell's of\n"
        "an F phase (a = 2 sqrt(2) a6d). The same keywords in merge(), match() and\n"
        "simulate().");
  // There are no orders, theta or qi_max here, because the rows are given and not generated. As in
  // generate(), a is optional only because a6d can replace it.
  m.def("merge", &merge, py::arg("reflections"), py::arg("group"), py::arg("matrix"), py::arg("a") = py::none(),
        py::arg("c") = py::none(), py::arg("wavelength") = 1.5406, py::arg("tables") = py::none(),
        py::arg("matrices") = py::none(), py::arg("model") = py::none(), py::arg("model_text") = py::none(),
        py::kw_only(), py::arg("a6d") = py::none(), py::arg("a6d_subcell") = false,
        "merge(reflections, group, matrix, a, c=None, wavelength=1.5406, tables=None,\n"
        "      matrices=None, model=None, model_text=None) -> numpy structured array\n\n"
        "The reflections (an array from generate(), or an integer array of n columns)\n"
        "grouped into classes of equivalent ones as korvale-batch --merge writes them:\n"
        "h1..hn of the first member in the list's order, multiplicity (members in the\n"
        "list), theta, two_theta, d and qi recomputed at a, c and the wavelength;\n"
        "ordered by theta, then qi. Equivalence is the Laue class of the space group\n"
        "when the basis has its symmetry, else equal d and qi. An icosahedral basis adds\n"
        "N and M after qi, the Cahn-Shechtman-Gratias pair of each class: (2 + tau)\n"
        "|g_par|^2 a^2 = N + M tau, divided by 4 for F groups (as F phases are\n"
        "published). a6d, a6d_subcell: as for generate().\n\n"
        "With a structure model (model or model_text, as for structure_factors()) two\n"
        "more fields follow, as korvale-batch --model writes them: abs_F, |F| of the\n"
        "listed member, and intensity, LP(theta) times the sum of |F|^2 over the\n"
        "class's members, the strongest class 100.");
  // No constructor is bound, so a Match comes only from match(). def_readonly protects the
  // attribute and not its content: each access gives the same list or array, and a caller who
  // appends to reasons changes what later reads show. A new attribute needs a member in PyMatch
  // that match() fills.
  py::class_<PyMatch>(m, "Match",
                      "The outcome of match(): the status, the refined constants with their\n"
                      "standard uncertainties, the figures of merit, the alternatives and one row\n"
                      "per peak; report is the match file korvale-batch writes.")
      .def_readonly("ok", &PyMatch::ok, "True when the constants could be refined (status ok or doubtful)")
      .def_readonly("status", &PyMatch::status,
                    "the match file's status: 'ok', 'doubtful: REASONS' or 'failed: REASON'")
      .def_readonly("reasons", &PyMatch::reasons,
                    "why the result is doubtful (e.g. '1 unindexed', 'zero 0.2000', 'alternative'); [] when ok")
      .def_readonly("axial", &PyMatch::axial, "True when a and c were refined (five-dimensional)")
      .def_readonly("zero_fixed", &PyMatch::zeroFixed, "True when the zero shift was fixed (zero=...)")
      .def_readonly("a", &PyMatch::a, "refined a (Angstrom); NaN when failed")
      .def_readonly("c", &PyMatch::c, "refined c (Angstrom); equal to a unless axial; NaN when failed")
      .def_readonly("zero", &PyMatch::zero,
                    "zero shift z in degrees: 2theta observed = calculated + z (the fixed one when fixed)")
      .def_readonly("su_a", &PyMatch::suA, "standard uncertainty of a")
      .def_readonly("su_c", &PyMatch::suC, "standard uncertainty of c")
      .def_readonly("su_zero", &PyMatch::suZero, "standard uncertainty of the zero shift (0 when fixed)")
      .def_readonly("mean_abs_residual", &PyMatch::meanAbsResidual,
                    "mean |observed - calculated| of the indexed peaks, degrees 2theta")
      .def_readonly("m_n", &PyMatch::mN, "de Wolff's figure of merit M_N (inf for an exact fit)")
      .def_readonly("f_n", &PyMatch::fN, "Smith and Snyder's figure of merit F_N (inf for an exact fit)")
      .def_readonly("n_calc", &PyMatch::nCalc, "N_calc: distinct calculated Q = 1/d^2 up to the largest observed")
      .def_readonly("q_n", &PyMatch::qN, "the largest observed Q = 1/d^2 of an indexed peak, Angstrom^-2")
      .def_readonly("epsilon", &PyMatch::epsilon, "mean |Q_obs - Q_calc| of the indexed peaks")
      .def_readonly("qi_max", &PyMatch::qiMax, "the run's qi limit, reported with M_N")
      .def_readonly("rounds", &PyMatch::rounds, "refinements done for the kept solution")
      .def_readonly("stable", &PyMatch::stable, "True when the last assignment repeated the one before")
      .def_readonly("indexed", &PyMatch::indexed, "number of peaks indexed")
      .def_readonly("unindexed", &PyMatch::unindexed, "number of peaks left unindexed")
      .def_readonly("alternatives", &PyMatch::alternatives,
                    "other solutions worth a look (a different assignment, as many peaks indexed,\n"
                    "M_N at least 0.8 of the best): structured array a, c, zero, m_n, indexed")
      .def_readonly("peaks", &PyMatch::peaks,
                    "per peak: observed, indexed, h1..hn (of the line's first class), multiplicity\n"
                    "(summed over the line's classes), calculated, residual, qi, other_candidates\n"
                    "(NaN and zeros for an unindexed peak; every peak unindexed when failed)")
      .def_readonly("also", &PyMatch::also,
                    "per peak, the indices (tuples) of the other classes of equal d and qi its\n"
                    "line holds, as the match file's 'also'; [] for most peaks")
      .def_readonly("weak", &PyMatch::weak,
                    "per peak, True when a model makes its line weaker than 1 % of the strongest\n"
                    "calculated line (the match file's 'weak'); all False without a model")
      .def_readonly("merged", &PyMatch::merged,
                    "the classes the peaks were indexed against (as merge(); with a search, of the\n"
                    "wider theta range it needs)")
      .def_readonly("equivalence", &PyMatch::equivalence, "how reflections were taken as equivalent")
      .def_readonly("report", &PyMatch::report, "the text of the match file korvale-batch writes, CR LF")
      .def_readonly("groups", &PyMatch::groups,
                    "with rank_groups: (slot, symbol, status, m_n, f_n, indexed, a, c, zero) per space\n"
                    "group that fits the matrix, best first; [] otherwise")
      .def_readonly("groups_report", &PyMatch::groupsReport,
                    "with rank_groups: the text of the groups file korvale-batch writes; '' otherwise")
      .def("__repr__", [](const PyMatch& r) {
        // Numbers are written with six significant digits. The constants are left out for a failed
        // match, where they are NaN, and c is shown only when it was refined, since otherwise it
        // equals a. A failed match of 12 peaks reads "failed: REASON: 0 of 12 peaks indexed" after
        // the class name.
        std::ostringstream text;
        text.precision(6);
        text << "<korvale.Match " << r.status << ": " << r.indexed << " of " << py::len(r.peaks) << " peaks indexed";
        if (r.ok) {
          text << ", a = " << r.a;
          if (r.axial) text << ", c = " << r.c;
          text << ", zero = " << r.zero << ", M_N = " << korvale::figureOfMerit(r.mN);
        }
        text << ">";
        return text.str();
      });
  // The defaults of tolerance and search are taken from IndexingOptions, so they follow the
  // library. The figures 0.10 and 5 in the signature line are typed by hand and have to be changed
  // with them. The default of zero is None and not 0, because 0 would fix the shift.
  m.def("match", &match, py::arg("peaks"), py::arg("group"), py::arg("matrix"), py::arg("orders"),
        py::arg("a") = py::none(), py::arg("c") = py::none(), py::arg("wavelength") = 1.5406,
        py::arg("theta") = py::make_tuple(1, 60), py::arg("qi_max") = 1.0,
        py::arg("tolerance") = korvale::IndexingOptions{}.tolerance,
        py::arg("search") = korvale::IndexingOptions{}.searchPercent, py::arg("zero") = py::none(),
        py::arg("d_spacings") = false, py::arg("rank_groups") = false, py::arg("model") = py::none(),
        py::arg("model_text") = py::none(), py::arg("tables") = py::none(), py::arg("matrices") = py::none(),
        py::kw_only(), py::arg("heights") = py::none(), py::arg("a6d") = py::none(), py::arg("a6d_subcell") = false,
        "match(peaks, group, matrix, orders, a, c=None, wavelength=1.5406, theta=(1, 60),\n"
        "      qi_max=1.0, tolerance=0.10, search=5, zero=None, d_spacings=False,\n"
        "      rank_groups=False, model=None, model_text=None, tables=None,\n"
        "      matrices=None, *, heights=None) -> korvale.Match\n\n"
        "Indexes an observed powder pattern as korvale-batch --match does, with the same\n"
        "numbers and the same match file (Match.report): generates the list (arguments\n"
        "as for generate()), merges it, searches a (and c) within +-search per cent of\n"
        "the given values (0: refines from them only), assigns the peaks one to one to\n"
        "classes within tolerance degrees 2theta (the most peaks, then the strongest\n"
        "classes: smallest qi, or with a model the largest calculated intensity) and\n"
        "refines a (and c) and the zero shift by least squares until the assignment\n"
        "stays the same.\n\n"
        "peaks: 2theta values in degrees, or d values in Angstrom with d_spacings=True\n"
        "(turned into 2theta at the wavelength); zero: fix the zero shift at this many\n"
        "degrees instead of refining it; rank_groups: also match the pattern for every\n"
        "space group of the table that fits the matrix (Match.groups); model,\n"
        "model_text: a structure model as for structure_factors(): a peak indexed by a\n"
        "line below 1 % of the strongest calculated one is marked weak (Match.weak),\n"
        "and the status is 'doubtful: weak' when such a peak's height is above 10 times\n"
        "its line's share of the highest height, or weak peaks are more than a quarter\n"
        "of the indexed ones; heights: one observed height per peak (NaN for none), as\n"
        "the second column of korvale-batch's peak file. A pattern that cannot be\n"
        "refined gives ok False, status 'failed: REASON', NaN for the constants and\n"
        "every peak unindexed; its report is the failed match file.");
  // Length and iteration do not count the same thing: len() gives the number of points, while
  // iterating yields the three arrays two_theta, counts and sigma, which makes unpacking work. The
  // object holds the arrays for Python beside the C++ scan, from which sigma_given, the length and
  // the text form are read.
  py::class_<PyScan>(m, "Scan", "A measured scan as read_scan() reads it; unpacks as (two_theta, counts, sigma).")
      .def_readonly("two_theta", &PyScan::twoTheta, "2theta of each point in degrees, ascending")
      .def_readonly("counts", &PyScan::counts, "the intensity of each point")
      .def_readonly("sigma", &PyScan::sigma, "the standard uncertainty of each point, positive")
      .def_property_readonly(
          "sigma_given", [](const PyScan& s) { return s.scan.sigmaGiven; },
          "True when the file gave sigma (a third column)")
      .def_readonly("radiation", &PyScan::radiation,
                    "the lines the file names, (wavelength, relative intensity) each, K-alpha1 first; [] when none")
      .def("__len__", [](const PyScan& s) { return s.scan.size(); })
      .def("__iter__", [](const PyScan& s) { return py::iter(py::make_tuple(s.twoTheta, s.counts, s.sigma)); })
      .def("__repr__", [](const PyScan& s) {
        // front() and back() need at least one point, so a PyScan must not be made from an empty
        // scan. As the points ascend, the first and the last are the limits of the range.
        std::ostringstream text;
        text << "<korvale.Scan " << s.scan.size() << " points, 2theta " << s.scan.twoTheta.front() << "-"
             << s.scan.twoTheta.back() << ">";
        return text.str();
      });
  m.def("read_scan", &readScanArgument, py::arg("path"), py::arg("sigma") = "counts",
        "read_scan(path, sigma='counts') -> korvale.Scan\n\n"
        "Reads a measured powder scan as korvale-batch --scan does: two or three columns\n"
        "(2theta in degrees, intensity, optionally sigma) of .xy, .xye, .dat or CSV\n"
        "text (blank lines, '#' comments and one header row skipped; blanks, tabs,\n"
        "commas or semicolons between fields), or a PANalytical .xrdml file. A\n"
        "descending scan is reversed. Without a sigma column, sigma = sqrt(max(counts,\n"
        "1)); intensities that are not whole counts need sigma='unit' (1 each) or\n"
        "'sqrt'. The Scan's two_theta, counts and sigma are float arrays; it unpacks\n"
        "as those three. A file that cannot be opened raises the OSError of open()\n"
        "(also a ValueError); bad content ValueError naming the file and line.");
  // The default order comes from kDefaultBackgroundOrder; the 6 in the signature line is typed by
  // hand and must follow it. With fwhm=None the width is measured on the scan, and with
  // radiation=None what the scan's file names is used, so None does not mean the same as leaving
  // the step out.
  m.def("find_peaks", &findPeaksOf, py::arg("scan"), py::arg("background") = korvale::kDefaultBackgroundOrder,
        py::arg("fwhm") = py::none(), py::arg("threshold") = 3.0, py::arg("radiation") = py::none(),
        "find_peaks(scan, background=6, fwhm=None, threshold=3, radiation=None)\n"
        "    -> numpy structured array\n\n"
        "The peaks of a scan as korvale-batch --find-peaks finds them: the background\n"
        "(a Chebyshev polynomial of order background, 0..20, from SNIP clipping)\n"
        "taken off, a peak where the smoothed second derivative stands threshold\n"
        "sigmas below zero and the top threshold sigmas above its surroundings; its\n"
        "position from a fit of its top. scan: a korvale.Scan, or (two_theta, counts)\n"
        "or (two_theta, counts, sigma) arrays (2theta ascending, at least 20 points).\n"
        "fwhm: the widths to look for in degrees 2theta (None: measured on the\n"
        "strongest peak). radiation: None (a doublet the scan's file names), a name\n"
        "such as 'CuKa' (a K-alpha doublet: K-alpha2 shoulders are not peaks) or a\n"
        "wavelength in Angstrom. Fields: two_theta (degrees), height (above the\n"
        "background), fwhm (degrees), ascending 2theta: the columns of the peak file\n"
        "match() and korvale-batch --match read.");
  // Here a is truly required, since no a6d is offered in its place. The model may be given by
  // position, but model_text and the two paths only by keyword.
  m.def("reflections", &reflectionsOf, py::arg("indices"), py::arg("group"), py::arg("matrix"), py::arg("a"),
        py::arg("c") = py::none(), py::arg("wavelength") = 1.5406, py::arg("model") = py::none(), py::kw_only(),
        py::arg("model_text") = py::none(), py::arg("tables") = py::none(), py::arg("matrices") = py::none(),
        "reflections(indices, group, matrix, a, c=None, wavelength=1.5406, model=None, *,\n"
        "            model_text=None, tables=None, matrices=None) -> numpy structured array\n\n"
        "The reflections of index vectors you list (an integer array of n columns, or an\n"
        "array from generate()), as korvale-batch --hkl writes them: fields h1..hn,\n"
        "theta and two_theta (degrees; NaN without a Bragg angle), d (Angstrom), qi,\n"
        "forbidden (bool: the space group forbids it, as generate() decides) and, with\n"
        "a model, abs_F and intensity (LP(theta) |F|^2, the largest of the list 100;\n"
        "0 when forbidden or without an angle), in the order given. The orders and\n"
        "the theta and qi limits play no part. The zero vector raises ValueError.");
  // A model is needed, yet both model arguments default to None: either of the two will do, so
  // neither can be declared as required. modelArgument settles which was given.
  m.def("structure_factors", &structureFactorsOf, py::arg("reflections"), py::arg("group"), py::arg("matrix"),
        py::arg("a"), py::arg("c") = py::none(), py::arg("wavelength") = 1.5406, py::kw_only(),
        py::arg("model") = py::none(), py::arg("model_text") = py::none(), py::arg("tables") = py::none(),
        py::arg("matrices") = py::none(),
        "structure_factors(reflections, group, matrix, a, c=None, wavelength=1.5406, *,\n"
        "                  model=None, model_text=None, tables=None,\n"
        "                  matrices=None) -> numpy structured array\n\n"
        "The structure factor of each reflection (an array from generate(), or an\n"
        "integer array of n columns) from a structure model, as korvale-batch --model\n"
        "computes it: fields h1..hn, abs_F (float64) and F (complex128), in the order\n"
        "of the reflections. F is the sum over the model's atomic surfaces of occupancy\n"
        "times the form factor (xraylib) times the Debye-Waller factors times the\n"
        "surface's transform at the internal part of the reciprocal vector times\n"
        "exp(2 pi i h.x), at a, c and the wavelength as the configuration file stores\n"
        "them.\n\n"
        "model: the model file's path (str, bytes or os.PathLike), or its text: a str\n"
        "with an 'atom' line (or a line break) is taken as the text; model_text: the\n"
        "text, always (give one of the two). The text is 'atom LABEL ELEMENT x1 ... xn\n"
        "SHAPE SIZE... OCCUPANCY B_PAR B_PERP' lines. A bad line raises ValueError\n"
        "naming the line; RuntimeError when xraylib cannot be loaded.");
  // The fwhm property returns the three coefficients of the width formula and not a width in
  // degrees, in the same form the fwhm argument of simulate() takes, so it can be passed on to
  // another call.
  py::class_<PySimulation>(m, "Simulation",
                           "The outcome of simulate(): the simulated powder pattern and the classes with\n"
                           "their intensities.")
      .def_readonly("two_theta", &PySimulation::twoTheta, "the pattern's points, degrees 2theta (float64 array)")
      .def_readonly("intensity", &PySimulation::intensity,
                    "the pattern at each point, highest 100 (all 0 when nothing diffracts)")
      .def_readonly("classes", &PySimulation::classes,
                    "the merged list with abs_F and intensity, as korvale-batch --model writes it")
      .def_readonly("equivalence", &PySimulation::equivalence, "how reflections were taken as equivalent")
      .def_readonly("step", &PySimulation::step, "the step in degrees 2theta")
      .def_property_readonly(
          "fwhm", [](const PySimulation& s) { return py::make_tuple(s.width.u, s.width.v, s.width.w); },
          "(U, V, W) of FWHM^2 = U tan^2 theta + V tan theta + W, degrees 2theta")
      .def("__repr__", [](const PySimulation& s) {
        // The counts are the lengths of the two arrays: points of the pattern and rows of the
        // class table.
        return "<korvale.Simulation " + std::to_string(py::len(s.twoTheta)) + " points, " +
               std::to_string(py::len(s.classes)) + " classes>";
      });
  // The default width (0, 0, 0.01) makes FWHM^2 = 0.01 at every angle, a constant width of 0.1
  // degrees. With the default step of 0.01 that puts ten steps across the half width of a peak; a
  // narrower fwhm usually calls for a smaller step as well.
  m.def("simulate", &simulate, py::arg("group"), py::arg("matrix"), py::arg("orders"), py::arg("a") = py::none(),
        py::arg("c") = py::none(), py::arg("wavelength") = 1.5406, py::arg("theta") = py::make_tuple(1, 60),
        py::arg("qi_max") = 1.0, py::kw_only(), py::arg("model") = py::none(), py::arg("model_text") = py::none(),
        py::arg("step") = 0.01, py::arg("fwhm") = py::make_tuple(0, 0, 0.01), py::arg("tables") = py::none(),
        py::arg("matrices") = py::none(), py::arg("a6d") = py::none(), py::arg("a6d_subcell") = false,
        "simulate(group, matrix, orders, a, c=None, wavelength=1.5406, theta=(1, 60),\n"
        "         qi_max=1.0, *, model=None, model_text=None, step=0.01,\n"
        "         fwhm=(0, 0, 0.01), tables=None, matrices=None) -> korvale.Simulation\n\n"
        "The powder pattern korvale-batch --model --simulate writes for the same\n"
        "parameters (arguments as for generate(), model or model_text as for\n"
        "structure_factors()): the reflection list merged into classes, each class's\n"
        "intensity from the model (as merge() with a model gives), and one pseudo-Voigt\n"
        "peak (half Lorentzian, half Gaussian) per class of area its intensity, cut\n"
        "off 20 FWHM from its centre, from 2theta = 2 x the minimum theta to 2 x the\n"
        "maximum in steps of step degrees (0.0001 to 10), the highest point 100. fwhm:\n"
        "(U, V, W) of FWHM^2 = U tan^2 theta + V tan theta + W in degrees 2theta,\n"
        "positive at every angle.");
  // The defaults for kv, g_max and excitation are those of ZoneRequest, while the figures in the
  // signature line are written by hand and must be kept equal to them. The default axis "5"
  // belongs to the icosahedral basis, so a run with an axial basis has to name its axis.
  m.def("zone", &zone, py::arg("group"), py::arg("matrix"), py::arg("orders"), py::arg("a"), py::arg("c") = py::none(),
        py::arg("axis") = "5", py::arg("kv") = korvale::ZoneRequest{}.kiloVolts, py::arg("model") = py::none(),
        py::arg("model_text") = py::none(), py::arg("g_max") = korvale::ZoneRequest{}.gMax,
        py::arg("excitation") = korvale::ZoneRequest{}.excitation, py::arg("thickness") = py::none(),
        py::arg("qi_max") = 1.0, py::arg("tables") = py::none(), py::arg("matrices") = py::none(),
        "zone(group, matrix, orders, a, c=None, axis=\"5\", kv=200, model=None,\n"
        "     model_text=None, g_max=1.0, excitation=0.02, thickness=None, qi_max=1.0,\n"
        "     tables=None, matrices=None) -> numpy structured array\n\n"
        "The spots of the zone-axis electron diffraction pattern korvale-batch --zone\n"
        "writes for the same run, in its spot table's order (by |g|): fields h1..hn\n"
        "(int16), gx, gy (1/Angstrom in the picture's frame), g (|g|), qi,\n"
        "excitation_error (1/Angstrom), intensity (the strongest spot 100; NaN without\n"
        "a model) and in_plane (bool: in the plane normal to the beam).\n\n"
        "group, matrix, orders, a, c, qi_max, tables, matrices: the run, as for\n"
        "generate() (its theta limits and wavelength play no part); axis: \"5\", \"3\"\n"
        "or \"2\" for the icosahedral basis, \"10\", \"8\" or \"12\" (the periodic axis),\n"
        "\"2\" or \"2'\" for the axial ones, or \"u1,...,un\", a direction of the direct\n"
        "lattice; kv: the high voltage (the electron wavelength); g_max: the largest\n"
        "|g|; excitation: a spot is kept when its excitation error is below it in\n"
        "size; model, model_text: a structure model as for structure_factors(), for\n"
        "kinematic intensities with electron scattering factors (Mott-Bethe);\n"
        "thickness: with a model, the kinematic shape factor of a crystal this many\n"
        "Angstrom thick, averaged over +-20 %. An axis the run's basis does not have\n"
        "raises ValueError.");
  // Called while options is still in scope, so the docstrings added there are also shown without
  // generated signatures.
  defineFit(m);
}
