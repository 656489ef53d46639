// The one error that ends the program: a DOS run-time error with its code and
// the file it concerns. Thrown from fail(), caught once at the program's edge.
#pragma once

#include <stdexcept>
#include <string>

namespace korvale {

enum DosError : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kAccessDenied = 5,
  kReadError = 100,
  kWriteError = 101,
  kInvalidNumericFormat = 106,
};

struct RuntimeError : std::runtime_error {
  RuntimeError(int code, std::string fileName, std::string reason);
  int code;
  std::string fileName;  // the DOS name as the program uses it, e.g. "SYSTEM\qspgr.dat"
  std::string reason;
};

[[noreturn]] void fail(int code, const std::string& fileName, const std::string& reason);

// The two lines the program prints before it exits with the error's code.
std::string runtimeErrorReport(const RuntimeError& e);

}  // namespace korvale
