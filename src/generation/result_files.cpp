#include "generation/result_files.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstring>

#include "generation/extinction.h"
#include "matrices/matrix_report.h"
#include "platform/runtime_error.h"
#include "generation/layer_plot.h"
#include "text/format.h"

namespace korvale {

namespace {

const std::string kHyphens59(59, '-');
const std::string kHyphens80(80, '-');

char* writeIndexColumns(char* to, int n, const IndexVector& h) {
  for (int k = 0; k < n; ++k) {
    to = writeInt(to, h.h[k], 3);
    *to++ = ' ';
    *to++ = ' ';
  }
  return to;
}

// theta 7:4, d 8:5, qi 8:5 as the result table and the scratch list show them.
char* writeThetaDQi(char* to, double theta, double d, double qi) {
  to = writeFixed(to, theta, 7, 4);
  *to++ = ' ';
  *to++ = ' ';
  to = writeFixed(to, d, 8, 5);
  *to++ = ' ';
  *to++ = ' ';
  return writeFixed(to, qi, 8, 5);
}

template <typename Writer, typename Row>
std::string rowText(Writer write, int n, const Row& r) {
  char row[kRowRoom];
  return std::string(row, write(row, n, r));
}

[[noreturn]] void badRow(const TextStreamReader& file, std::string_view token) {
  if (token.empty()) fail(kReadError, file.name(), "a row ends before its last number");
  fail(kInvalidNumericFormat, file.name(), "invalid numeric format: \"" + std::string(token) + "\"");
}

template <typename Number>
Number readNumber(TextStreamReader& file) {
  const std::string_view token = file.readToken();
  std::string_view digits = token;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  Number value{};
  if (token.empty() || !parseNumber(digits, value)) badRow(file, token);
  return value;
}

}  // namespace

std::string scratchHeaderLines(int n) {
  std::string header = n < 6 ? " h1   h2   h3   h4   h5   theta     d         qi    "
                             : " h1   h2   h3   h4   h5   h6   theta     d         qi    ";
  return kHyphens59 + "\r\n" + header + "\r\n" + kHyphens59 + "\r\n";
}

char* writeScratchRow(char* to, int n, const Reflection& r) {
  to = writeIndexColumns(to, n, r.indices);
  *to++ = ' ';
  to = writeThetaDQi(to, r.theta, r.d, r.qi);
  *to++ = ' ';
  *to++ = ' ';
  to = writeFixed(to, r.x, 8, 5);
  *to++ = ' ';
  to = writeFixed(to, r.y, 8, 5);
  *to++ = ' ';
  to = writeFixed(to, r.z, 8, 5);
  *to++ = '\r';
  *to++ = '\n';
  return to;
}

std::string scratchRow(int n, const Reflection& r) { return rowText(writeScratchRow, n, r); }

ScratchRow readScratchRow(TextStreamReader& file, int n) {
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

char* writeResultRow(char* to, int n, const ScratchRow& r) {
  to = writeIndexColumns(to, n, r.h);
  *to++ = ' ';
  return writeThetaDQi(to, r.theta, r.d, r.qi);
}

namespace {

// x, y, z and the blanks before the result-table part of a cartesian row.
char* writeCartesianStart(char* to, const ScratchRow& r) {
  to = writeFixed(to, r.x, 6, 3);
  *to++ = ' ';
  to = writeFixed(to, r.y, 6, 3);
  *to++ = ' ';
  *to++ = ' ';
  to = writeFixed(to, r.z, 6, 3);
  std::memcpy(to, "    ", 4);
  return to + 4;
}

}  // namespace

char* writeCartesianRow(char* to, int n, const ScratchRow& r) {
  return writeResultRow(writeCartesianStart(to, r), n, r);
}

std::string resultRow(int n, const ScratchRow& r) { return rowText(writeResultRow, n, r); }

std::string cartesianRow(int n, const ScratchRow& r) { return rowText(writeCartesianRow, n, r); }

std::string cartesianHeaderLines(int n) {
  std::string header =
      n < 6 ? "   x      y       z        h1   h2   h3   h4   h5   theta     d         qi    "
            : "   x      y       z        h1   h2   h3   h4   h5   h6   theta     d         qi    ";
  return header + "\r\n" + kHyphens80 + "\r\n";
}

RunFileNames runFileNames(const RunParameters& params, const RunPlan& plan) {
  return {"DATA\\" + params.dataFileName, "XYZ\\" + plan.baseName + ".xyz", "PS\\" + plan.baseName + ".PS"};
}

namespace {

// Reads the scratch list's header and rows from scratch (count rows, or up to
// its end when count is negative) and writes the result files.
int64_t filterScratchRows(const DosFileSystem& fs, const RunParameters& params, const SpaceGroupEntry& group,
                          const RunState& run, TextStreamReader& scratch, int64_t count, PsWriter& ps) {
  const int n = run.n;
  int64_t written = 0;
  const RunFileNames names = runFileNames(params, run.plan);
  // Both tables are written beside their targets and renamed into place when
  // complete, so an error part way never leaves a truncated result behind.
  TextWriter table = TextWriter::createReplacing(fs, names.table);
  TextWriter cartesian = TextWriter::createReplacing(fs, names.cartesian);
  cartesian.write(cartesianHeaderLines(n));
  for (int i = 0; i < 3; ++i) table.writeLine(scratch.readLine(255));

  const ExtinctionContext extinction = makeExtinctionContext(n, group, run.inverse, run.plan);
  // One row at a time: the cartesian row ends with the result-table row, so
  // that is written once, after room for the cartesian start.
  char line[2 * kRowRoom + 2];
  char* const resultStart = line + kRowRoom;
  for (int64_t i = 0; count < 0 ? !scratch.eof() : i < count; ++i) {
    ScratchRow row = readScratchRow(scratch, n);
    if (isExtinct(extinction, row.h)) continue;
    char* end = writeResultRow(resultStart, n, row);
    *end++ = '\r';
    *end++ = '\n';
    table.write(std::string_view(resultStart, static_cast<std::size_t>(end - resultStart)));
    ++written;
    if (params.writePs) plotReflection(ps, params, n, run.inverse, row.h, row.qi);
    if (params.writeXyz) {
      char start[kRowRoom];
      const std::size_t startLength = static_cast<std::size_t>(writeCartesianStart(start, row) - start);
      char* const begin = resultStart - startLength;
      std::memcpy(begin, start, startLength);
      cartesian.write(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    }
  }

  table.writeLine(kHyphens59);
  table.writeLine(std::to_string(written) + "  reflections created  for  spacegroup: " + group.symbol);
  table.writeLine(kHyphens59);
  writeMatrixReport(table, params.matrixNumber, run.basis, run.inverse, params.latticeA, params.latticeC);
  table.close();
  cartesian.close();
  if (params.writePs) ps.close();
  return written;
}

}  // namespace

int64_t filterReflections(const DosFileSystem& fs, const RunParameters& params, const SpaceGroupEntry& group,
                          const RunState& run, const std::string& timeStamp, int64_t count) {
  PsWriter ps;
  if (params.writePs) writePlotPage(ps, fs, runFileNames(params, run.plan).plot, params, run.plan, group, timeStamp);
  TextStreamReader scratch = TextStreamReader::open(fs, kScratchFile);
  const int64_t written = filterScratchRows(fs, params, group, run, scratch, count, ps);
  deleteFile(fs, kScratchFile);
  return written;
}

FilterPipeline::FilterPipeline(const DosFileSystem& fs, const RunParameters& params, const SpaceGroupEntry& group,
                               const RunState& run) {
  pending_.reserve(kBlockSize + kRowRoom);
  // Signals (Ctrl-C) stay with the thread that polls for them: the worker
  // starts with them blocked.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    worker_ = std::thread([this, &fs, &params, &group, &run] { work(fs, params, group, run); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

FilterPipeline::~FilterPipeline() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void FilterPipeline::handOver() {
  std::string next;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return failed_ || full_.size() < kQueueBlocks; });
    if (failed_) {
      pending_.clear();  // the worker's error is thrown by finish()
      return;
    }
    full_.push_back(std::move(pending_));
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  changed_.notify_all();
  next.clear();
  next.reserve(kBlockSize + kRowRoom);
  pending_ = std::move(next);
}

std::size_t FilterPipeline::take(char* to, std::size_t room) {
  if (currentPos_ == current_.size()) {
    std::unique_lock lock(mutex_);
    if (!current_.empty()) spare_.push_back(std::move(current_));
    current_.clear();
    currentPos_ = 0;
    changed_.wait(lock, [this] { return stopped_ || ended_ || !full_.empty(); });
    if (stopped_) throw Stopped{};
    if (full_.empty()) return 0;
    current_ = std::move(full_.front());
    full_.pop_front();
    lock.unlock();
    changed_.notify_all();
  }
  const std::size_t count = std::min(room, current_.size() - currentPos_);
  std::memcpy(to, current_.data() + currentPos_, count);
  currentPos_ += count;
  return count;
}

void FilterPipeline::work(const DosFileSystem& fs, const RunParameters& params, const SpaceGroupEntry& group,
                          const RunState& run) {
  try {
    TextStreamReader scratch([this](char* to, std::size_t room) { return take(to, room); },
                             std::string(kScratchFile));
    PsWriter ps;  // no layer plot here
    written_ = filterScratchRows(fs, params, group, run, scratch, -1, ps);
  } catch (...) {
    std::lock_guard lock(mutex_);
    error_ = std::current_exception();
    failed_ = true;
  }
  changed_.notify_all();
}

int64_t FilterPipeline::finish() {
  if (!pending_.empty()) handOver();
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  worker_.join();
  if (error_) std::rethrow_exception(error_);
  return written_;
}

}  // namespace korvale
