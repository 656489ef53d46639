// The peak file reader of korvale-batch --match on arbitrary bytes. A file it
// takes holds at least one peak, each a finite 2theta from 0 to 180 degrees;
// a file it refuses gets code 65 and a message naming the file.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "powder/peaks.h"

using namespace korvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  PeakList peaks;
  std::optional<InputProblem> problem = parsePeaks(fuzz::bytesAsText(data, size), "peaks.txt", peaks);
  if (problem) {
    fuzz::expect(problem->code == 65, "a refused peak file has code 65");
    fuzz::expect(problem->message.rfind("peaks.txt", 0) == 0, "the message names the file");
    return 0;
  }
  fuzz::expect(!peaks.twoTheta.empty(), "a taken file has a peak");
  for (double t : peaks.twoTheta) fuzz::expect(std::isfinite(t) && t >= 0 && t <= 180, "peaks lie in 0-180");
  return 0;
}
