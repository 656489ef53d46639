/*
 * Turns the Python arguments of the intensity calls into the structure code's C++ types, and the
 * results back into numpy arrays. A model argument becomes text, is parsed for the run's dimension
 * and then prepared. With the geometry taken from the run's setup it gives one complex structure
 * factor per reflection, and factorArray joins these to the indices by position, so both vectors
 * must keep the same order and length.
 */
#include "structure.h"

#include <cmath>
#include <cstring>

#include "arguments.h"
#include "records.h"
#include "structure/model.h"
#include "structure/xraylib_functions.h"
#include "text/format.h"

namespace korvale::python {

namespace {

// A row with its structure factor.
struct FactorRow {
  // Points into the caller's rows rather than copying them, so a FactorRow must not outlive that
  // vector or a change of its size.
  const IndexVector* h;
  std::complex<double> f;
};

}  // namespace

namespace {

// Whether a str is a model's text rather than a path: a line of it starts
// with the word "atom", or it holds a line break (no path does; a text of
// comments alone then gets the reader's message).
bool isModelText(const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos) return true;
  const std::size_t word = text.find_first_not_of(" \t");
  // The word must end after its four letters: "atom Al" is model text, while "atoms.txt" is taken
  // as a path. A remainder shorter than four letters simply compares unequal.
  return word != std::string::npos && text.compare(word, 4, "atom") == 0 &&
         (word + 4 == text.size() || text[word + 4] == ' ' || text[word + 4] == '\t');
}

}  // namespace

PreparedModel modelArgument(const ModelArguments& args, int n) {
  FileText file;
  if (!args.text.is_none()) {
    if (!args.model.is_none()) throw py::type_error("give model or model_text, not both");
    if (!PyUnicode_Check(args.text.ptr()))
      throw py::type_error("model_text must be the model's text (str), not " + shown(args.text));
    file = {"model_text", args.text.cast<std::string>()};
  } else if (PyUnicode_Check(args.model.ptr()) && isModelText(args.model.cast<std::string>())) {
    file = {"model", args.model.cast<std::string>()};
  } else {
    if (args.model.is_none())
      throw py::type_error("model must be a path or the model's text, not None (or give model_text=)");
    file = *fileArgument("model", args.model);
  }
  // The elements are looked up in xraylib already while the model is read.
  std::string problem;
  // Tested before parsing, so a library that cannot be loaded raises RuntimeError and is not
  // mistaken for a bad model.
  if (!xraylibFunctions(&problem)) throw std::runtime_error("the form factor library cannot be loaded: " + problem);
  StructureModel read;
  if (std::optional<InputProblem> bad = parseModel(file.text, file.name, n, read)) throw py::value_error(bad->message);
  return prepareModel(read);
}

Diffraction diffractionOf(const Setup& setup) {
  const RunParameters& p = setup.program.params;
  Diffraction setting;
  setting.inverse = setup.program.run.inverse;
  setting.n = setup.program.run.n;
  setting.a = p.latticeA;
  setting.c = p.latticeC;
  setting.wavelength = p.wavelength;
  return setting;
}

std::vector<std::complex<double>> structureFactors(const PreparedModel& prepared, const Diffraction& setting,
                                                   const std::vector<IndexVector>& rows) {
  std::vector<std::complex<double>> out;
  // Nothing below may touch a Python object until released goes out of scope, which takes the GIL
  // again, also when an exception leaves the function.
  py::gil_scoped_release released;
  out.reserve(rows.size());
  for (const IndexVector& h : rows) out.push_back(structureFactor(prepared, setting, h));
  return out;
}

py::array factorArray(const std::vector<IndexVector>& rows, const std::vector<std::complex<double>>& factors, int n) {
  using Row = FactorRow;
  std::vector<Row> table;
  for (std::size_t i = 0; i < rows.size(); ++i) table.push_back({&rows[i], factors[i]});
  std::vector<Field<Row>> fields;
  addIndexFields(fields, n, [](const Row& r) { return r.h->h; });
  fields.push_back(field<Row, double>("abs_F", [](const Row& r) { return std::abs(r.f); }));
  // std::complex<double> lies in memory as real part, then imaginary part, two doubles of 8 bytes:
  // the 16 bytes of numpy's c16.
  fields.push_back(field<Row>(
      "F", [](const Row& r, char* at) { std::memcpy(at, &r.f, sizeof r.f); }, "<c16"));
  return recordArray(table, fields);
}

double stepArgument(py::handle step) {
  const CheckedValue<double> degrees = checkPatternStep(realArgument("step", step));
  if (!degrees.ok())
    throw py::value_error("step = " + shown(step) + " must be from 0.0001 to 10 degrees 2theta");
  return degrees.value;
}

PeakWidth widthArgument(py::handle fwhm) {
  // A str or bytes also passes PySequence_Check, so both are turned away first; "abc" would
  // otherwise count as three items.
  if (PyUnicode_Check(fwhm.ptr()) || PyBytes_Check(fwhm.ptr()) || !PySequence_Check(fwhm.ptr()))
    throw py::type_error("fwhm must be a sequence (U, V, W), not " + shown(fwhm));
  const py::sequence uvw = py::reinterpret_borrow<py::sequence>(fwhm);
  if (uvw.size() != 3) throw py::value_error("fwhm = " + shown(fwhm) + " must hold three numbers (U, V, W)");
  PeakWidth width{realArgument("fwhm[0]", uvw[0]), realArgument("fwhm[1]", uvw[1]), realArgument("fwhm[2]", uvw[2])};
  if (!checkPeakWidth(width).ok())
    throw py::value_error("fwhm = " + shown(fwhm) + " must give a positive width at every angle (W > 0)");
  return width;
}

py::array doubleArray(const std::vector<double>& values) {
  py::array_t<double> out(static_cast<py::ssize_t>(values.size()));
  // An empty vector's data() may be null, which memcpy does not allow even for zero bytes.
  if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(double));
  return out;
}

}  // namespace korvale::python
