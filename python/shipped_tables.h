// The shipped SYSTEM\qspgr.dat and SYSTEM\qmatrix.dat, compiled into the module.
#pragma once

#include <cstddef>

namespace korvale::python {

extern const char kShippedSpaceGroups[];
extern const std::size_t kShippedSpaceGroupsSize;
extern const char kShippedMatrices[];
extern const std::size_t kShippedMatricesSize;

}  // namespace korvale::python
