/*
 * Wraps dlopen and dlsym so that a failed load is reported as text in the returned struct.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace korvale {

SharedLibrary openSharedLibrary(const std::string& soname) {
  SharedLibrary library;
  library.soname = soname;
  library.handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library.handle) {
    // Reading the message also clears it, so dlerror is called once and its result kept.
    const char* why = dlerror();
    library.problem = why ? why : soname + " cannot be loaded";
  }
  return library;
}

void* findSymbol(const SharedLibrary& library, const char* name) {
  return library.handle ? dlsym(library.handle, name) : nullptr;
}

}  // namespace korvale
