/*
 * Carries an error code, file name and reason in one exception, thrown through fail and formatted
 * as a two-line report.
 */
#include "platform/runtime_error.h"

namespace korvale {

RuntimeError::RuntimeError(int c, std::string file, std::string why)
    : std::runtime_error("Runtime error " + std::to_string(c)),
      code(c),
      fileName(std::move(file)),
      reason(std::move(why)) {}

void fail(int code, const std::string& fileName, const std::string& reason) {
  throw RuntimeError(code, fileName, reason);
}

std::string runtimeErrorReport(const RuntimeError& e) {
  // Without a file name, the reason stands alone, with no leading colon.
  std::string second = e.fileName.empty() ? e.reason : e.fileName + ": " + e.reason;
  return "Runtime error " + std::to_string(e.code) + "\n" + second + "\n";
}

}  // namespace korvale
