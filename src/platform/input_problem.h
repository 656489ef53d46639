// Why a file the user named (a peak list, a structure model) cannot be used.
#pragma once

#include <string>

namespace korvale {

// code, an exit status: 66 missing, unreadable, a device or a folder; 65 bad
// content or larger than any real file of its kind; 130 a stop was asked for
// while waiting for it.
struct InputProblem {
  int code = 0;
  std::string message;  // names the file and, for a bad line, its number
};

}  // namespace korvale
