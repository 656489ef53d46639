/*
 * Fits a measured scan for Python and hands the outcome back as a Fit object. The arguments are
 * checked first, then a run is set up and its rows are merged into classes, which together with
 * the run's cell and wavelength complete the FitSetup. leBailFit works on that C++ data with the
 * GIL released, and its result is then copied into Python lists, dictionaries and arrays. Groups
 * in the result refer to classes by their position in setup.classes, so that list must stay as it
 * was during the fit.
 */
#include "fit.h"

#include <pybind11/numpy.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "fit/le_bail.h"
#include "results.h"
#include "run_setup.h"
#include "scan/wavelengths.h"
#include "structure.h"
#include "text/format.h"

namespace korvale::python {

namespace {

// What fit returns; its fields are read-only attributes of korvale.Fit.
struct PyFit {
  bool ok = false;
  std::string status;  // the fit file's status line without "status "
  py::list reasons;
  std::string profile, asymmetry;
  py::dict values, sus;  // name -> refined value, name -> its SU
  // These zeros do not reach Python from a failed fit, because fit() puts NaN in their place.
  double rp = 0, rwp = 0, rexp = 0, chi2 = 0, gof = 0;
  std::size_t points = 0, refined = 0;
  int cycles = 0;
  // Each entry is a tuple whose order the docstring of groups promises to callers, so the two must
  // change together.
  py::list groups;  // (indices, multiplicity, two_theta, d, qi, observed, calculated, su, also)
  py::object classes;
  std::string report;
  py::object twoTheta, observed, calculated, background, difference;
};

// A one-dimensional array of real numbers (any sequence numpy turns into one).
std::vector<double> realArray(const char* name, py::handle value) {
  // numpy would turn the text "1.5" into a number without complaint, so text is refused before it
  // gets there.
  if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()))
    throw py::type_error(std::string(name) + " must be a sequence of numbers, not " + shown(value));
  py::array_t<double> array;
  try {
    // Whatever numpy raises here, for ragged rows or for words, comes out as a TypeError that
    // names the argument.
    array = py::module_::import("numpy").attr("asarray")(value, "float64");
  } catch (const py::error_already_set&) {
    throw py::type_error(std::string(name) + " must be a sequence of numbers, not " + shown(value));
  }
  if (array.ndim() != 1) throw py::value_error(std::string(name) + " must be one-dimensional, not " + shown(value));
  std::vector<double> out(static_cast<std::size_t>(array.shape(0)));
  // The view follows the array's strides, so a slice such as x[::2] is read correctly without
  // being contiguous. It needs exactly one dimension, which the test above has made sure of.
  const auto view = array.unchecked<1>();
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = view(static_cast<py::ssize_t>(i));
  return out;
}

// The scan's arrays: equal lengths, finite, ascending steps, counts not
// negative, sigma positive (from the counts when None, as counts).
FitScan scanArguments(py::handle twoTheta, py::handle counts, py::handle sigma) {
  FitScan scan;
  scan.twoTheta = realArray("two_theta", twoTheta);
  scan.counts = realArray("counts", counts);
  // The lengths are compared before the loop because it reads both arrays with one index.
  if (scan.counts.size() != scan.twoTheta.size())
    throw py::value_error("counts holds " + std::to_string(scan.counts.size()) + " values for " +
                          std::to_string(scan.twoTheta.size()) + " in two_theta");
  if (scan.twoTheta.size() < 20)
    throw py::value_error("two_theta holds " + std::to_string(scan.twoTheta.size()) +
                          " points; a scan needs at least 20");
  for (std::size_t i = 0; i < scan.twoTheta.size(); ++i) {
    const std::string at = "[" + std::to_string(i) + "] = ";
    const double x = scan.twoTheta[i], y = scan.counts[i];
    // Both ends are excluded: 0 and 180 degrees themselves are refused.
    if (!std::isfinite(x) || x <= 0 || x >= 180)
      throw py::value_error("two_theta" + at + shown(py::float_(x)) + " is outside 0-180 degrees");
    // Equal neighbours are refused as well, so no angle occurs twice in the scan.
    if (i > 0 && !(x > scan.twoTheta[i - 1]))
      throw py::value_error("two_theta" + at + shown(py::float_(x)) + " does not follow " +
                            shown(py::float_(scan.twoTheta[i - 1])) + ": the steps must ascend");
    if (!std::isfinite(y) || y < 0)
      throw py::value_error("counts" + at + shown(py::float_(y)) + " is not a count (finite, not negative)");
  }
  if (sigma.is_none()) {
    // The floor of 1 keeps sigma above zero for an empty point, which the weight 1/sigma^2 needs:
    // 100 counts give 10, and 0 counts give 1.
    for (double y : scan.counts) scan.sigma.push_back(std::sqrt(std::max(y, 1.0)));
    return scan;
  }
  scan.sigma = realArray("sigma", sigma);
  if (scan.sigma.size() != scan.counts.size())
    throw py::value_error("sigma holds " + std::to_string(scan.sigma.size()) + " values for " +
                          std::to_string(scan.counts.size()) + " counts");
  // The condition is written as the negation of what is wanted, so NaN is refused together with
  // zero, negative and infinite values.
  for (std::size_t i = 0; i < scan.sigma.size(); ++i)
    if (!(std::isfinite(scan.sigma[i]) && scan.sigma[i] > 0))
      throw py::value_error("sigma[" + std::to_string(i) + "] = " + shown(py::float_(scan.sigma[i])) +
                            " is not a positive number");
  return scan;
}

