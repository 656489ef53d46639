// A file named on the command line (a peak list, a structure model), read
// whole with bounds: a device or a folder is refused, a pipe is read like a
// file, and a wait for a pipe's writer gives way to a stop request.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/stop_token.h"

namespace korvale {

// Why an input file cannot be used. code: 66 missing, unreadable, a device or
// a folder; 65 larger than any real file of its kind; 130 a stop was asked for.
struct InputFileProblem {
  int code = 0;
  std::string message;  // names the file
};

// Reads the file at exactly this path into text, at most maxBytes. stop is
// asked every tenth of a second while a pipe has no
// data yet.
std::optional<InputFileProblem> readInputFile(const std::string& path, std::size_t maxBytes, std::string& text,
                                              const StopToken& stop = {});

}  // namespace korvale
