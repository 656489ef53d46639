/*
 * Reads the index vectors of a run's result table and merges them into classes of equivalent
 * reflections. The vectors reach the merge through PowderRun's table, and indexedRun then ties the
 * merged list to the same run. A stop request leaves these steps as an EscapeDuringRun exception.
 */
#include "powder/powder_run.h"

#include <charconv>

#include "generation/program.h"
#include "platform/runtime_error.h"
#include "powder/merge.h"

namespace korvale {

namespace {

const std::string kHyphens59(59, '-');

// std::from_chars takes no leading plus, so it is stepped over first. The whole token must be used
// and fit int16_t: "12a" and "40000" both fail.
bool isInteger(std::string_view token, int16_t& value) {
  const char* first = token.data();
  const char* last = first + token.size();
  if (first != last && *first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, value);
  return !token.empty() && ec == std::errc() && ptr == last;
}

}  // namespace

std::vector<IndexVector> readResultTableIndices(const DosFileSystem& fs, const std::string& name, int n) {
  // Read in blocks: a large table need not be held whole.
  TextStreamReader table = TextStreamReader::open(fs, name);
  for (int i = 0; i < 3; ++i) table.skipLine();
  std::vector<IndexVector> rows;
  while (!table.eof()) {
    const std::string line = table.readLine(std::string::npos);
    if (line == kHyphens59) break;
    // The tokens as TextReader::readToken splits them, taken in place: a
    // large table has hundreds of thousands of rows.
    std::size_t pos = 0;
    IndexVector h;
    for (int k = 0; k < n; ++k) {
      while (pos < line.size() && static_cast<unsigned char>(line[pos]) <= 32) ++pos;
      const std::size_t start = pos;
      while (pos < line.size() && static_cast<unsigned char>(line[pos]) > 32) ++pos;
      const std::string_view token(line.data() + start, pos - start);
      // A line with fewer than n tokens yields an empty one here, which fails like a malformed
      // number.
      if (!isInteger(token, h.h[k]))
        fail(kInvalidNumericFormat, name, "invalid numeric format: \"" + std::string(token) + "\"");
    }
    rows.push_back(h);
  }
  return rows;
}

// The result is given the addresses of merged and run.table, so both must outlive it.
IndexedRun indexedRun(const PowderRun& run, const MergedList& merged) {
  return IndexedRun{run.params, &merged, &run.table, run.state, run.groups};
}

void pollStop(const PowderRun& run) {
  if (run.stop.stopRequested()) throw EscapeDuringRun{};
}

MergedList mergeRunReflections(const PowderRun& run) {
  const RunParameters& p = *run.params;
  pollStop(run);
  MergedList merged = mergeReflections(run.table, run.inverse, run.n, p.latticeA, p.latticeC, p.wavelength, run.symbol,
                                       run.equivalence, run.stop);
  merged.cutClasses = countCutClasses(merged, run.maximumOrders);
  merged.limits = MergedList::Limits{p.thetaMin, p.thetaMax, p.qiMax};
  // A stop asked for during the class count still throws instead of returning the list.
  pollStop(run);
  return merged;
}

}  // namespace korvale
