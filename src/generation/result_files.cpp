/*
 * Formats accepted reflections as rows of the scratch list, recovers the rounded values that text
 * stands for, and filters out the extinct ones while writing the result files. One filter loop
 * serves every source of rows: it asks a row source for the three header lines first and then for
 * rows until there are none. The source is either the scratch file itself or batches in memory,
 * and FilterPipeline feeds the second kind from another thread. There the producer and the worker
 * share a bounded queue, a store of used batches and a few flags, guarded by one mutex and
 * signalled through one condition variable.
 */
#include "generation/result_files.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "generation/extinction.h"
#include "generation/layer_plot.h"
#include "generation/program.h"
#include "matrices/matrix_report.h"
#include "platform/runtime_error.h"
#include "text/format.h"

namespace korvale {

namespace {

const std::string kHyphens59(59, '-');
const std::string kHyphens80(80, '-');

// Each index takes three columns and two blanks, and the end is returned without a terminating
// zero, as the other row writers here do.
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

// Since a writer returns the end of its row, the string is built from the two pointers and the
// buffer needs no terminator.
template <typename Writer, typename Row>
std::string rowText(Writer write, int n, const Row& r) {
  char row[kRowRoom];
  return std::string(row, write(row, n, r));
}

// An empty token means the text ran out, so it is reported as a read error; anything else that
// fails to parse is quoted in a format error.
[[noreturn]] void badRow(const TextStreamReader& file, std::string_view token) {
  if (token.empty()) fail(kReadError, file.name(), "a row ends before its last number");
  fail(kInvalidNumericFormat, file.name(), "invalid numeric format: \"" + std::string(token) + "\"");
}

template <typename Number>
Number readNumber(TextStreamReader& file) {
  const std::string_view token = file.readToken();
  std::string_view digits = token;
  // One leading plus sign is taken off before parsing, so "+5" reads as 5; an error message still
  // shows the token with its sign.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  Number value{};
  if (token.empty() || !parseNumber(digits, value)) badRow(file, token);
  return value;
}

// Line k (0 to 2) of the scratch list's header, without its line end.
std::string scratchHeaderLine(int n, int k) {
  if (k != 1) return kHyphens59;
  return n < 6 ? " h1   h2   h3   h4   h5   theta     d         qi    "
               : " h1   h2   h3   h4   h5   h6   theta     d         qi    ";
}

}  // namespace

std::string scratchHeaderLines(int n) {
  std::string lines;
  for (int k = 0; k < 3; ++k) lines += scratchHeaderLine(n, k) + "\r\n";
  return lines;
}

std::string scratchRow(int n, const Reflection& r) {
  // The cast picks the three-argument overload, because template deduction cannot choose between
  // the two functions of that name.
  return rowText(static_cast<char* (*)(char*, int, const Reflection&)>(writeScratchRow), n, r);
}

// The order and types of the reads must match the order in which writeScratchRow writes the
// fields. For n = 5 the sixth index keeps its initial 0.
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

namespace {

// Indexed by the number of decimals, which must therefore be 0 to 6; the rows here use 4 and 5.
constexpr float kFloatPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f};
constexpr double kDoublePowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};

// One number of a scratch row, written as writeFixed writes it, and in
// readBack the number that reading that text gives, where the digits say it
// alone: the digits and the power of ten are both exact in the type (the
// digits below 2^24 for a float, 2^53 for a double), so their quotient is
// rounded once, to the value nearest the decimal, as reading the text does.
template <typename Number>
char* writeScratchNumber(char* to, double value, int width, int decimals, Number& readBack, bool& decided) {
  uint64_t scaled;
  // Without usable digits writeFixed supplies the text, and readBack is left untouched, so the
  // caller must go back to that text.
  if (!fixedDigits(value, decimals, scaled)) {
    decided = false;
    return writeFixed(to, value, width, decimals);
  }
  const bool negative = value < 0;
  constexpr uint64_t kExactLimit = uint64_t{1} << std::numeric_limits<Number>::digits;
  // Example for a float: theta 12.34567 with 4 decimals gives 123457, below 2^24 = 16777216, and
  // 123457 / 10000 is the float nearest 12.3457. A d of 200 with 5 decimals gives 20000000, which
  // is over the limit and stays undecided.
  if (scaled < kExactLimit) {
    Number magnitude;
    if constexpr (std::is_same_v<Number, float>)
      magnitude = static_cast<float>(scaled) / kFloatPowersOfTen[decimals];
    else
      magnitude = static_cast<double>(scaled) / kDoublePowersOfTen[decimals];
    readBack = negative ? -magnitude : magnitude;  // "-0.00000" reads as -0
  } else {
    decided = false;
  }
  return writeFixedDigits(to, negative, scaled, width, decimals);
}

}  // namespace

