// The configuration file SYSTEM\korvale.cfg that keeps the run parameters
// between program runs: eleven label and value line pairs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "params/run_parameters.h"
#include "platform/dos_files.h"

namespace korvale {

inline constexpr std::string_view kConfigurationFile = "SYSTEM\\korvale.cfg";
inline constexpr std::string_view kConfigurationMissingMessage = "File KORVALE.CFG not in this directory !";
inline constexpr std::string_view kConfigurationUnreadableMessage = "File KORVALE.CFG cannot be read !";

// Why the file could not be read: not there, or there and unreadable (a
// folder of that name, no permission).
std::string_view configurationFailureMessage(const DosFileSystem& fs);

// What makes the values unusable for the powder files, or nothing: their
// structure factors, d spacings and match divide by a, by c in a
// five-dimensional run (n = 5; n = 0 when not known: c is not looked at) and
// by the wavelength, so each must be positive. The message names the value
// and its entry ("SYSTEM\korvale.cfg #4 lattice constant a = 0.00000 ...").
std::optional<std::string> powderParameterProblem(const RunParameters& params, int n);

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
