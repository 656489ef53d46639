/*
 * Checks a working directory for what a run needs, and prepares one from the shipped files. Both
 * look names up through DosFileSystem, so they agree on what is there. prepareDirectory works in a
 * fixed order: the directory, the folders, then the files that go into them. It stops at the first
 * failure and leaves what was finished before, so a second call keeps those files and goes on with
 * the rest.
 */
#include "batch/init_directory.h"

#include <sysexits.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "matrices/matrix_file.h"
#include "params/configuration.h"
#include "spacegroups/space_group_table.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

// checkInputs lists its needed flags in this same order, so a change here must be made there too.
constexpr std::string_view kResultFolders[] = {"DATA", "XYZ", "PS"};

// Anything under the name, a dangling link included: never written over.
bool taken(const fs::path& path) {
  // When the status cannot be read, ec is set and the answer is false; the later attempt to create
  // the path then reports the trouble.
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::string counted(int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

}  // namespace

std::vector<MissingInput> checkInputs(const DosFileSystem& dosFs, RunParameters& params, std::optional<bool> plot) {
  std::vector<MissingInput> missing;
  std::error_code ec;
  for (std::string_view name : {kConfigurationFile, kSpaceGroupFile, std::string_view(kMatrixFileName)})
    if (!fs::exists(dosFs.resolve(name), ec)) missing.push_back({std::string(name)});
  bool configured = false;
  // The configuration is read only when all three files are there; otherwise params stays as it
  // came and, without a plot choice, PS is asked for as well.
  if (missing.empty()) {
    configured = readConfiguration(dosFs, params);
    if (!configured) missing.push_back({std::string(kConfigurationFile), false, true});
  }
  // Every run writes the cartesian table, with rows or without.
  const bool needed[] = {true, true, plot ? *plot : !configured || params.writePs};
  for (std::size_t i = 0; i < std::size(kResultFolders); ++i)
    if (needed[i] && !fs::exists(dosFs.resolve(kResultFolders[i]), ec))
      missing.push_back({std::string(kResultFolders[i]), true});
  return missing;
}

std::string missingInputsReport(const std::vector<MissingInput>& missing) {
  std::string text;
  bool absent = false;
  for (const MissingInput& input : missing) {
    text += "korvale-batch: " + std::string(input.folder ? "folder " : "") + input.name +
            (input.unreadable ? " cannot be read\n" : " not found in this directory\n");
    absent = absent || !input.unreadable;
  }
  // --init overwrites nothing, so it cannot mend a file that is there.
  if (absent)
    text +=
        "korvale-batch: korvale-batch --init prepares this directory: it copies the shipped files into\n"
        "korvale-batch: SYSTEM, tables and models and creates DATA, XYZ and PS, overwriting nothing\n";
  return text;
}

int prepareDirectory(const fs::path& dir, std::span<const ShippedFile> files, std::ostream& out, std::ostream& err) {
  fs::path shownDir = fs::absolute(dir).lexically_normal();
  // A trailing slash leaves an empty last part: /tmp/work/ has no filename, and its parent_path is
  // /tmp/work.
  if (shownDir.filename().empty()) shownDir = shownDir.parent_path();
  auto cannot = [&](const std::string& what, const std::string& reason) {
    err << "korvale-batch: --init: cannot create " << what << ": " << reason << "\n";
    return EX_CANTCREAT;
  };
  int foldersMade = 0, filesMade = 0, filesKept = 0;
  std::error_code ec;
  // is_directory follows links, so a link to a folder is accepted as the working directory;
  // whatever else bears the name is refused.
  if (!fs::is_directory(dir, ec)) {
    if (taken(dir)) return cannot("the working directory " + shownDir.string(), "it is there and is not a folder");
    fs::create_directories(dir, ec);
    if (ec) return cannot("the working directory " + shownDir.string(), ec.message());
    out << "created folder " << shownDir.string() << "\n";
    ++foldersMade;
  }

  // Names are found as the program finds them, whatever their case.
  const DosFileSystem dosFs{dir};
  auto shown = [&](const fs::path& path) { return path.lexically_relative(dir).generic_string(); };
  std::vector<std::string_view> folders;
  for (const ShippedFile& file : files) folders.push_back(file.folder);
  folders.insert(folders.end(), std::begin(kResultFolders), std::end(kResultFolders));
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // Files that share a folder name it again, and only the first mention counts. With A, A, B the
    // search for the second A ends at index 0, not 1, so it is skipped.
    if (std::find(folders.begin(), folders.begin() + i, folders[i]) != folders.begin() + i) continue;
    const fs::path path = dosFs.resolve(folders[i]);
    if (fs::is_directory(path, ec)) continue;
    if (taken(path)) return cannot("the folder " + shown(path), "a file of that name is there");
    fs::create_directory(path, ec);
    if (ec) return cannot("the folder " + shown(path), ec.message());
    out << "created folder " << shown(path) << "\n";
    ++foldersMade;
  }

  for (const ShippedFile& file : files) {
    const fs::path path = dosFs.resolve(std::string(file.folder) + "\\" + std::string(file.name));
    bool kept = taken(path);
    std::FILE* f = nullptr;
    int openError = 0;
    if (!kept) {
      // "x": never opens a file that is there, even one made since the check.
      f = std::fopen(path.c_str(), "wbx");
      // Saved at once, since a later library call may change errno.
      if (!f) openError = errno;
      // EEXIST here means the file appeared after the check, so it is counted as kept, not
      // reported as a failure.
      kept = openError == EEXIST;
    }
    if (kept) {
      out << "kept " << shown(path) << " (already there)\n";
      ++filesKept;
      continue;
    }
    if (!f) return cannot(shown(path), std::strerror(openError));
    bool written = std::fwrite(file.bytes.data(), 1, file.bytes.size(), f) == file.bytes.size();
    int problem = written ? 0 : errno;
    // fclose writes out what is still buffered, so a full disk may show only here; an fwrite error
    // already noted is not replaced by this one.
    if (std::fclose(f) != 0 && written) {
      written = false;
      problem = errno;
    }
    if (!written) {
      fs::remove(path, ec);  // no half-written file stays
      // errno may still be 0 after a short write, and strerror(0) would describe success, so EIO
      // is reported then.
      return cannot(shown(path), std::strerror(problem != 0 ? problem : EIO));
    }
    out << "created " << shown(path) << "\n";
    ++filesMade;
  }
  out << shownDir.string() << " is prepared: " << counted(filesMade, "file") << " and "
      << counted(foldersMade, "folder") << " created, " << counted(filesKept, "file") << " kept\n";
  return 0;
}

}  // namespace korvale
