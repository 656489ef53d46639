// Python arguments taken apart as the module's functions need them: a wrong
// type raises TypeError, a bad value ValueError, each message naming the
// argument and the value given.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace korvale::python {

namespace py = pybind11;

// The value as Python shows it, cut to a readable length.
std::string shown(py::handle value);

// A real number (int, float or a numpy scalar; not bool, not text).
double realArgument(const char* name, py::handle value);
// A whole number (int or a numpy integer; not bool, not float).
long long integerArgument(const char* name, py::handle value);
// A whole number that fits the 16-bit field the program keeps it in.
int16_t shortArgument(const char* name, py::handle value, long long low, long long high);
// A pair of real numbers (a tuple, list or array of two).
std::pair<double, double> realPairArgument(const char* name, py::handle value);

// The bytes of the file named by a str or os.PathLike argument, read as
// Python's open() reads it. A file that cannot be opened raises the OSError
// open() gives (FileNotFoundError, IsADirectoryError, ...), naming the file,
// as an exception that is also a ValueError: a bad value. Nothing for None.
struct FileText {
  std::string name;  // the path as given, for messages
  std::string text;
};
std::optional<FileText> fileArgument(const char* name, py::handle value);

}  // namespace korvale::python
