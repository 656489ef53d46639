// The module's whole-pattern fit: a measured scan (numpy arrays) fitted by
// Le Bail's method against the classes of a run's merged list.
#pragma once

#include <pybind11/pybind11.h>

namespace korvale::python {

namespace py = pybind11;

// Defines korvale.fit and korvale.Fit.
void defineFit(py::module_& m);

}  // namespace korvale::python
