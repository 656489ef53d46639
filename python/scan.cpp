/*
 * Brings powder scans from Python into the library and hands them, and the peaks found in them,
 * back as numpy arrays. A scan comes in either as a file, parsed by readScanArgument into a
 * PyScan, or as plain arrays, which scanArgument checks point by point. findPeaksOf accepts both
 * through scanArgument, settles the search options while it still holds the GIL, and releases it
 * only for the search itself. Bad types raise TypeError and bad values ValueError, with the
 * argument named in the message.
 */
#include "scan.h"

#include <cmath>
#include <string>
#include <vector>

#include "arguments.h"
#include "records.h"
#include "scan/background.h"
#include "scan/peak_search.h"
#include "scan/scan_reader.h"
#include "scan/wavelengths.h"

namespace korvale::python {

namespace {

py::array doubles(const std::vector<double>& values) {
  // The array gets its own memory, so it stays valid after the vector is gone.
  py::array_t<double> out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// A one-dimensional array of finite numbers, named for messages.
std::vector<double> column(const char* name, py::handle value) {
  py::array_t<double, py::array::c_style | py::array::forcecast> array;
  try {
    // ensure returns a null array when numpy can't convert the value, so failure is tested below
    // and not only caught here. forcecast lets lists and integer arrays through as doubles.
    array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(value);
  } catch (py::error_already_set&) {
    array = {};
  }
  if (!array || array.ndim() != 1 || PyUnicode_Check(value.ptr()))
    throw py::type_error(std::string(name) + " must be a one-dimensional array of numbers, not " + shown(value));
  // The c_style flag makes the data contiguous, so even a strided slice can be copied as one
  // pointer range.
  std::vector<double> out(array.data(), array.data() + array.size());
  for (std::size_t k = 0; k < out.size(); ++k)
    if (!std::isfinite(out[k]))
      throw py::value_error(std::string(name) + "[" + std::to_string(k) + "] = " + std::to_string(out[k]) +
                            " is not a finite number");
  return out;
}

}  // namespace

PyScan readScanArgument(py::handle path, py::handle sigma) {
  if (!PyUnicode_Check(sigma.ptr()))
    throw py::type_error("sigma must be 'counts', 'unit' or 'sqrt', not " + shown(sigma));
  const std::string kind = sigma.cast<std::string>();
  ScanSigma mode = ScanSigma::counts;
  if (kind == "unit")
    mode = ScanSigma::unit;
  else if (kind == "sqrt")
    mode = ScanSigma::sqrt;
  else if (kind != "counts")
    throw py::value_error("sigma = " + shown(sigma) + " must be 'counts', 'unit' or 'sqrt'");
  if (path.is_none()) throw py::type_error("path must be a path (str or os.PathLike), not None");
  // fileArgument gives an empty optional for None, so the refusal of None above must stay ahead of
  // this dereference.
  const FileText file = *fileArgument("path", path);
  PyScan out;
  if (std::optional<InputProblem> problem = parseScan(file.text, file.name, out.scan, mode))
    throw py::value_error(problem->message);
  // These arrays are copies for Python to read. scanArgument later takes out.scan, so changing
  // them does not change what a peak search sees.
  out.twoTheta = doubles(out.scan.twoTheta);
  out.counts = doubles(out.scan.counts);
  out.sigma = doubles(out.scan.sigma);
  for (const WavelengthLine& line : out.scan.radiation)
    out.radiation.append(py::make_tuple(line.wavelength, line.relativeIntensity));
  return out;
}

Scan scanArgument(py::handle scan) {
  if (py::isinstance<PyScan>(scan)) return scan.cast<const PyScan&>().scan;
  // The order matters: a two-character str is itself a sequence of length 2, and len raises its
  // own error on an object that has no length.
  if (PyUnicode_Check(scan.ptr()) || !PySequence_Check(scan.ptr()) || py::len(scan) < 2 || py::len(scan) > 3)
    throw py::type_error("scan must be a korvale.Scan or (two_theta, counts[, sigma]) arrays, not " + shown(scan));
  const py::sequence parts = py::reinterpret_borrow<py::sequence>(scan);
  Scan out;
  out.twoTheta = column("two_theta", parts[0]);
  out.counts = column("counts", parts[1]);
  out.sigmaGiven = parts.size() == 3;
  if (out.sigmaGiven) out.sigma = column("sigma", parts[2]);
  const std::size_t n = out.twoTheta.size();
  if (out.counts.size() != n || (out.sigmaGiven && out.sigma.size() != n))
    throw py::value_error("scan: two_theta, counts and sigma must have the same length");
  if (n < kMinScanPoints)
    throw py::value_error("scan: " + std::to_string(n) + " points; a scan has at least " +
                          std::to_string(kMinScanPoints));
  // column has already refused NaN and infinities, so these plain comparisons are enough. Angles
  // must rise strictly: 10.00, 10.02, 10.02 is refused at index 2.
  for (std::size_t k = 0; k < n; ++k) {
    const std::string at = "[" + std::to_string(k) + "]";
    if (out.twoTheta[k] < 0 || out.twoTheta[k] > 180)
      throw py::value_error("two_theta" + at + " is outside 0-180 degrees");
    if (k > 0 && !(out.twoTheta[k] > out.twoTheta[k - 1]))
      throw py::value_error("two_theta" + at + " does not rise after two_theta[" + std::to_string(k - 1) + "]");
    if (out.counts[k] < 0) throw py::value_error("counts" + at + " is negative");
    if (out.sigmaGiven && !(out.sigma[k] > 0)) throw py::value_error("sigma" + at + " must be positive");
    // Counting statistics with a floor of one count: 400 counts give a sigma of 20, and 0 counts
    // give 1, so no sigma is zero.
    if (!out.sigmaGiven) out.sigma.push_back(std::sqrt(std::max(out.counts[k], 1.0)));
  }
  return out;
}

py::array findPeaksOf(py::handle scan, py::handle background, py::handle fwhm, py::handle threshold,
                      py::handle radiation) {
  const Scan points = scanArgument(scan);
  PeakSearchOptions options;
  options.backgroundOrder = static_cast<int>(integerArgument("background", background));
  if (options.backgroundOrder < 0 || options.backgroundOrder > kMaxBackgroundOrder)
    throw py::value_error("background = " + shown(background) + " is outside 0.." +
                          std::to_string(kMaxBackgroundOrder));
  if (!fwhm.is_none()) {
    options.fwhm = realArgument("fwhm", fwhm);
    // Written as a negated comparison so that NaN fails it too; isfinite then catches infinity.
    if (!(options.fwhm > 0) || !std::isfinite(options.fwhm))
      throw py::value_error("fwhm = " + shown(fwhm) + " must be a positive number of degrees (or None)");
  }
  options.threshold = realArgument("threshold", threshold);
  if (!(options.threshold > 0) || !std::isfinite(options.threshold))
    throw py::value_error("threshold = " + shown(threshold) + " must be a positive number of sigmas");
  if (radiation.is_none()) {
    // The scan's own lines matter only when there are several, as with a doublet. Scans given as
    // arrays carry none from scanArgument, so the option keeps its default.
    if (points.radiation.size() > 1) options.radiation = points.radiation;
  } else if (PyUnicode_Check(radiation.ptr())) {
    const std::optional<std::vector<WavelengthLine>> lines = radiationNamed(radiation.cast<std::string>());
    if (!lines) throw py::value_error("radiation = " + shown(radiation) + " is none of " + radiationNames());
    // A doublet's name keeps all its lines here, unlike a run's wavelength, which takes the first
    // alone.
    options.radiation = *lines;
  } else {
    const double wavelength = realArgument("radiation", radiation);
    if (!(wavelength > 0) || !std::isfinite(wavelength))
      throw py::value_error("radiation = " + shown(radiation) + " must be a positive wavelength in Angstrom");
    options.radiation = {{wavelength, 1}};
  }
  PeakSearch found;
  {
    // The search works on the C++ copies in points and options and touches no Python object. found
    // is declared outside the block to outlive it, and the GIL is held again at the closing brace,
    // before the result array is built.
    py::gil_scoped_release released;
    found = findPeaks(points, options);
  }
  using Row = FoundPeak;
  std::vector<Field<Row>> fields;
  fields.push_back(field<Row, double>("two_theta", [](const Row& r) { return r.twoTheta; }));
  fields.push_back(field<Row, double>("height", [](const Row& r) { return r.height; }));
  fields.push_back(field<Row, double>("fwhm", [](const Row& r) { return r.fwhm; }));
  return recordArray(found.peaks, fields);
}

}  // namespace korvale::python
