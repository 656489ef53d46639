/*
 * Checks Python values and converts them to plain C++ ones through the CPython API, so the GIL
 * must be held throughout. The usual path is a test of the type, which ends in wrongType, then the
 * conversion, then a test of the value. The narrower readers build on the wider ones: the 16-bit
 * one on the whole-number one, the pair on the real one. Errors that Python itself sets on the way
 * are passed on as they are.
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
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

double realArgument(const char* name, py::handle value) {
  // bool is a subclass of int in Python, so it has to be ruled out before PyLong_Check would let
  // True in as 1.
  if (value.is_none() || PyBool_Check(value.ptr()) || isText(value) ||
      !(PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr()) || py::hasattr(value, "__float__") ||
        PyIndex_Check(value.ptr())))
    wrongType(name, "a number", value);
  const double x = PyFloat_AsDouble(value.ptr());
  // -1.0 is both a legal value and the error mark of PyFloat_AsDouble, so only a set Python error
  // tells them apart. NaN and infinity pass, and callers that need a finite number test for it.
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
  // On overflow the call returns -1 and sets no Python error, so this test must come before the
  // one for -1.
  if (overflow != 0) throw py::value_error(std::string(name) + " = " + shown(value) + " is out of range");
  if (x == -1 && PyErr_Occurred()) throw py::error_already_set();
  return x;
}

// Both bounds are inclusive and must themselves fit in 16 bits, or the closing cast would change
// the value.
int16_t shortArgument(const char* name, py::handle value, long long low, long long high) {
  const long long x = integerArgument(name, value);
  if (x < low || x > high)
    throw py::value_error(std::string(name) + " = " + shown(value) + " is outside " + std::to_string(low) + ".." +
                          std::to_string(high));
  return static_cast<int16_t>(x);
}

std::pair<double, double> realPairArgument(const char* name, py::handle value) {
  // Text counts as a sequence too: without this test b"12" would pass as the pair 49, 50, the
  // values of its bytes.
  if (isText(value) || !PySequence_Check(value.ptr())) wrongType(name, "a pair of numbers", value);
  const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
  if (pair.size() != 2)
    throw py::value_error(std::string(name) + " = " + shown(value) + " must hold two numbers (minimum, maximum)");
  // Each half gets its own name, so a bad second value of theta is reported as theta[1].
  const std::string first = std::string(name) + "[0]";
  const std::string second = std::string(name) + "[1]";
  return {realArgument(first.c_str(), pair[0]), realArgument(second.c_str(), pair[1])};
}

namespace {

// The exception type that is both the OSError subclass given (as open()
// raised it) and ValueError, made once per subclass and kept for the
// process.
py::handle unreadableFileError(py::handle osError) {
  // Maps each OSError subclass to the type made for it. The dictionary's reference keeps the
  // returned handle valid.
  static PyObject* const made = PyDict_New();  // kept: types outlive every call
  if (PyObject* known = PyDict_GetItem(made, osError.ptr())) return known;
  const py::str name = osError.attr("__name__");
  py::dict attributes;
  attributes["__module__"] = "korvale";
  attributes["__doc__"] = "A file argument that cannot be read: a bad value (ValueError) and the OSError open() gives.";
  // Calls type(name, bases, attributes) as a class statement would. The OSError class comes first
  // among the bases, so its constructor is the one that takes errno, strerror and the file name.
  const py::object type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyType_Type))(
      name, py::make_tuple(osError, py::reinterpret_borrow<py::object>(PyExc_ValueError)), attributes);
  PyDict_SetItem(made, osError.ptr(), type.ptr());
  return PyDict_GetItem(made, osError.ptr());
}

}  // namespace

std::optional<FileText> fileArgument(const char* name, py::handle value) {
  if (value.is_none()) return std::nullopt;
  if (!PyUnicode_Check(value.ptr()) && !PyBytes_Check(value.ptr()) && !py::hasattr(value, "__fspath__"))
    wrongType(name, "a path (str or os.PathLike) or None", value);
  const py::object path = py::module_::import("os").attr("fsdecode")(value);
  py::object file;
  try {
    file = py::module_::import("io").attr("open")(path, "rb");
  } catch (py::error_already_set& e) {
    // A file that cannot be opened is a bad value like any other: the error
    // is a ValueError, and still the OSError that open() gave.
    if (!e.matches(PyExc_OSError)) throw;
    const py::object given = e.value();
    const py::handle type = unreadableFileError(py::type::of(given));
    const py::object error = type(given.attr("errno"), given.attr("strerror"), path);
    // error_already_set picks up the error that is set at that moment, so it has to be set right
    // before the throw.
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
  }
  py::bytes content;
  try {
    content = file.attr("read")();
  } catch (...) {
    // The file is closed on failure too, and an error from read() goes on unchanged, without
    // becoming a ValueError.
    file.attr("close")();
    throw;
  }
  file.attr("close")();
  return FileText{path.cast<std::string>(), content.cast<std::string>()};
}

}  // namespace korvale::python
