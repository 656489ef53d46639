/*
 * Opens the xraylib shared library on first use and hands out its function pointers only if the
 * library and each function were found.
 */
#include "structure/xraylib_functions.h"

#include "platform/shared_library.h"

namespace korvale {

namespace {

struct Loaded {
  SharedLibrary library;
  XraylibFunctions functions;
};

Loaded load() {
  Loaded l;
  l.library = openSharedLibrary(KORVALE_XRAYLIB_SONAME);
  XraylibFunctions& f = l.functions;
  // The library's problem names the first one missing.
  takeFunction(l.library, "SymbolToAtomicNumber", f.symbolToAtomicNumber);
  takeFunction(l.library, "FF_Rayl", f.formFactorRayleigh);
  takeFunction(l.library, "xrl_error_free", f.errorFree);
  return l;
}

}  // namespace

const XraylibFunctions* xraylibFunctions(std::string* problem) {
  // Initialised once, even with concurrent callers; it keeps the library object alongside its
  // pointers, and a failed load is not retried.
  static const Loaded loaded = load();
  const bool ok = loaded.library.problem.empty();
  if (!ok && problem) *problem = loaded.library.problem;
  return ok ? &loaded.functions : nullptr;
}

}  // namespace korvale
