// PNG files of screen pictures (snapshots for tests and documentation).
#pragma once

#include <filesystem>
#include <optional>

#include "display/display_backend.h"

namespace korvale {

// Writes an 8-bit RGB PNG; false when the file cannot be written.
bool writePng(const std::filesystem::path& path, const RgbImage& image);
// Reads an 8-bit RGB PNG as written by writePng; nothing when it cannot.
std::optional<RgbImage> readPng(const std::filesystem::path& path);

}  // namespace korvale
