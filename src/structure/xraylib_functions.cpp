/*
 * Loads the xraylib shared library at run time and hands out pointers to three of its functions,
 * or the reason why they cannot be had.
 */
#include "structure/xraylib_functions.h"

#include <dlfcn.h>

namespace korvale {

namespace {

struct Loaded {
  XraylibFunctions functions;
  bool ok = false;
  std::string problem;
};

template <typename F>
bool take(void* library, const char* name, F& to, std::string& problem) {
  to = reinterpret_cast<F>(dlsym(library, name));
  if (!to) problem = std::string(KORVALE_XRAYLIB_SONAME ": no function ") + name;
  return to != nullptr;
}

Loaded load() {
  Loaded l;
  // The handle is not closed, so the function pointers stay valid after load returns.
  void* library = dlopen(KORVALE_XRAYLIB_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    l.problem = why ? why : KORVALE_XRAYLIB_SONAME " cannot be loaded";
    return l;
  }
  XraylibFunctions& f = l.functions;
  // && stops at the first missing function, which is the one the message names.
  l.ok = take(library, "SymbolToAtomicNumber", f.symbolToAtomicNumber, l.problem) &&
         take(library, "FF_Rayl", f.formFactorRayleigh, l.problem) &&
         take(library, "xrl_error_free", f.errorFree, l.problem);
  return l;
}

}  // namespace

const XraylibFunctions* xraylibFunctions(std::string* problem) {
  // Loaded once, on the first call; a failure is remembered and not tried again.
  static const Loaded loaded = load();
  if (!loaded.ok && problem) *problem = loaded.problem;
  return loaded.ok ? &loaded.functions : nullptr;
}

}  // namespace korvale