char* writeScratchRow(char* to, int n, const Reflection& r, ScratchRow& readBack, bool& decided) {
  // Only n indices are copied, so when n is 5 a reused readBack must already hold 0 as its sixth
  // index.
  for (int k = 0; k < n; ++k) readBack.h.h[k] = r.indices.h[k];
  // Set once here and only ever cleared by the number writers, so a single undecided number makes
  // the whole row undecided.
  decided = true;
  to = writeIndexColumns(to, n, r.indices);
  *to++ = ' ';
  to = writeScratchNumber(to, r.theta, 7, 4, readBack.theta, decided);
  *to++ = ' ';
  *to++ = ' ';
  to = writeScratchNumber(to, r.d, 8, 5, readBack.d, decided);
  *to++ = ' ';
  *to++ = ' ';
  to = writeScratchNumber(to, r.qi, 8, 5, readBack.qi, decided);
  *to++ = ' ';
  *to++ = ' ';
  // x, y and z are read back as doubles, so their digits may go up to 2^53 rather than 2^24.
  to = writeScratchNumber(to, r.x, 8, 5, readBack.x, decided);
  *to++ = ' ';
  to = writeScratchNumber(to, r.y, 8, 5, readBack.y, decided);
  *to++ = ' ';
  to = writeScratchNumber(to, r.z, 8, 5, readBack.z, decided);
  *to++ = '\r';
  *to++ = '\n';
  return to;
}

char* writeScratchRow(char* to, int n, const Reflection& r) {
  ScratchRow ignored;
  bool decided;
  // The read-back values are computed and dropped; using the same writer keeps the text identical
  // in both forms.
  return writeScratchRow(to, n, r, ignored, decided);
}

