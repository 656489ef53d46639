// korvale-batch and the working directory itself: what a run needs and does
// not find there, and --init, which prepares one with the shipped files.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "batch/shipped_files.h"
#include "params/run_parameters.h"
#include "platform/dos_files.h"

namespace korvale {

struct MissingInput {
  std::string name;  // a DOS name: "SYSTEM\qspgr.dat", "XYZ"
  bool folder = false;
  bool unreadable = false;  // there, but it cannot be opened
};

// What a run in fs's directory needs and does not find: the three files of
// SYSTEM, then the result folders. The configuration is read into params
// when the three files are there; PS counts only when that run draws the
// plot (or when there is no configuration to tell). A configuration with a bad value ends
// the program with its run-time error, as a run would.
// plot: the plot switched on or off for this run in place of the file's.
std::vector<MissingInput> checkInputs(const DosFileSystem& fs, RunParameters& params,
                                      std::optional<bool> plot = std::nullopt);

// One line for each, then the line that points to --init.
std::string missingInputsReport(const std::vector<MissingInput>& missing);

// Prepares dir (created when missing) as scripts/run.sh always did: the
// folders of the files and DATA, XYZ, PS, then every file that is not there
// yet. A file or folder already there, under any case of its name, is kept
// as it is. Writes one line per file and folder and a summary to out;
// returns 0, or EX_CANTCREAT with the reason on err when dir, a folder or a
// file cannot be created (the files made until then stay, each one whole).
int prepareDirectory(const std::filesystem::path& dir, std::span<const ShippedFile> files, std::ostream& out,
                     std::ostream& err);

}  // namespace korvale
