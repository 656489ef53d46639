// Reading a measured scan: two or three columns of text (.xy, .xye, .dat,
// CSV) or a PANalytical .xrdml file.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/input_problem.h"
#include "platform/stop_token.h"
#include "scan/scan.h"

namespace korvale {

// How sigma is made when the file gives none. counts: the intensities must
// be counts (whole numbers, or an .xrdml's counts), sigma = sqrt(max(y, 1));
// a text file of other numbers is refused and needs one of the others.
// unit: sigma = 1 for every point. sqrt: sigma = sqrt(max(y, 1)) whatever
// the numbers are. A sigma column of the file always wins.
enum class ScanSigma { counts, unit, sqrt };

inline constexpr std::size_t kMinScanPoints = 20;
inline constexpr std::size_t kMaxScanPoints = 10000000;
// Room for kMaxScanPoints lines of three long numbers.
inline constexpr std::size_t kMaxScanFileBytes = std::size_t{512} << 20;

// The text columns: per line 2theta (degrees, 0 to 180), intensity and,
// optionally, sigma, separated by blanks or tabs, by commas (CSV) or by
// semicolons; blank lines and lines starting with "#" are skipped, and so is
// one header row before the first point (a line whose first field is not a
// number). Every point line has the same number of fields. Lines end in LF,
// CR LF or CR; a leading UTF-8 byte order mark is skipped. A decimal comma is
// refused. A text whose first character (after blanks) is "<" is read as
// .xrdml: the 2Theta positions of its one scan (listPositions, or
// startPosition and endPosition spread evenly over the points), its counts,
// or its intensities: counts as they are, counts per second times the
// counting time (commonCountingTime or countingTimes); its usedWavelength
// becomes the scan's radiation (K-alpha1 alone when it intends K-Alpha 1).
// A descending scan is reversed. Refused (65, naming the line): a field that
// is not a number, NaN or infinity, a negative intensity, a sigma not above
// 0, a 2theta outside 0-180, steps not strictly rising or falling (unsorted
// or duplicated), more than kMaxScanPoints points; and fewer than
// kMinScanPoints points (naming the file).
std::optional<InputProblem> parseScan(const std::string& text, const std::string& name, Scan& scan,
                                     ScanSigma sigma = ScanSigma::counts);

// Why a scan cannot be used (InputProblem): 66 missing or unreadable, 65 bad
// content naming the line of a bad point, 130 a stop was asked for while
// waiting for a pipe's writer.
// The file at exactly this path: a device or a folder is refused (66), a
// pipe is read like a file; stop ends a wait for a pipe's writer (130).
std::optional<InputProblem> readScan(const std::string& path, Scan& scan, ScanSigma sigma = ScanSigma::counts,
                                    const StopToken& stop = {});

}  // namespace korvale
