// The scan reader (columns of text and .xrdml) on arbitrary bytes, and the
// background and peak search on every scan it takes. A taken scan holds
// 20 points or more, 2theta strictly rising within 0-180, finite counts of 0
// or more and a positive finite sigma for each; a refused one has code 65, a
// message naming the file and no points. The peaks found lie inside the
// scan with a finite positive height and width.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "scan/peak_search.h"
#include "scan/scan_reader.h"

using namespace korvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Byte 0 chooses how sigma is made when the file gives none.
  const ScanSigma mode = data[0] % 3 == 0 ? ScanSigma::counts : data[0] % 3 == 1 ? ScanSigma::unit : ScanSigma::sqrt;
  Scan scan;
  std::optional<InputProblem> problem = parseScan(fuzz::bytesAsText(data + 1, size - 1), "scan.xy", scan, mode);
  if (problem) {
    fuzz::expect(problem->code == 65, "a refused scan has code 65");
    fuzz::expect(problem->message.rfind("scan.xy", 0) == 0, "the message names the file");
    fuzz::expect(scan.size() == 0 && scan.counts.empty() && scan.sigma.empty(), "a refused scan hands on no points");
    return 0;
  }
  const std::size_t n = scan.size();
  fuzz::expect(n >= kMinScanPoints && n <= kMaxScanPoints, "a taken scan has 20 to 10^7 points");
  fuzz::expect(scan.counts.size() == n && scan.sigma.size() == n && scan.lines.size() == n,
               "one value of each per point");
  for (std::size_t i = 0; i < n; ++i) {
    fuzz::expect(std::isfinite(scan.twoTheta[i]) && scan.twoTheta[i] >= 0 && scan.twoTheta[i] <= 180,
                 "2theta lies in 0-180");
    fuzz::expect(i == 0 || scan.twoTheta[i] > scan.twoTheta[i - 1], "2theta rises strictly");
    fuzz::expect(std::isfinite(scan.counts[i]) && scan.counts[i] >= 0, "counts are finite and not negative");
    fuzz::expect(std::isfinite(scan.sigma[i]) && scan.sigma[i] > 0, "sigma is finite and positive");
  }
  for (const WavelengthLine& line : scan.radiation)
    fuzz::expect(std::isfinite(line.wavelength) && line.wavelength > 0, "a wavelength is positive");
  PeakSearchOptions options;
  options.radiation = scan.radiation;
  const PeakSearch search = findPeaks(scan, options);
  fuzz::expect(search.background.coefficients.size() == kDefaultBackgroundOrder + 1, "seven background terms");
  for (const FoundPeak& p : search.peaks) {
    fuzz::expect(p.twoTheta >= scan.twoTheta.front() && p.twoTheta <= scan.twoTheta.back(), "a peak lies in the scan");
    fuzz::expect(std::isfinite(p.height) && p.height > 0, "a peak's height is positive");
    fuzz::expect(std::isfinite(p.fwhm) && p.fwhm > 0, "a peak's width is positive");
  }
  return 0;
}
