// The scratch list "tmp" between the two passes of a run, and the result
// files written from it: the result table, the cartesian table and the plot.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace korvale
