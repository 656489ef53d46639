// The files that come with the program (data/SYSTEM, data/tables and
// data/models of the source tree), compiled into korvale-batch, so that an
// installed copy prepares a working directory wherever it stands.
#pragma once

#include <span>
#include <string_view>

namespace korvale {

struct ShippedFile {
  std::string_view folder;  // of the working directory: "SYSTEM", "tables", "models"
  std::string_view name;
  std::string_view bytes;
};

// In the order SYSTEM, tables, models, each folder's files sorted by name.
std::span<const ShippedFile> shippedFiles();

}  // namespace korvale
