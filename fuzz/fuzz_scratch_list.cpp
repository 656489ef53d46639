// The filter pass's scratch-list reader on arbitrary bytes as "tmp".
// Byte 0 picks the dimension (5 or 6), the rest is the list: three header
// lines, then rows until the end of the file or a run-time error (106 for a
// malformed number, 100 for a row cut short). The first rows read are
// formatted as the result and cartesian tables would write them (later rows
// take the same path; skipping them keeps the fuzzer fast).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "generation/result_files.h"
#include "platform/runtime_error.h"

using namespace korvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int n = 5 + (data[0] & 1);
  TextStreamReader file(fuzz::bytesAsText(data + 1, size - 1), std::string(kScratchFile));
  for (int i = 0; i < 3; ++i) file.readLine(255);
  try {
    for (int rows = 0; !file.eof(); ++rows) {
      ScratchRow row = readScratchRow(file, n);
      if (n == 5) fuzz::expect(row.h.h[5] == 0, "h6 stays 0 in a five-dimensional row");
      if (rows < 4) fuzz::expect(!resultRow(n, row).empty() && !cartesianRow(n, row).empty(), "rows format");
    }
  } catch (const RuntimeError& e) {
    fuzz::expect(e.code == kInvalidNumericFormat || e.code == kReadError, "run-time error 106 or 100");
  }
  return 0;
}
