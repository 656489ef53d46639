// korvale-batch's command line: one table of its options (name, value, the
// value's check, default, help, the options each needs or excludes), from
// which the parser, the checks between options and --help are made.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "params/run_parameters.h"
#include "pictures/zone_plot.h"
#include "scan/scan_reader.h"
#include "spacegroups/space_group_table.h"
#include "structure/pattern.h"

namespace korvale {

// A run's parameters given on the command line, each in place of the
// configuration file's value (nothing: the file's).
struct ParameterOptions {
  std::optional<std::string> group;  // a slot number or a symbol, looked up in the table
  std::optional<int> matrix;
  std::optional<std::string> orders;  // as typed, checked
  std::optional<double> a, c;
  std::optional<double> wavelength;
  std::optional<std::string> doublet;  // the doublet's name when one was given: its K-alpha1 is taken
  std::optional<double> thetaMin, thetaMax;
  std::optional<double> qiMax;
  std::optional<std::string> output;
  std::optional<bool> xyz;
  std::optional<bool> ps;
  std::optional<int> layer;
  bool save = false;  // write them into the configuration file
};

struct BatchOptions {
  ParameterOptions parameters;
  bool version = false;
  bool exhaustive = false;
  bool help = false;
  bool merge = false;
  std::optional<std::string> peaks;  // --match
  std::optional<std::string> scan;   // --scan: a measured scan
  std::optional<ScanSigma> sigma;    // how the scan's sigma is made, when it gives none
  std::optional<int> background;     // the order of the scan's background
  bool findPeaks = false;            // write the scan's peaks as a peak file
  bool index = false;                // index the scan's peaks as --match does a peak file
  bool fit = false;                  // a Le Bail fit of the scan
  std::optional<double> tolerance;   // degrees 2theta
  std::optional<double> search;      // per cent
  std::optional<double> zero;        // degrees 2theta, fixed
  bool dSpacings = false;            // PEAKS lists d in Angstrom
  bool rankGroups = false;
  std::optional<std::string> model;  // --model
  std::optional<std::string> hkl;    // --hkl: index vectors listed by the user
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

// Sets the given parameters into params (the group symbol looked up in
// table); what is wrong (a symbol not in it), or nothing.
std::optional<std::string> applyParameterOptions(const ParameterOptions& given, const SpaceGroupTable& table,
                                                 RunParameters& params);

// The text of --help, made from the table.
std::string batchHelp();

}  // namespace korvale
