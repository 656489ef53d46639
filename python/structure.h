// The module's intensity calls: a structure model given as a path or as its
// text, read for the run's dimension; structure factors per reflection; the
// class intensities and the simulated pattern of korvale-batch --model
// --simulate.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <string>
#include <vector>

#include "run_setup.h"
#include "structure/pattern.h"
#include "structure/structure_factor.h"

namespace korvale::python {

namespace py = pybind11;

// The model of a call, by one of two keywords. model: a str that holds an
// "atom" line (its first word "atom") or a line break is the model's text,
// any other str, bytes or os.PathLike names its file (an error that is both
// OSError and ValueError when it cannot be read). model_text: the text
// itself, always. TypeError when both are given, or neither where a model is
// needed; RuntimeError when xraylib cannot be loaded; ValueError with the
// reader's message (file or keyword, and line) for a bad model.
struct ModelArguments {
  py::handle model, text;
  bool given() const { return !model.is_none() || !text.is_none(); }
};
PreparedModel modelArgument(const ModelArguments& args, int n);

// The run's geometry at its stored constants.
Diffraction diffractionOf(const Setup& setup);

// F of each row, with the GIL released.
std::vector<std::complex<double>> structureFactors(const PreparedModel& prepared, const Diffraction& setting,
                                                   const std::vector<IndexVector>& rows);
// h1..hn, abs_F, F (complex).
py::array factorArray(const std::vector<IndexVector>& rows, const std::vector<std::complex<double>>& factors, int n);

// What simulate returns; its fields are read-only attributes of
// korvale.Simulation.
struct PySimulation {
  py::object twoTheta;   // float64 array
  py::object intensity;  // float64 array, highest point 100
  py::object classes;    // the merged list with abs_F and intensity
  std::string equivalence;
  double step = 0;
  PeakWidth width;
};

// The simulation's step and width arguments (ValueError, TypeError naming them).
double stepArgument(py::handle step);
PeakWidth widthArgument(py::handle fwhm);

py::array doubleArray(const std::vector<double>& values);

}  // namespace korvale::python
