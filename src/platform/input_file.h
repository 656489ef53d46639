// A file named on the command line (a peak list, a structure model), read
// whole with bounds: a device or a folder is refused, a pipe is read like a
// file, and a wait for a pipe's writer gives way to a stop request.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/input_problem.h"
#include "platform/stop_token.h"

namespace korvale {

// Reads the file at exactly this path into text, at most maxBytes. stop is
// asked every tenth of a second while a pipe has no
// data yet.
std::optional<InputProblem> readInputFile(const std::string& path, std::size_t maxBytes, std::string& text,
                                          const StopToken& stop = {});

}  // namespace korvale
