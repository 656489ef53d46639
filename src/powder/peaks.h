// The observed peak positions of a powder pattern, read from a text file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvale {

// Observed peak positions, 2theta in degrees, in the order of the file.
struct PeakList {
  std::vector<double> twoTheta;
};

// Why a peak file cannot be used. code: 66 missing or unreadable, 65 bad content.
struct PeakProblem {
  int code = 0;
  std::string message;  // names the file and, for a bad line, its number
};

// Reads the peak file: the first field of each line (ended by a blank, a tab
// or a comma) is a 2theta from 0 to 180 degrees; blank lines and lines
// starting with "#" are skipped. At least one peak is needed.
std::optional<PeakProblem> readPeaks(const std::string& path, PeakList& peaks);
// The same from the file's text (name only for messages).
std::optional<PeakProblem> parsePeaks(const std::string& text, const std::string& name, PeakList& peaks);

}  // namespace korvale
