// A generation run set up from a call's Python arguments: the tables read,
// the arguments checked and stored as the configuration file stores them, the
// run prepared; and its result table computed with the GIL released.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arguments.h"
#include "generation/program.h"
#include "generation/result_files.h"
#include "platform/runtime_error.h"

namespace korvale::python {

namespace py = pybind11;

// A run-time error of the libraries (a file the program would end on) as the
// ValueError of the call: its file and reason.
[[noreturn]] void raiseRuntimeError(const RuntimeError& e);

// The space group table and the matrix file named by a path argument, or the
// shipped ones for None.
FileText spaceGroupFile(py::handle path);
FileText matrixFile(py::handle path);
SpaceGroupTable loadTable(const FileText& file);

// A run set up from the arguments: the program with its table and parameters
// and the matrix file, prepared as a run prepares itself.
struct Setup {
  Program program;
  std::ostringstream console;  // the inversion's messages, not shown
  FileText matrices;
  std::unique_ptr<TextReader> matrixReader;
};

// The arguments of a run as the call received them (keyword names in the
// messages: group, matrix, orders, a, c, wavelength, theta, qi_max, tables,
// matrices).
struct RunArguments {
  py::handle group, matrix, orders, a, c, wavelength, theta, qiMax, tables, matrices;
  py::handle a6d, a6dSubcell;  // a published a6D instead of a (null: not given)
};

// Checks and stores the arguments, then prepares the run with the GIL released
// (it may take a while to find the lattice's point group). Bad values raise
// ValueError, wrong types TypeError, a refused run ValueError with its reason.
std::unique_ptr<Setup> setUp(const RunArguments& args);

// Python's signals (Ctrl-C) asked for from work running with the GIL
// released: true once a handler raised, the exception left set. The GIL is
// taken for it at most ten times a second, and only every `every` calls.
// Copies share their state, so that one can go into a std::function.
class SignalPoll {
 public:
  explicit SignalPoll(uint64_t every = 1);
  bool operator()() const;
  bool interrupted() const { return state_->interrupted; }

 private:
  struct State {
    bool interrupted = false;
    uint64_t calls = 0;
    uint64_t every = 1;
    std::chrono::steady_clock::time_point lastAsked;
  };
  std::shared_ptr<State> state_;
};

// Raises the exception the signal handler set (KeyboardInterrupt when none is).
[[noreturn]] void raiseInterrupted();

// The result table of a prepared run, in memory; the GIL is released meanwhile
// and Ctrl-C raises KeyboardInterrupt.
std::vector<ScratchRow> runRows(const Setup& setup);

}  // namespace korvale::python
