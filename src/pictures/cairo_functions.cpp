#include "pictures/cairo_functions.h"

#include <cstdlib>

#include "platform/shared_library.h"

namespace korvale {

namespace {

struct Loaded {
  SharedLibrary library;
  CairoFunctions functions;
};

// The library as loaded, for the release at exit; constructed before any
// load, so that it outlives the release.
SharedLibrary loadedLibrary;

// At exit, cairo's and fontconfig's caches are given back (every cairo
// object is gone by then), so that a leak checker sees no leak of theirs.
void releaseCaches() {
  for (const char* name : {"cairo_debug_reset_static_data", "FcFini"}) {
    // Found in cairo or, for FcFini, in fontconfig, which cairo loads.
    if (auto release = reinterpret_cast<void (*)()>(findSymbol(loadedLibrary, name))) release();
  }
}

Loaded load() {
  Loaded l;
  l.library = openSharedLibrary(KORVALE_CAIRO_SONAME);
  // The library's problem names the first one missing.
#define KORVALE_CAIRO_TAKE(name) takeFunction(l.library, "cairo_" #name, l.functions.name);
  KORVALE_CAIRO_FUNCTIONS(KORVALE_CAIRO_TAKE)
#undef KORVALE_CAIRO_TAKE
  if (l.library.problem.empty()) {
    loadedLibrary = l.library;
    std::atexit(releaseCaches);
  }
  return l;
}

}  // namespace

const CairoFunctions* cairoFunctions(std::string* problem) {
  static const Loaded loaded = load();
  const bool ok = loaded.library.problem.empty();
  if (!ok && problem) *problem = loaded.library.problem;
  return ok ? &loaded.functions : nullptr;
}

}  // namespace korvale
