// Helpers shared by the test binaries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvale::testing {

// A fresh directory under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file below the directory (creating folders), exactly these bytes.
  std::filesystem::path write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);

// Cases per proof of a shorter way against the plain one: normal in the
// normal build; the sanitizer build, many times slower per case, takes a
// twentieth. KORVALE_PROOF_VALUES sets the number for either.
int64_t proofCases(int64_t normal);
std::filesystem::path sourceDir();  // the repository root
std::filesystem::path binaryDir();  // the build tree

// Joins lines with CR LF, each line ended by one.
std::string crlf(std::initializer_list<std::string> lines);

}  // namespace korvale::testing