// Lower-cases the text so that option names match in any case: "TCH" chooses the same profile as
// "tch". Callers quote the original value in their messages, not this copy.
std::string textArgument(const char* name, py::handle value) {
  if (!PyUnicode_Check(value.ptr())) throw py::type_error(std::string(name) + " must be a str, not " + shown(value));
  std::string text = value.cast<std::string>();
  // std::tolower is undefined for negative values, which a plain char can hold for bytes beyond
  // ASCII, hence the step through unsigned char.
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// The second line of a doublet: False none, True the K-alpha2 of the named
// source whose K-alpha1 is the wavelength, a number that wavelength.
void doubletArgument(py::handle doublet, double wavelength, FitSetup& setup) {
  // Bools are settled first, since realArgument would refuse them. The integer 0 is not False
  // here: it goes on as a number and is refused as a wavelength.
  if (PyBool_Check(doublet.ptr())) {
    if (doublet.ptr() == Py_False) return;
    // The first source with exactly two lines and a close enough first line wins. The margin is
    // 0.001 Angstrom: for a line at 1.5406, a wavelength of 1.5400 matches and 1.5390 does not.
    // The second line's intensity comes from the same entry, so wavelength and ratio belong
    // together.
    for (const NamedRadiation& r : namedRadiations())
      if (r.lines.size() == 2 && std::abs(r.lines[0].wavelength - wavelength) < 1e-3) {
        setup.wavelength2 = r.lines[1].wavelength;
        setup.ratio2 = r.lines[1].relativeIntensity;
        return;
      }
    throw py::value_error("doublet = True: no K-alpha doublet of " + radiationNames() + " has its K-alpha1 at " +
                          formatFixed(wavelength, 0, 5) + " Angstrom; give the second wavelength instead");
  }
  const double second = realArgument("doublet", doublet);
  if (!(std::isfinite(second) && second > 0))
    throw py::value_error("doublet = " + shown(doublet) + " is not a wavelength in Angstrom");
  setup.wavelength2 = second;
  // A bare wavelength brings no intensity with it, so the fixed ratio is used.
  setup.ratio2 = kKAlpha2Ratio;
}

// The scan and most options are checked before setUp, so a mistake in them is reported before a
// list is generated. The doublet has to wait until the run has settled the wavelength it is
// compared with.
PyFit fit(py::handle twoTheta, py::handle counts, py::handle group, py::handle matrix, py::handle orders, py::handle a,
          py::handle c, py::handle wavelength, py::handle theta, py::handle qiMax, py::handle sigma, py::handle zero,
          py::handle profile, py::handle asymmetry, py::handle background, py::handle doublet, py::handle hold,
          py::handle maxCycles, py::handle tables, py::handle matrices) {
  const FitScan scan = scanArguments(twoTheta, counts, sigma);
  FitSetup setup;
  // The lower-cased copy is only for the comparisons; the error below shows the value as the
  // caller wrote it.
  const std::string shape = textArgument("profile", profile);
  if (shape == "pseudo-voigt")
    setup.shape = ProfileShape::PseudoVoigt;
  else if (shape == "tch" || shape == "thompson-cox-hastings")
    setup.shape = ProfileShape::ThompsonCoxHastings;
  else
    throw py::value_error("profile = " + shown(profile) + " must be 'pseudo-voigt' or 'tch'");
  const std::string skew = textArgument("asymmetry", asymmetry);
  if (skew == "berar-baldinozzi")
    setup.asymmetry = Asymmetry::BerarBaldinozzi;
  else if (skew == "none")
    setup.asymmetry = Asymmetry::None;
  else
    throw py::value_error("asymmetry = " + shown(asymmetry) + " must be 'berar-baldinozzi' or 'none'");
  const long long order = integerArgument("background", background);
  // An order of N means N + 1 terms, so 0 is a constant background and the default of 6 has seven.
  // The range is tested on the long long, before the cast to int could cut anything off.
  if (order < 0 || order > 20) throw py::value_error("background = " + shown(background) + " must be 0 to 20");
  setup.backgroundOrder = static_cast<int>(order);
  const long long cycles = integerArgument("max_cycles", maxCycles);
  if (cycles < 1 || cycles > 100000) throw py::value_error("max_cycles = " + shown(maxCycles) + " must be 1 to 100000");
  setup.maxCycles = static_cast<int>(cycles);
  setup.zero = realArgument("zero", zero);
  // The limit itself is excluded: 4.99 is taken, 5 is not.
  if (!(std::isfinite(setup.zero) && std::abs(setup.zero) < 5))
    throw py::value_error("zero = " + shown(zero) + " must be a number of degrees within +-5");
  // A str is a sequence of its letters, so hold='eta' would otherwise be read as the three names
  // e, t and a. bytes get past this test, but their items are integers and fail the one in the
  // loop.
  if (PyUnicode_Check(hold.ptr()) || !PySequence_Check(hold.ptr()))
    throw py::type_error("hold must be a sequence of value names, not " + shown(hold));
  for (py::handle name : py::reinterpret_borrow<py::sequence>(hold)) {
    if (!PyUnicode_Check(name.ptr())) throw py::type_error("hold: " + shown(name) + " is not a value's name");
    // The names are handed on as given; they are not compared here with the values the fit knows.
    setup.held.push_back(name.cast<std::string>());
  }

  // The run covers the scan's range unless theta says otherwise.
  py::object range = py::reinterpret_borrow<py::object>(theta);
  // theta is half of 2theta, and half a degree is added at either end so that lines just outside
  // the scan are listed too. A scan from 10 to 120 degrees gives 4.5 to 60.5. The limits of 1 and
  // 89 take over when the scan starts below 3 or ends above 177 degrees.
  if (theta.is_none())
    range =
        py::make_tuple(std::max(1.0, scan.twoTheta.front() / 2 - 0.5), std::min(89.0, scan.twoTheta.back() / 2 + 0.5));
  // prog below refers into this object, so run has to live as long as prog is used.
  const std::unique_ptr<Setup> run = setUp({group, matrix, orders, a, c, wavelength, range, qiMax, tables, matrices});
  const Program& prog = run->program;
  std::vector<IndexVector> indices;
  // Merging needs only the indices, so the other columns of each row are dropped here.
  for (const ScratchRow& row : runRows(*run)) indices.push_back(row.h);
  const MergedList merged = mergeRows(*run, indices);
  setup.classes = fitClasses(merged);
  // Dimension, cell and wavelength are read back from the run rather than from the arguments, so
  // the fit starts with the same values the list was generated with.
  setup.n = prog.run.n;
  setup.a = prog.params.latticeA;
  setup.c = prog.params.latticeC;
  setup.wavelength = prog.params.wavelength;
  // Must follow the assignment of setup.wavelength, which is what a doublet of True is looked up
  // by.
  doubletArgument(doublet, setup.wavelength, setup);

  FitResult result;
  // Carries the interruption out of the block below: a Python exception may only be raised with
  // the GIL held, and the GIL comes back when the block ends.
  bool interrupted = false;
  {
    // Python objects must not be touched by this thread from here to the closing brace without
    // taking the GIL again. That is why the scan and the settings were copied into C++ vectors and
    // numbers beforehand.
    py::gil_scoped_release released;
    // Asked before every cycle of the fit.
    setup.stop = StopToken{SignalPoll(1)};
    try {
      result = leBailFit(scan, setup);
    } catch (const EscapeDuringRun&) {
      interrupted = true;
    }
  }
  if (interrupted) raiseInterrupted();
  // Catches a signal that came in after the last poll: its handler runs now, and if it raises, the
  // finished fit is dropped in favour of that exception.
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();

  PyFit out;
  out.ok = result.ok;
  // Cuts off the seven characters of the prefix, so "status ok" becomes "ok". The line must begin
  // with that prefix, as nothing here tests for it.
  out.status = fitStatusLine(result).substr(std::string("status ").size());
  for (const std::string& reason : result.reasons) out.reasons.append(reason);
  out.profile = result.profileName;
  out.asymmetry = result.asymmetryName;
  for (const FitValue& v : result.values) {
    // Both dictionaries are filled from the same list, so every name in values has its uncertainty
    // in sus.
    out.values[py::str(v.name)] = v.value;
    out.sus[py::str(v.name)] = v.su;
  }
  // A failed fit reports NaN rather than zero, since an R factor of 0 would read as a perfect fit.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  out.rp = result.ok ? result.rp : nan;
  out.rwp = result.ok ? result.rwp : nan;
  out.rexp = result.ok ? result.rexp : nan;
  out.chi2 = result.ok ? result.chi2 : nan;
  out.gof = result.ok ? result.gof : nan;
  out.points = result.points;
  out.refined = result.refined;
  out.cycles = result.cycles;
  const int n = setup.n;
  // IndexVector has room for six indices. Only the run's first n are copied, so a five-dimensional
  // run gives tuples of five.
  auto indexTuple = [n](const IndexVector& h) {
    py::tuple t(n);
    for (int k = 0; k < n; ++k) t[k] = h.h[k];
    return t;
  };
  for (const FitGroup& g : result.groups) {
    // The first class stands for the whole group, which must therefore hold at least one. With
    // classes 4 and 5 in a group, the tuple shows the indices, multiplicity and qi of class 4, and
    // also lists class 5. The angle, d and the intensities are the group's own.
    const FitClass& first = setup.classes[g.classes.front()];
    py::list also;
    for (std::size_t j = 1; j < g.classes.size(); ++j)
      also.append(
          py::make_tuple(indexTuple(setup.classes[g.classes[j]].indices), setup.classes[g.classes[j]].multiplicity));
    out.groups.append(py::make_tuple(indexTuple(first.indices), first.multiplicity, g.twoTheta, g.d, first.parts.qi,
                                     g.observed, g.calculated, g.su, also));
  }
  // Built from the merged list and not from the fit, so it is filled in even when the fit failed.
  out.classes = classArray(merged);
  out.report = fitReport(setup, result);
  // The length is compared as well as the status, because the difference is taken point by point
  // with one index into both arrays.
  const bool curves = result.ok && result.calculated.size() == scan.twoTheta.size();
  std::vector<double> difference;
  if (curves)
    for (std::size_t i = 0; i < scan.counts.size(); ++i) difference.push_back(scan.counts[i] - result.calculated[i]);
  // The scan's own two arrays are returned in any case; the three curves are empty arrays, not
  // None, when there is nothing to show.
  out.twoTheta = doubleArray(scan.twoTheta);
  out.observed = doubleArray(scan.counts);
  out.calculated = doubleArray(curves ? result.calculated : std::vector<double>{});
  out.background = doubleArray(curves ? result.background : std::vector<double>{});
  out.difference = doubleArray(difference);
  return out;
}

}  // namespace

