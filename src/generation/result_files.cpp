#include "generation/result_files.h"

#include <charconv>

#include "generation/extinction.h"
#include "matrices/matrix_report.h"
#include "platform/runtime_error.h"
#include "generation/layer_plot.h"
#include "text/format.h"

namespace korvale {

namespace {

const std::string kHyphens59(59, '-');
const std::string kHyphens80(80, '-');

std::string indexColumns(int n, const IndexVector& h) {
  std::string out;
  for (int k = 0; k < n; ++k) {
    out += formatInt(h.h[k], 3);
    out += "  ";
  }
  return out;
}

// theta 7:4, d 8:5, qi 8:5 as the result table and the scratch list show them.
std::string thetaDQi(double theta, double d, double qi) {
  return formatFixed(theta, 7, 4) + "  " + formatFixed(d, 8, 5) + "  " + formatFixed(qi, 8, 5);
}

[[noreturn]] void badRow(const TextReader& file, const std::string& token) {
  if (token.empty()) fail(kReadError, file.name(), "a row ends before its last number");
  fail(kInvalidNumericFormat, file.name(), "invalid numeric format: \"" + token + "\"");
}

template <typename Number>
Number readNumber(TextReader& file) {
  std::string token = file.readToken();
  const char* first = token.data();
  const char* last = first + token.size();
  if (first != last && *first == '+') ++first;
  Number value{};
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (token.empty() || ec != std::errc() || ptr != last) badRow(file, token);
  return value;
}

}  // namespace

std::string scratchHeaderLines(int n) {
  std::string header = n < 6 ? " h1   h2   h3   h4   h5   theta     d         qi    "
                             : " h1   h2   h3   h4   h5   h6   theta     d         qi    ";
  return kHyphens59 + "\r\n" + header + "\r\n" + kHyphens59 + "\r\n";
}

std::string scratchRow(int n, const Reflection& r) {
  return indexColumns(n, r.indices) + " " + thetaDQi(r.theta, r.d, r.qi) + "  " + formatFixed(r.x, 8, 5) + " " +
         formatFixed(r.y, 8, 5) + " " + formatFixed(r.z, 8, 5) + "\r\n";
}

ScratchRow readScratchRow(TextReader& file, int n) {
  ScratchRow row;
  for (int k = 0; k < n; ++k) row.h.h[k] = readNumber<int16_t>(file);
  row.theta = readNumber<float>(file);
  row.d = readNumber<float>(file);
  row.qi = readNumber<float>(file);
  row.x = readNumber<double>(file);
  row.y = readNumber<double>(file);
  row.z = readNumber<double>(file);
  file.skipLine();
  return row;
}

std::string resultRow(int n, const ScratchRow& r) {
  return indexColumns(n, r.h) + " " + thetaDQi(r.theta, r.d, r.qi);
}

std::string cartesianRow(int n, const ScratchRow& r) {
  return formatFixed(r.x, 6, 3) + " " + formatFixed(r.y, 6, 3) + "  " + formatFixed(r.z, 6, 3) + "    " +
         indexColumns(n, r.h) + " " + thetaDQi(r.theta, r.d, r.qi);
}

std::string cartesianHeaderLines(int n) {
  std::string header =
      n < 6 ? "   x      y       z        h1   h2   h3   h4   h5   theta     d         qi    "
            : "   x      y       z        h1   h2   h3   h4   h5   h6   theta     d         qi    ";
  return header + "\r\n" + kHyphens80 + "\r\n";
}

RunFileNames runFileNames(const RunParameters& params, const RunPlan& plan) {
  return {"DATA\\" + params.dataFileName, "XYZ\\" + plan.baseName + ".xyz", "PS\\" + plan.baseName + ".PS"};
}

int64_t filterReflections(const DosFileSystem& fs, const RunParameters& params, const SpaceGroupEntry& group,
                          const RunState& run, const std::string& timeStamp, int64_t count) {
  const int n = run.n;
  int64_t written = 0;

  const RunFileNames names = runFileNames(params, run.plan);
  PsWriter ps;
  if (params.writePs) writePlotPage(ps, fs, names.plot, params, run.plan, group, timeStamp);

  TextReader scratch = TextReader::open(fs, kScratchFile);
  // Both tables are written beside their targets and renamed into place when
  // complete, so an error part way never leaves a truncated result behind.
  TextWriter table = TextWriter::createReplacing(fs, names.table);
  TextWriter cartesian = TextWriter::createReplacing(fs, names.cartesian);
  cartesian.write(cartesianHeaderLines(n));
  for (int i = 0; i < 3; ++i) table.writeLine(scratch.readLine(255));

  const ExtinctionContext extinction = makeExtinctionContext(n, group, run.inverse, run.plan);
  for (int64_t i = 0; i < count; ++i) {
    ScratchRow row = readScratchRow(scratch, n);
    if (isExtinct(extinction, row.h)) continue;
    table.writeLine(resultRow(n, row));
    ++written;
    if (params.writePs) plotReflection(ps, params, n, run.inverse, row.h, row.qi);
    if (params.writeXyz) cartesian.writeLine(cartesianRow(n, row));
  }

  table.writeLine(kHyphens59);
  table.writeLine(std::to_string(written) + "  reflections created  for  spacegroup: " + group.symbol);
  table.writeLine(kHyphens59);
  writeMatrixReport(table, params.matrixNumber, run.basis, run.inverse, params.latticeA, params.latticeC);
  table.close();
  cartesian.close();
  if (params.writePs) ps.close();
  deleteFile(fs, kScratchFile);
  return written;
}

}  // namespace korvale
