// numpy structured arrays built from C++ rows: one table of named fields, each
// with its numpy type and how it is read from a row, so that a new field is
// one more line.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace korvale::python {

namespace py = pybind11;

template <typename Row>
struct Field {
  std::string name;
  std::string format;                               // numpy type: "<i2", "<i4", "<f8", "?"
  std::function<void(const Row&, char* at)> write;  // stores the value at `at` (unaligned)
};

template <typename Row, typename Value>
Field<Row> field(std::string name, Value (*get)(const Row&)) {
  static_assert(std::is_arithmetic_v<Value>);
  std::string format = std::is_same_v<Value, bool>      ? "?"
                       : std::is_same_v<Value, int16_t> ? "<i2"
                       : std::is_same_v<Value, int32_t> ? "<i4"
                       : std::is_same_v<Value, int64_t> ? "<i8"
                                                        : "<f8";
  return {std::move(name), std::move(format), [get](const Row& row, char* at) {
            const Value value = get(row);
            std::memcpy(at, &value, sizeof value);
          }};
}

template <typename Row>
Field<Row> field(std::string name, std::function<void(const Row&, char*)> write, std::string format) {
  return {std::move(name), std::move(format), std::move(write)};
}

// A packed structured array of the rows with the fields in the given order.
template <typename Row>
py::array recordArray(const std::vector<Row>& rows, const std::vector<Field<Row>>& fields) {
  py::list names;
  for (const Field<Row>& f : fields) names.append(py::make_tuple(f.name, f.format));
  const py::dtype dtype = py::dtype::from_args(names);
  std::vector<std::size_t> offsets;
  const py::dict layout = dtype.attr("fields");
  for (const Field<Row>& f : fields)
    offsets.push_back(layout[py::str(f.name)].cast<py::tuple>()[1].cast<std::size_t>());
  py::array array(dtype, std::vector<py::ssize_t>{static_cast<py::ssize_t>(rows.size())});
  char* data = static_cast<char*>(array.mutable_data());
  const std::size_t stride = static_cast<std::size_t>(dtype.itemsize());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    char* record = data + i * stride;
    for (std::size_t k = 0; k < fields.size(); ++k) fields[k].write(rows[i], record + offsets[k]);
  }
  return array;
}

// The index fields h1..hn of rows whose indices get(row) gives.
template <typename Row, typename GetIndices>
void addIndexFields(std::vector<Field<Row>>& fields, int n, GetIndices get) {
  for (int k = 0; k < n; ++k)
    fields.push_back(field<Row>(
        "h" + std::to_string(k + 1),
        [get, k](const Row& row, char* at) {
          const int16_t h = get(row)[static_cast<std::size_t>(k)];
          std::memcpy(at, &h, sizeof h);
        },
        "<i2"));
}

}  // namespace korvale::python
