// A shared library opened while the program runs, by its soname, and the
// functions taken from it by name: for the libraries only some runs need, so
// that a run which does not need one does not pay for loading it.
#pragma once

#include <string>

namespace korvale {

struct SharedLibrary {
  std::string soname;
  void* handle = nullptr;  // nullptr when it could not be opened
  // Why the library, or the first function asked of it, is missing, naming
  // the library; empty while everything asked for is there.
  std::string problem;
};

// Opens the library with its symbols kept to itself. It stays open to the
// end of the program, as the functions taken from it are kept.
SharedLibrary openSharedLibrary(const std::string& soname);

// The address of the symbol, or nullptr (also when the library is not open).
// A missing symbol is no problem here: for what the library may lack.
void* findSymbol(const SharedLibrary& library, const char* name);

// Takes the function into to; when the function is missing, to is nullptr
// and the library's problem names it (unless it already has a problem).
template <typename Function>
bool takeFunction(SharedLibrary& library, const char* name, Function& to) {
  to = reinterpret_cast<Function>(findSymbol(library, name));
  if (!to && library.problem.empty()) library.problem = library.soname + ": no function " + name;
  return to != nullptr;
}

}  // namespace korvale
