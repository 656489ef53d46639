/*
 * Gives tests scratch directories, byte-exact file access and an adjustable number of proof cases.
 * A TempDir owns its directory from construction to destruction, so its paths are dead afterwards.
 * Reading and writing both use binary mode, which keeps the line ends made by crlf unchanged.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace korvale::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("korvale-test-" + std::to_string(rd()));
    // False means that the name already exists, so another is drawn; other errors throw at once.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restores the owner's rights first, in case a test made the directory read-only. The error
  // codes keep the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(const std::string& relative, const std::string& content) const {
  fs::path p = path_ / relative;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
  return p;
}

std::string TempDir::read(const std::string& relative) const { return readFile(path_ / relative); }

bool TempDir::exists(const std::string& relative) const { return fs::exists(path_ / relative); }

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path sourceDir() { return KORVALE_SOURCE_DIR; }
fs::path binaryDir() { return KORVALE_BINARY_DIR; }

std::string crlf(std::initializer_list<std::string> lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

int64_t proofCases(int64_t normal) {
  if (const char* text = std::getenv("KORVALE_PROOF_VALUES")) {
    const long long wanted = std::atoll(text);
    // Text that is not a number reads as 0 and falls through to the build's default.
    if (wanted > 0) return wanted;
  }
#if defined(__SANITIZE_ADDRESS__)
  return normal / 20;
#else
  return normal;
#endif
}

}  // namespace korvale::testing
