// korvale-batch's command line: one table of its options (name, value, the
// value's check, default, help, the options each needs or excludes), from
// which the parser, the checks between options and --help are made.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pictures/zone_plot.h"
#include "scan/scan_reader.h"
#include "structure/pattern.h"

namespace korvale {

struct BatchOptions {
  bool exhaustive = false;
  bool help = false;
  bool merge = false;
  std::optional<std::string> peaks;  // --match
  std::optional<std::string> scan;   // --scan: a measured scan
  std::optional<ScanSigma> sigma;    // how the scan's sigma is made, when it gives none
  std::optional<int> background;     // the order of the scan's background
  bool findPeaks = false;            // write the scan's peaks as a peak file
  bool index = false;                // index the scan's peaks as --match does a peak file
  std::optional<double> tolerance;   // degrees 2theta
  std::optional<double> search;      // per cent
  std::optional<double> zero;        // degrees 2theta, fixed
  bool dSpacings = false;            // PEAKS lists d in Angstrom
  bool rankGroups = false;
  std::optional<std::string> model;  // --model
  bool simulate = false;
  std::optional<double> step;  // degrees 2theta
  std::optional<PeakWidth> width;
  bool noWait = false;               // end at once when another run holds the directory
  std::optional<std::string> init;   // --init: the directory to prepare
  std::optional<std::string> zone;   // --zone: the axis as written (checked against the run)
  std::optional<double> gMax;        // 1/Angstrom
  std::optional<double> excitation;  // 1/Angstrom
  std::optional<double> kiloVolts;
  std::optional<double> thickness;  // Angstrom
  std::optional<IntensityScale> intensity;
  std::optional<double> a6d;  // Angstrom: a published hypercubic edge instead of the configured a
  bool a6dSubcell = false;    // a6d is the P subcell's of an F phase
};

// Reads the arguments (argv[1] on) into options; returns what is wrong
// when one is not understood or options do not fit together.
std::optional<std::string> parseBatchArguments(int argc, char** argv, BatchOptions& options);

// The text of --help, made from the table.
std::string batchHelp();

}  // namespace korvale
