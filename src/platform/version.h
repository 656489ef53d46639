// The programs' version, one constant for korvale, korvale-batch and the
// Python module.
#pragma once

#include <string_view>

namespace korvale {

inline constexpr std::string_view kVersion = "1.1.0";

}  // namespace korvale
