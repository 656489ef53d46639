// xraylib's functions, loaded from its shared library at their first use:
// a run without a structure model does not pay for loading it.
#pragma once

#include <xraylib/xraylib.h>

#include <string>

namespace korvale {

struct XraylibFunctions {
  decltype(&::SymbolToAtomicNumber) symbolToAtomicNumber = nullptr;
  decltype(&::FF_Rayl) formFactorRayleigh = nullptr;
  decltype(&::xrl_error_free) errorFree = nullptr;
};

// The functions, or nullptr when the library or one of them cannot be
// loaded (then why, into problem when given).
const XraylibFunctions* xraylibFunctions(std::string* problem = nullptr);

}  // namespace korvale
