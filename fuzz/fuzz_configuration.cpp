// The configuration reader on arbitrary bytes as SYSTEM\korvale.cfg.
// A bad number (106) or a value missing at the end (100) ends with a
// run-time error and leaves the parameters as they were; a file that reads
// must write back to a file that reads to the same parameters (reals to
// the 5 decimals the file keeps).
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "params/configuration.h"
#include "platform/runtime_error.h"

using namespace korvale;

namespace {

bool sameParameters(const RunParameters& p, const RunParameters& q) {
  return configurationText(p) == configurationText(q);
}

// A real comes back rounded to 5 decimals (to 6 significant digits in the
// exponent form of 1E36 and more); a negative value that rounds to zero may
// come back as +0.
bool closeReal(float written, float reread) {
  const double w = written;
  return std::fabs(static_cast<double>(reread) - w) <= 0.5e-5 + 1e-5 * std::fabs(w);
}

bool sameAsWritten(const RunParameters& p, const RunParameters& q) {
  return p.spaceGroupNumber == q.spaceGroupNumber && p.matrixNumber == q.matrixNumber &&
         p.maxOrderText == q.maxOrderText && p.dataFileName == q.dataFileName && p.writeXyz == q.writeXyz &&
         p.writePs == q.writePs && p.layerLevel == q.layerLevel && closeReal(p.latticeA, q.latticeA) &&
         closeReal(p.latticeC, q.latticeC) && closeReal(p.wavelength, q.wavelength) &&
         closeReal(p.thetaMin, q.thetaMin) && closeReal(p.thetaMax, q.thetaMax) && closeReal(p.qiMax, q.qiMax);
}

RunParameters startValues() {
  RunParameters p;
  p.spaceGroupNumber = 11;
  p.matrixNumber = 1;
  p.maxOrderText = "4 4 4 4 3";
  p.latticeA = 2.45f;
  p.latticeC = 4.08f;
  p.wavelength = 1.5406f;
  p.thetaMin = 1;
  p.thetaMax = 60;
  p.qiMax = 1;
  p.dataFileName = "DECAGON.DAT";
  p.writeXyz = true;
  p.writePs = false;
  p.layerLevel = 0;
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  TextReader file(fuzz::bytesAsText(data, size), std::string(kConfigurationFile));
  const RunParameters before = startValues();
  RunParameters params = before;
  try {
    readConfiguration(file, params);
  } catch (const RuntimeError& e) {
    fuzz::expect(e.code == kInvalidNumericFormat || e.code == kReadError, "run-time error 106 or 100");
    fuzz::expect(sameParameters(params, before), "a failed read changes nothing");
    return 0;
  }
  fuzz::expect(params.maxOrderText.size() <= 255 && params.dataFileName.size() <= 255,
               "texts cut at 255 characters");

  // Texts may hold markers ("#11" in a file name): the reader never takes a
  // text value line for a label, so they read back as well.
  const std::string written = configurationText(params);
  TextReader again(written, std::string(kConfigurationFile));
  RunParameters reread;
  try {
    readConfiguration(again, reread);
  } catch (const RuntimeError&) {
    fuzz::expect(false, "a written configuration reads back");
  }
  fuzz::expect(sameAsWritten(params, reread), "a written configuration reads back to the same parameters");
  return 0;
}
