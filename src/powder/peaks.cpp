#include "powder/peaks.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvale {

namespace {

bool isSpace(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::optional<PeakProblem> parsePeaks(const std::string& text, const std::string& name, PeakList& peaks) {
  peaks.twoTheta.clear();
  std::size_t lineNumber = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    std::size_t b = 0;
    while (b < line.size() && isSpace(line[b])) ++b;
    if (b == line.size() || line[b] == '#') continue;
    std::size_t e = b;
    while (e < line.size() && !isSpace(line[e]) && line[e] != ',') ++e;
    const std::string field = line.substr(b, e - b);
    const char* first = field.data();
    const char* last = first + field.size();
    if (first != last && *first == '+') ++first;
    double value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    const std::string where = name + " line " + std::to_string(lineNumber) + ": ";
    if (field.empty() || ec != std::errc() || ptr != last || !std::isfinite(value))
      return PeakProblem{65, where + "\"" + field + "\" is not a number"};
    if (value < 0 || value > 180)
      return PeakProblem{65, where + "peak " + field + " is outside 0-180 degrees 2theta"};
    peaks.twoTheta.push_back(value);
  }
  if (peaks.twoTheta.empty()) return PeakProblem{65, name + ": no peaks"};
  return std::nullopt;
}

std::optional<PeakProblem> readPeaks(const std::string& path, PeakList& peaks) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return PeakProblem{66, path + ": no such file"};
  if (std::filesystem::is_directory(path, ec)) return PeakProblem{66, path + ": is a directory"};
  std::ifstream in(path, std::ios::binary);
  if (!in) return PeakProblem{66, path + ": cannot be read"};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return PeakProblem{66, path + ": cannot be read"};
  return parsePeaks(text.str(), path, peaks);
}

}  // namespace korvale
