// The module's scan calls: a measured scan read into numpy arrays, and the
// peaks of a scan (one read, or arrays of the caller's) as korvale-batch
// --find-peaks finds them.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "scan/scan.h"

namespace korvale::python {

namespace py = pybind11;

// What read_scan returns: the points as arrays, and the scan itself for
// find_peaks (with the radiation its file names).
struct PyScan {
  Scan scan;
  py::array twoTheta, counts, sigma;
  py::list radiation;  // (wavelength, relative intensity) per line
};

// The file (str or os.PathLike) read as korvale-batch --scan reads it; sigma
// "counts", "unit" or "sqrt" (ValueError for another, TypeError for no str).
// OSError (also a ValueError) for a file that cannot be opened, ValueError
// with the reader's message (file and line) for bad content.
PyScan readScanArgument(py::handle path, py::handle sigma);

// The scan of a find_peaks call: a korvale.Scan, or a sequence of two or
// three arrays (2theta ascending, counts not negative, sigma positive; sigma
// sqrt(max(counts, 1)) when absent), at least 20 points.
Scan scanArgument(py::handle scan);

// The peaks as a structured array: two_theta, height, fwhm. radiation: None
// (the scan's own doublet, if its file names one), a name of the table
// (CuKa, ...) or a wavelength in Angstrom (one line).
py::array findPeaksOf(py::handle scan, py::handle background, py::handle fwhm, py::handle threshold,
                      py::handle radiation);

}  // namespace korvale::python
