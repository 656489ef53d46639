// The scratch list "tmp" between the two passes of a run, and the result
// files written from it: the result table, the cartesian table and the plot.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "generation/reflection.h"
#include "generation/run_state.h"
#include "params/run_parameters.h"
#include "platform/dos_files.h"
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

// The rows of the result and the cartesian table, without the line end.
std::string resultRow(int n, const ScratchRow& r);
std::string cartesianRow(int n, const ScratchRow& r);

// The same rows written into a buffer of kRowRoom characters, which each row
// reuses; they return the end of the row. (Nine number fields of at most
// fixedRoom(8, 5), six indices and the separators take less.)
inline constexpr std::size_t kRowRoom = 1024;
char* writeScratchRow(char* to, int n, const Reflection& r);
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

// The filter pass: reads count rows of the scratch list, drops the extinct
// reflections and writes the result table, the cartesian table and, when
// writePs is set, the layer plot; then deletes the scratch list. Returns the
// number of reflections written. The result files appear whole or not at all.
int64_t filterReflections(const DosFileSystem& fs, const RunParameters& params, const SpaceGroupEntry& group,
                          const RunState& run, const std::string& timeStamp, int64_t count);

// The filter pass of a run without the layer plot, run on a thread of its own
// beside the enumeration: the scratch list's text is handed over in blocks
// as it is written, through a queue of a few blocks, and read as the file
// would be. Destroyed before finish() has returned, it stops the worker and
// joins it; the worker's result files are then discarded.
class FilterPipeline {
 public:
  FilterPipeline(const DosFileSystem& fs, const RunParameters& params, const SpaceGroupEntry& group,
                 const RunState& run);
  ~FilterPipeline();
  FilterPipeline(const FilterPipeline&) = delete;
  FilterPipeline& operator=(const FilterPipeline&) = delete;

  // The same text as written to the scratch list, in order.
  void write(std::string_view text) {
    pending_.append(text);
    if (pending_.size() >= kBlockSize) handOver();
  }
  // Ends the text, waits for the worker and returns the number of
  // reflections written; the worker's error, if any, is thrown here.
  int64_t finish();

  static constexpr std::size_t kBlockSize = TextStreamReader::kBlockSize;
  static constexpr std::size_t kQueueBlocks = 4;

 private:
  struct Stopped {};
  void handOver();
  std::size_t take(char* to, std::size_t room);  // the worker's side
  void work(const DosFileSystem& fs, const RunParameters& params, const SpaceGroupEntry& group,
            const RunState& run);

  std::string pending_;                  // the producer's block being filled
  std::string current_;                  // the worker's block being read
  std::size_t currentPos_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> full_;         // blocks not read yet
  std::vector<std::string> spare_;       // read blocks, for reuse
  bool ended_ = false;                   // no more text
  bool stopped_ = false;                 // the run ended early
  bool failed_ = false;                  // the worker has given up
  std::exception_ptr error_;
  int64_t written_ = 0;
  std::thread worker_;
};

}  // namespace korvale
