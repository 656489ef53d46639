// Shared by the harnesses: the fuzzer's bytes as a file, and a check that
// turns a broken promise of a reader into a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvale::fuzz {

inline std::string bytesAsText(const uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A reader that runs to its end but breaks what its header promises is as
// much a finding as a crash: report and abort so libFuzzer keeps the input.
inline void expect(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

}  // namespace korvale::fuzz
