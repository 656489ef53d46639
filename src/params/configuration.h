// The configuration file SYSTEM\korvale.cfg that keeps the run parameters
// between program runs: eleven label and value line pairs.
#pragma once

#include <string_view>

#include "params/run_parameters.h"
#include "platform/dos_files.h"

namespace korvale {

inline constexpr std::string_view kConfigurationFile = "SYSTEM\\korvale.cfg";
inline constexpr std::string_view kConfigurationMissingMessage = "File KORVALE.CFG not in this directory !";

// The 23 lines of the file, CR LF line ends.
std::string configurationText(const RunParameters& params);

// The parameters as a save stores them and a read gives them back (reals to
// five decimals): the values a run works with, the file left as it is.
RunParameters storedParameters(const RunParameters& params);

// Replaces the file atomically; a failed write leaves the old file in place
// and ends the program with a run-time error naming the file.
void writeConfiguration(const DosFileSystem& fs, const RunParameters& params);

// Fills params from the file. Returns false, changing nothing, when the file
// cannot be opened. An invalid number ends the program with run-time error
// 106, a value missing at the end of the file with run-time error 100; in
// both cases params is left unchanged. A marker that never occurs stops the
// reading there: that field and the ones after it keep their values.
bool readConfiguration(const DosFileSystem& fs, RunParameters& params);
void readConfiguration(TextReader& file, RunParameters& params);

}  // namespace korvale
