/*
 * Turns Python handles into plain C++ values: the type is tested first and refused with a
 * TypeError, then the converted value is tested where a range or length applies and refused with a
 * ValueError. The narrower converters build on the wider ones, so the 16-bit one inherits the
 * integer checks and the pair one passes names such as theta[0] down to the real one. Errors that
 * Python itself raises during a conversion travel on unchanged. Everything here calls the Python
 * API, so the GIL must be held.
 */
#include "arguments.h"

#include <cmath>

namespace korvale::python {

namespace {

std::string typeName(py::handle value) { return py::str(py::type::of(value).attr("__name__")).cast<std::string>(); }

[[noreturn]] void wrongType(const char* name, const char* wanted, py::handle value) {
  throw py::type_error(std::string(name) + " must be " + wanted + ", not " + shown(value) + " (" + typeName(value) +
                       ")");
}

bool isText(py::handle value) { return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()); }

}  // namespace

std::string shown(py::handle value) {
  std::string text = py::repr(value).cast<std::string>();
  // A text of 61 bytes or more keeps its first 57 and gains three dots, 60 in all.
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

double realArgument(const char* name, py::handle value) {
  // bool is refused by name because it is a subclass of int and would pass PyLong_Check.
  if (value.is_none() || PyBool_Check(value.ptr()) || isText(value) ||
      !(PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr()) || py::hasattr(value, "__float__") ||
        PyIndex_Check(value.ptr())))
    wrongType(name, "a number", value);
  // NaN and infinity pass through here; callers that cannot use them test for them.
  const double x = PyFloat_AsDouble(value.ptr());
  // -1.0 is both a legal value and the C API's error mark; a pending exception tells them apart.
  if (x == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return x;
}

long long integerArgument(const char* name, py::handle value) {
  if (value.is_none() || PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
    wrongType(name, "a whole number", value);
  py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  const long long x = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  // Overflow is reported by the flag without a Python exception, so it needs its own test.
  if (overflow != 0) throw py::value_error(std::string(name) + " = " + shown(value) + " is out of range");
  if (x == -1 && PyErr_Occurred()) throw py::error_already_set();
  return x;
}

int16_t shortArgument(const char* name, py::handle value, long long low, long long high) {
  const long long x = integerArgument(name, value);
  if (x < low || x > high)
    throw py::value_error(std::string(name) + " = " + shown(value) + " is outside " + std::to_string(low) + ".." +
                          std::to_string(high));
  // The cast keeps the value only while the caller's low and high lie within int16_t.
  return static_cast<int16_t>(x);
}

std::pair<double, double> realPairArgument(const char* name, py::handle value) {
  if (isText(value) || !PySequence_Check(value.ptr())) wrongType(name, "a pair of numbers", value);
  const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
  if (pair.size() != 2)
    throw py::value_error(std::string(name) + " = " + shown(value) + " must hold two numbers (minimum, maximum)");
  const std::string first = std::string(name) + "[0]";
  const std::string second = std::string(name) + "[1]";
  return {realArgument(first.c_str(), pair[0]), realArgument(second.c_str(), pair[1])};
}

std::optional<FileText> fileArgument(const char* name, py::handle value) {
  if (value.is_none()) return std::nullopt;
  if (!PyUnicode_Check(value.ptr()) && !PyBytes_Check(value.ptr()) && !py::hasattr(value, "__fspath__"))
    wrongType(name, "a path (str or os.PathLike) or None", value);
  const py::object path = py::module_::import("os").attr("fsdecode")(value);
  const py::object file = py::module_::import("io").attr("open")(path, "rb");
  py::bytes content;
  try {
    content = file.attr("read")();
  } catch (...) {
    file.attr("close")();
    throw;
  }
  file.attr("close")();
  return FileText{path.cast<std::string>(), content.cast<std::string>()};
}

}  // namespace korvale::python