// The fields are read-only in the sense that they cannot be assigned. The lists and dictionaries
// are the stored objects themselves, so Python code can still change what is in them. The class is
// registered before fit(), so that the signature pybind11 generates can show its Python name.
void defineFit(py::module_& m) {
  py::class_<PyFit>(m, "Fit",
                    "The outcome of fit(): the status, the refined values with their standard\n"
                    "uncertainties, the R factors, the fitted groups of classes and the curves;\n"
                    "report is the text of the fit file.")
      .def_readonly("ok", &PyFit::ok, "True when the fit ran (status ok or doubtful)")
      .def_readonly("status", &PyFit::status, "'ok', 'doubtful: REASONS' or 'failed: REASON'")
      .def_readonly("reasons", &PyFit::reasons, "why the fit is doubtful; [] when ok")
      .def_readonly("profile", &PyFit::profile, "the profile's name")
      .def_readonly("asymmetry", &PyFit::asymmetry, "the asymmetry's name")
      .def_readonly("values", &PyFit::values,
                    "name -> refined value: a, c (five-dimensional runs), zero, the profile's\n"
                    "(U, V, W, eta or P, X, Y), the asymmetry's, b0..bN of the background")
      .def_readonly("sus", &PyFit::sus, "name -> the value's standard uncertainty (0 for a held one)")
      .def_readonly("rp", &PyFit::rp, "Rp = sum |y - y_c| / sum y (NaN when failed)")
      .def_readonly("rwp", &PyFit::rwp, "Rwp = sqrt(sum w (y - y_c)^2 / sum w y^2), w = 1/sigma^2")
      .def_readonly("rexp", &PyFit::rexp, "Rexp = sqrt((N - P) / sum w y^2)")
      .def_readonly("chi2", &PyFit::chi2, "chi2 = sum w (y - y_c)^2 / (N - P) = (Rwp/Rexp)^2")
      .def_readonly("gof", &PyFit::gof, "GOF = sqrt(chi2)")
      .def_readonly("points", &PyFit::points, "N, the scan's points")
      .def_readonly("refined", &PyFit::refined, "P, the refined values and the groups' intensities")
      .def_readonly("cycles", &PyFit::cycles, "the cycles of the last stage")
      .def_readonly("groups", &PyFit::groups,
                    "per fitted group (classes closer than FWHM/4): (indices, multiplicity,\n"
                    "two_theta, d, qi, observed, calculated, su, also) of its first class, also\n"
                    "the (indices, multiplicity) of the others")
      .def_readonly("classes", &PyFit::classes, "the run's merged list, as merge() gives it")
      .def_readonly("report", &PyFit::report, "the text of the fit file korvale-batch writes, CR LF")
      .def_readonly("two_theta", &PyFit::twoTheta, "the scan's points, degrees 2theta (float64 array)")
      .def_readonly("observed", &PyFit::observed, "the counts")
      .def_readonly("calculated", &PyFit::calculated, "the calculated curve, background included (empty when failed)")
      .def_readonly("background", &PyFit::background, "the refined background (empty when failed)")
      .def_readonly("difference", &PyFit::difference, "observed - calculated (empty when failed)")
      .def("__repr__", [](const PyFit& f) {
        std::string text = "<korvale.Fit " + f.status;
        // Rwp is stored as a fraction and shown in percent: 0.0523 appears as 5.23 %. A failed fit
        // leaves both numbers out, as they would be NaN.
        if (f.ok) text += ", Rwp = " + formatFixed(100 * f.rwp, 0, 2) + " %, GOF = " + formatFixed(f.gof, 0, 3);
        return text + ">";
      });
  // The names are matched to the parameters of fit() by position alone. Nearly all the parameters
  // share the type py::handle, so the compiler would not notice two swapped entries. Everything
  // after kw_only must be passed by name. The default of max_cycles is taken from FitSetup, while
  // the 200 in the help text is typed by hand and has to be kept in step with it.
  m.def("fit", &fit, py::arg("two_theta"), py::arg("counts"), py::arg("group"), py::arg("matrix"), py::arg("orders"),
        py::arg("a"), py::arg("c") = py::none(), py::arg("wavelength") = 1.5406, py::arg("theta") = py::none(),
        py::arg("qi_max") = 1.0, py::kw_only(), py::arg("sigma") = py::none(), py::arg("zero") = 0.0,
        py::arg("profile") = "pseudo-voigt", py::arg("asymmetry") = "berar-baldinozzi", py::arg("background") = 6,
        py::arg("doublet") = false, py::arg("hold") = py::tuple(), py::arg("max_cycles") = FitSetup{}.maxCycles,
        py::arg("tables") = py::none(), py::arg("matrices") = py::none(),
        "fit(two_theta, counts, group, matrix, orders, a, c=None, wavelength=1.5406,\n"
        "    theta=None, qi_max=1.0, *, sigma=None, zero=0, profile='pseudo-voigt',\n"
        "    asymmetry='berar-baldinozzi', background=6, doublet=False, hold=(),\n"
        "    max_cycles=200, tables=None, matrices=None) -> korvale.Fit\n\n"
        "Fits a measured powder scan point by point by Le Bail's method, as\n"
        "korvale-batch --scan --fit does: generates the run's list (arguments as for\n"
        "generate(); theta None: the scan's range), merges it into classes and refines\n"
        "against every point a (and c), the zero shift, the profile, its asymmetry and\n"
        "a Chebyshev background of background + 1 terms, the classes' intensities\n"
        "taken from the scan by Le Bail's partition (Levenberg-Marquardt).\n\n"
        "two_theta: ascending degrees; counts: not negative; sigma: their standard\n"
        "uncertainties (None: sqrt(max(counts, 1)), for counts); zero: the start zero\n"
        "shift, within +-5 degrees; profile: 'pseudo-voigt' (FWHM^2 = U tan^2 theta +\n"
        "V tan theta + W, mixing eta) or 'tch' (Thompson-Cox-Hastings); asymmetry:\n"
        "'berar-baldinozzi' or 'none'; doublet: True for the K-alpha doublet whose\n"
        "K-alpha1 is the wavelength (CuKa at 1.5406), or the second wavelength, at\n"
        "half the first's intensity; hold: names of values kept at their start ('eta', 'zero', 'b3',\n"
        "...). Bad arguments raise ValueError or TypeError naming them; a scan the fit\n"
        "refuses (no class in its range, fewer points than values) gives ok False and\n"
        "status 'failed: REASON' with NaN R factors and empty curves. The GIL is\n"
        "released while the list is made and the scan fitted; Ctrl-C raises\n"
        "KeyboardInterrupt (during the fit itself, once it ends).");
}

}  // namespace korvale::python
