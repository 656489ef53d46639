// The scratch list "tmp" between the two passes of a run, and the result
// files written from it: the result table, the cartesian table and the plot.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "generation/reflection.h"
#include "generation/run_state.h"
#include "params/run_parameters.h"
#include "platform/dos_files.h"
#include "platform/stop_token.h"
#include "spacegroups/space_group_table.h"

namespace korvale {

inline constexpr std::string_view kScratchFile = "tmp";

// The three header lines of the scratch list (and of the result table).
std::string scratchHeaderLines(int n);
// One scratch-list row with its line end.
std::string scratchRow(int n, const Reflection& r);

// A scratch-list row read back: theta, d and qi in single precision.
struct ScratchRow {
  IndexVector h;
  float theta = 0;
  float d = 0;
  float qi = 0;
  double x = 0;
  double y = 0;
  double z = 0;
};

// Reads the next row (n indices, then theta, d, qi, x, y, z) and moves to the
// next line. A malformed number ends the program with run-time error 106, a
// row cut short by the end of the file with run-time error 100.
ScratchRow readScratchRow(TextStreamReader& file, int n);

// Scratch-list rows handed from the enumeration to the filter pass in memory,
// in the order they were written: each as it is read back (writeScratchRow), or
// the few that need it as their text, read as the file's rows are.
struct PassedRow {
  ScratchRow row;
  int32_t text = -1;  // index into RowBatch::texts, or -1
};
struct RowBatch {
  std::vector<PassedRow, PresentPagesAllocator<PassedRow>> rows;
  std::vector<std::string> texts;

  // The row as writeScratchRow read it back, and its text.
  void add(const ScratchRow& row, bool decided, std::string_view text) {
    PassedRow& passed = rows.emplace_back();
    if (decided) {
      passed.row = row;
    } else {
      passed.text = static_cast<int32_t>(texts.size());
      texts.emplace_back(text);
    }
  }
  void clear() {
    rows.clear();
    texts.clear();
  }
};

// The rows of the result and the cartesian table, without the line end.
std::string resultRow(int n, const ScratchRow& r);
std::string cartesianRow(int n, const ScratchRow& r);

// The same rows written into a buffer of kRowRoom characters, which each row
// reuses; they return the end of the row. (Nine number fields of at most
// fixedRoom(8, 5), six indices and the separators take less.)
inline constexpr std::size_t kRowRoom = 1024;
char* writeScratchRow(char* to, int n, const Reflection& r);
// The same row, and in readBack the row that readScratchRow reads back from
// its text, found from r's values without the text: each number is the float
// or double nearest the decimal the row shows. decided is false, readBack
// undefined, where the values cannot say that alone (a number beyond the
// exactly handled range, or one that writeFixed hands to its exact rule);
// then only the text can.
char* writeScratchRow(char* to, int n, const Reflection& r, ScratchRow& readBack, bool& decided);
char* writeResultRow(char* to, int n, const ScratchRow& r);
char* writeCartesianRow(char* to, int n, const ScratchRow& r);
std::string cartesianHeaderLines(int n);

// The files a run writes, named here only: "DATA\\" + data file name,
// "XYZ\\" + base name + ".xyz" and "PS\\" + base name + ".PS".
struct RunFileNames {
  std::string table;
  std::string cartesian;
  std::string plot;
};
RunFileNames runFileNames(const RunParameters& params, const RunPlan& plan);

// What the filter pass hands back besides its count, and what it asks.
struct FilterOutput {
  // The result files, written whole and checked under their temporary names;
  // none is in place yet.
  StagedFiles files;
  // When set, the index vectors of the result table's rows are appended, in
  // the table's order.
  std::vector<IndexVector>* tableRows = nullptr;
  // Asked every kRowsBetweenPolls rows (on the worker's thread for a
  // FilterPipeline): a stop ends the pass with EscapeDuringRun.
  StopToken stop;
};
inline constexpr int64_t kRowsBetweenPolls = 1024;

// The filter pass: reads count rows of the scratch list, drops the extinct
// reflections and writes the result table, the cartesian table and, when
// writePs is set, the layer plot into output.files; then deletes the scratch
// list. Returns the number of reflections written.
int64_t filterReflections(const DosFileSystem& fs, const RunParameters& params, const SpaceGroupEntry& group,
                          const RunState& run, const std::string& timeStamp, int64_t count, FilterOutput& output);
// The same pass over the scratch list's rows kept in memory as the
// enumeration wrote them, instead of reading the file back; the file is
// deleted at the end all the same.
int64_t filterReflections(const DosFileSystem& fs, const RunParameters& params, const SpaceGroupEntry& group,
                          const RunState& run, const std::string& timeStamp, const RowBatch& rows,
                          FilterOutput& output);

// The filter pass of a run without the layer plot, run on a thread of its own
// beside the enumeration: the scratch list's rows are handed over in batches
// as they are written, through a queue of a few batches. Destroyed before
// finish() has returned, it stops the worker and joins it; the worker's
// result files are then discarded. The worker fills output, which the caller
// reads after finish().
class FilterPipeline {
 public:
  FilterPipeline(const DosFileSystem& fs, const RunParameters& params, const SpaceGroupEntry& group,
                 const RunState& run, FilterOutput& output);
  ~FilterPipeline();
  FilterPipeline(const FilterPipeline&) = delete;
  FilterPipeline& operator=(const FilterPipeline&) = delete;

  // The next row after the header, as RowBatch::add takes it.
  void add(const ScratchRow& row, bool decided, std::string_view text) {
    pending_.add(row, decided, text);
    if (pending_.rows.size() >= kBatchRows) handOver();
  }
  // Ends the rows, waits for the worker and returns the number of
  // reflections written; the worker's error, if any, is thrown here.
  int64_t finish();

  static constexpr std::size_t kBatchRows = 4096;
  static constexpr std::size_t kQueueBatches = 4;

  // For tests of the queue: the most batches it has held at once, and
  // whether the producer is waiting for room in it.
  std::size_t mostQueued();
  bool producerWaiting();

 private:
  struct Stopped {};
  void handOver();
  const RowBatch* nextBatch();  // the worker's side; nullptr at the end
  void work(const DosFileSystem& fs, const RunParameters& params, const SpaceGroupEntry& group, const RunState& run,
            FilterOutput& output);

  RowBatch pending_;  // the producer's batch being filled
  RowBatch current_;  // the worker's batch being read
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<RowBatch> full_;    // batches not read yet
  std::vector<RowBatch> spare_;  // read batches, for reuse
  bool ended_ = false;           // no more rows
  bool stopped_ = false;         // the run ended early
  bool failed_ = false;          // the worker has given up
  bool waiting_ = false;         // the producer waits for room
  std::size_t mostQueued_ = 0;
  std::exception_ptr error_;
  int64_t written_ = 0;
  std::thread worker_;
};

}  // namespace korvale