char* writeResultRow(char* to, int n, const ScratchRow& r) {
  to = writeIndexColumns(to, n, r.h);
  *to++ = ' ';
  // The values printed are the floats read back from the scratch row, not the doubles the
  // enumeration computed.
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
  // Exactly four blanks are copied without the literal's terminating zero; the result-table part
  // begins at the returned position.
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

// The scratch list's text read back: count rows, or up to its end when count
// is negative.
class TextRows {
 public:
  TextRows(TextStreamReader& file, int n, int64_t count) : file_(file), n_(n), count_(count) {}
  // The line number is ignored because the file is read in sequence, so the header lines must be
  // asked for in order and before the first row.
  std::string headerLine(int /*k*/) { return file_.readLine(255); }
  bool next(ScratchRow& row) {
    // With a count given, the end of the file is not tested, so a list with fewer rows than that
    // ends in readScratchRow's read error.
    if (count_ < 0 ? file_.eof() : done_ >= count_) return false;
    ++done_;
    row = readScratchRow(file_, n_);
    return true;
  }

 private:
  TextStreamReader& file_;
  int n_;
  int64_t count_;
  int64_t done_ = 0;
};

// Rows passed in memory, batch after batch; nextBatch gives nullptr at the end.
template <typename NextBatch>
class PassedRows {
 public:
  PassedRows(int n, NextBatch nextBatch) : n_(n), nextBatch_(std::move(nextBatch)) {}
  // The batches carry no header, so it is made from the same lines that scratchHeaderLines puts at
  // the top of the file.
  std::string headerLine(int k) { return scratchHeaderLine(n_, k); }
  bool next(ScratchRow& row) {
    // A loop rather than a single test, so that an empty batch is passed over instead of being
    // read beyond its end.
    while (!batch_ || at_ == batch_->rows.size()) {
      batch_ = nextBatch_();
      at_ = 0;
      if (!batch_) return false;
    }
    const PassedRow& passed = batch_->rows[at_++];
    if (passed.text < 0) {
      row = passed.row;
    } else {
      // The text is parsed under the scratch file's name, so an error reads the same as if the row
      // had come from the file.
      TextStreamReader text(batch_->texts[static_cast<std::size_t>(passed.text)], std::string(kScratchFile));
      row = readScratchRow(text, n_);
    }
    return true;
  }

 private:
  int n_;
  NextBatch nextBatch_;
  const RowBatch* batch_ = nullptr;
  std::size_t at_ = 0;
};

// Reads the scratch list's header and rows from rows and writes the result
// files.
template <typename Rows>
int64_t filterScratchRows(const DosFileSystem& fs, const RunParameters& params, const SpaceGroupEntry& group,
                          const RunState& run, Rows& rows, PsWriter& ps, FilterOutput& output) {
  const int n = run.n;
  int64_t written = 0;
  const RunFileNames names = runFileNames(params, run.plan);
  // Both tables are written beside their targets; the caller renames them
  // into place with the others when all are complete.
  TextWriter table = TextWriter::createReplacing(fs, names.table);
  // Created whether or not writeXyz is set; without it the cartesian table holds its header lines
  // alone.
  TextWriter cartesian = TextWriter::createReplacing(fs, names.cartesian);
  cartesian.write(cartesianHeaderLines(n));
  for (int k = 0; k < 3; ++k) table.writeLine(rows.headerLine(k));

  const ExtinctionContext extinction = makeExtinctionContext(n, group, run.inverse, run.plan, run.pointGroup);
  // One row at a time: the cartesian row ends with the result-table row, so
  // that is written once, after room for the cartesian start.
  char line[2 * kRowRoom + 2];
  // The result row is written at a fixed place in the middle of the buffer, which leaves kRowRoom
  // characters before it for the cartesian start.
  char* const resultStart = line + kRowRoom;
  ScratchRow row;
  int64_t sincePoll = 0;
  while (rows.next(row)) {
    // Extinct rows count towards the poll too, so a long stretch of them cannot delay a stop.
    if (++sincePoll == kRowsBetweenPolls) {
      sincePoll = 0;
      if (output.stop.stopRequested()) throw EscapeDuringRun{};
    }
    if (isExtinct(extinction, row.h)) continue;
    if (output.tableRows) output.tableRows->push_back(row.h);
    char* end = writeResultRow(resultStart, n, row);
    *end++ = '\r';
    *end++ = '\n';
    table.write(std::string_view(resultStart, static_cast<std::size_t>(end - resultStart)));
    ++written;
    if (params.writePs) plotReflection(ps, params, n, run.inverse, row.h, row.qi);
    if (params.writeXyz) {
      char start[kRowRoom];
      const std::size_t startLength = static_cast<std::size_t>(writeCartesianStart(start, row) - start);
      // The start's length is known only once it is written, so it is built apart and then copied
      // to end right at the result row. With 25 characters, begin is resultStart - 25, and one
      // write covers the whole line with its line end.
      char* const begin = resultStart - startLength;
      std::memcpy(begin, start, startLength);
      cartesian.write(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    }
  }

  table.writeLine(kHyphens59);
  table.writeLine(std::to_string(written) + "  reflections created  for  spacegroup: " + group.symbol);
  table.writeLine(kHyphens59);
  writeMatrixReport(table, params.matrixNumber, run.basis, run.inverse, params.latticeA, params.latticeC);
  // Catches a stop that came during the last rows since a poll. Up to here output.files has
  // received nothing from this pass.
  if (output.stop.stopRequested()) throw EscapeDuringRun{};
  output.files.add(table.closeStaged());
  output.files.add(cartesian.closeStaged());
  if (params.writePs) output.files.add(ps.closeStaged());
  return written;
}

}  // namespace

int64_t filterReflections(const DosFileSystem& fs, const RunParameters& params, const SpaceGroupEntry& group,
                          const RunState& run, const std::string& timeStamp, int64_t count, FilterOutput& output) {
  PsWriter ps;
  // The page has to be set up before the filter loop, which draws each surviving reflection onto
  // it.
  if (params.writePs) writePlotPage(ps, fs, runFileNames(params, run.plan).plot, params, run.plan, group, timeStamp);
  TextStreamReader scratch = TextStreamReader::open(fs, kScratchFile);
  TextRows rows(scratch, run.n, count);
  const int64_t written = filterScratchRows(fs, params, group, run, rows, ps, output);
  // Reached only when the pass has succeeded; an exception leaves the scratch list where it is.
  deleteFile(fs, kScratchFile);
  return written;
}

int64_t filterReflections(const DosFileSystem& fs, const RunParameters& params, const SpaceGroupEntry& group,
                          const RunState& run, const std::string& timeStamp, const RowBatch& kept,
                          FilterOutput& output) {
  PsWriter ps;
  if (params.writePs) writePlotPage(ps, fs, runFileNames(params, run.plan).plot, params, run.plan, group, timeStamp);
  bool given = false;
  // The first call sets given and returns the batch, the second returns nullptr, so the rows are
  // passed exactly once.
  PassedRows rows(run.n, [&]() -> const RowBatch* { return std::exchange(given, true) ? nullptr : &kept; });
  const int64_t written = filterScratchRows(fs, params, group, run, rows, ps, output);
  deleteFile(fs, kScratchFile);
  return written;
}

FilterPipeline::FilterPipeline(const DosFileSystem& fs, const RunParameters& params, const SpaceGroupEntry& group,
                               const RunState& run, FilterOutput& output) {
  pending_.rows.reserve(kBatchRows);
  // Signals (Ctrl-C) stay with the thread that polls for them: the worker
  // starts with them blocked.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    // The worker holds references to all five arguments, so they must outlive it, that is, until
    // finish() or the destructor has joined it.
    worker_ = std::thread([this, &fs, &params, &group, &run, &output] { work(fs, params, group, run, output); });
  } catch (...) {
    // If the thread cannot be started, the caller must still get its own signal mask back, or it
    // would go on with signals blocked.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

FilterPipeline::~FilterPipeline() {
  // After finish() the thread is already joined and nothing is left to do. Otherwise the flag
  // makes the worker's next nextBatch() throw Stopped, which work() catches.
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void FilterPipeline::handOver() {
  RowBatch next;
  {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    // Waits while four batches are queued, which bounds the memory used when the enumeration
    // outruns the filter. A failed worker takes no more batches, so failed_ must end the wait too.
    changed_.wait(lock, [this] { return failed_ || full_.size() < kQueueBatches; });
    waiting_ = false;
    if (failed_) {
      pending_.clear();  // the worker's error is thrown by finish()
      return;
    }
    full_.push_back(std::move(pending_));
    mostQueued_ = std::max(mostQueued_, full_.size());
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  changed_.notify_all();
  // A spare batch comes back with its old rows still in it. Clearing it here, outside the lock,
  // keeps its capacity for the next 4096 rows.
  next.clear();
  next.rows.reserve(kBatchRows);
  pending_ = std::move(next);
}

const RowBatch* FilterPipeline::nextBatch() {
  std::unique_lock lock(mutex_);
  // Calling this gives up the batch returned before: its storage goes to the producer for reuse,
  // so the old pointer's rows must no longer be read.
  spare_.push_back(std::move(current_));  // the first time an empty one, reserved when reused
  changed_.wait(lock, [this] { return stopped_ || ended_ || !full_.empty(); });
  // Tested before the queue, so an early end leaves queued batches unread.
  if (stopped_) throw Stopped{};
  // An empty queue at this point means ended_ is set; batches still queued at the end are
  // therefore read before nullptr is returned.
  if (full_.empty()) return nullptr;
  current_ = std::move(full_.front());
  full_.pop_front();
  lock.unlock();
  changed_.notify_all();
  // Read without the lock, since only the worker's side touches current_.
  return &current_;
}

std::size_t FilterPipeline::mostQueued() {
  std::lock_guard lock(mutex_);
  return mostQueued_;
}

bool FilterPipeline::producerWaiting() {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void FilterPipeline::work(const DosFileSystem& fs, const RunParameters& params, const SpaceGroupEntry& group,
                          const RunState& run, FilterOutput& output) {
  try {
    PassedRows rows(run.n, [this] { return nextBatch(); });
    // This writer is never opened, so params.writePs must be false for a pipeline run.
    PsWriter ps;  // no layer plot here
    written_ = filterScratchRows(fs, params, group, run, rows, ps, output);
  } catch (...) {
    std::lock_guard lock(mutex_);
    error_ = std::current_exception();
    failed_ = true;
  }
  // Wakes a producer that may be waiting for room in the queue, so that it sees failed_.
  changed_.notify_all();
}

int64_t FilterPipeline::finish() {
  // The last batch is usually only partly filled and must be queued before ended_ is set, or its
  // rows would be lost.
  if (!pending_.rows.empty()) handOver();
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  worker_.join();
  // The join above makes the worker's writes visible, so error_ and written_ are read without the
  // lock. Call finish() once only: a second join on the same thread would throw.
  if (error_) std::rethrow_exception(error_);
  return written_;
}

}  // namespace korvale
