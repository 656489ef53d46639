// Writing index vectors in tests: built from a list, shown in a trace.
#pragma once

#include <initializer_list>
#include <string>

#include "generation/reflection.h"

namespace korvale::testing {

inline IndexVector iv(std::initializer_list<int> values) {
  IndexVector h;
  int k = 0;
  for (int v : values) h.h[k++] = static_cast<int16_t>(v);
  return h;
}

inline std::string text(const IndexVector& h) {
  std::string s = "(";
  for (int k = 0; k < 6; ++k) s += std::to_string(h.h[k]) + (k < 5 ? "," : ")");
  return s;
}

}  // namespace korvale::testing
