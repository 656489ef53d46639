// The observed peak positions of a powder pattern, read from a text file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_problem.h"
#include "platform/stop_token.h"

namespace korvale {

// Observed peak positions, 2theta in degrees, in the order of the file.
struct PeakList {
  std::vector<double> twoTheta;
  std::vector<int> lines;  // the file line of each peak (1-based), for messages
  // The observed height of each peak, any unit; NaN where none is given.
  // Empty: no heights at all.
  std::vector<double> heights{};
  // What the reader passed over and the user should hear of (a header row
  // skipped), each naming the file and line; the caller shows them.
  std::vector<std::string> notes{};
};

// What the first number of a line is.
enum class PeakUnit {
  twoTheta,  // 2theta in degrees, 0 to 180
  d,         // the lattice spacing in Angstrom, positive; see dSpacingsToTwoTheta
};

// Reads the peak file: the first field of each line (ended by a blank, a tab
// or a comma) is the peak, the second (after blanks, a comma or both, ended
// the same way), when it is a number of 0 or more, its height (anything else
// there gives no height); blank lines and lines starting with "#" are
// skipped. Lines end in LF, CR LF or CR; a leading UTF-8 byte order mark is
// skipped. Spreadsheets' spellings are read: a field in double quotes
// ("36.5","1200"); a file whose first line has a ';' is ';'-separated and
// its comma is the decimal point (36,583;1200); a first line with words
// where the peak would be and no number after it is a header row, skipped
// with a note (PeakList::notes). Elsewhere a decimal comma ("36,583": a
// first field of digits without a point, then a comma and a digit) is
// refused; "36.583,716" is CSV. At least one peak is needed, at most
// kMaxPeaks.
// Bounds that no real peak list reaches.
inline constexpr std::size_t kMaxPeaks = 100000;
inline constexpr std::size_t kMaxPeakFileBytes = std::size_t{64} << 20;

// The file at exactly this path: a device or a folder is refused (66), a
// pipe is read like a file; stop ends a wait for a pipe's writer (130).
std::optional<InputProblem> readPeaks(const std::string& path, PeakList& peaks, PeakUnit unit = PeakUnit::twoTheta,
                                      const StopToken& stop = {});
// The same from the file's text (name only for messages).
std::optional<InputProblem> parsePeaks(const std::string& text, const std::string& name, PeakList& peaks,
                                       PeakUnit unit = PeakUnit::twoTheta);

// Whether a peak list is rather a measured scan: more than kScanLikeRows
// rows, each step from one to the next within a tenth of their mean step
// (rows ascending or descending). Indexing such a list takes every point for
// a peak and runs for a very long time.
inline constexpr std::size_t kScanLikeRows = 300;
bool looksLikeScan(const PeakList& peaks);

// The first of peaks read as d that has no Bragg angle at the wavelength
// (shorter than half of it), if any.
std::optional<std::size_t> firstWithoutBraggAngle(const PeakList& peaks, double wavelength);

// Turns peaks read as d into 2theta at the wavelength; a d shorter than half
// the wavelength has no Bragg angle (65, naming the line).
std::optional<InputProblem> dSpacingsToTwoTheta(PeakList& peaks, double wavelength, const std::string& name);

}  // namespace korvale
