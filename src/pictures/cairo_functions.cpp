#include "pictures/cairo_functions.h"

#include <dlfcn.h>

#include <cstdlib>

namespace korvale {

namespace {

struct Loaded {
  CairoFunctions functions;
  bool ok = false;
  std::string problem;
};

void* loadedLibrary = nullptr;

// At exit, cairo's and fontconfig's caches are given back (every cairo
// object is gone by then), so that a leak checker sees no leak of theirs.
void releaseCaches() {
  for (const char* name : {"cairo_debug_reset_static_data", "FcFini"}) {
    // Found in cairo or, for FcFini, in fontconfig, which cairo loads.
    if (auto release = reinterpret_cast<void (*)()>(dlsym(loadedLibrary, name))) release();
  }
}

Loaded load() {
  Loaded l;
  void* library = dlopen(KORVALE_CAIRO_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    l.problem = why ? why : KORVALE_CAIRO_SONAME " cannot be loaded";
    return l;
  }
  l.ok = true;
#define KORVALE_CAIRO_TAKE(name)                                                                   \
  l.functions.name = reinterpret_cast<decltype(l.functions.name)>(dlsym(library, "cairo_" #name)); \
  if (l.ok && !l.functions.name) {                                                                 \
    l.ok = false;                                                                                  \
    l.problem = KORVALE_CAIRO_SONAME ": no function cairo_" #name;                                 \
  }
  KORVALE_CAIRO_FUNCTIONS(KORVALE_CAIRO_TAKE)
#undef KORVALE_CAIRO_TAKE
  if (l.ok) {
    loadedLibrary = library;
    std::atexit(releaseCaches);
  }
  return l;
}

}  // namespace

const CairoFunctions* cairoFunctions(std::string* problem) {
  static const Loaded loaded = load();
  if (!loaded.ok && problem) *problem = loaded.problem;
  return loaded.ok ? &loaded.functions : nullptr;
}

}  // namespace korvale
