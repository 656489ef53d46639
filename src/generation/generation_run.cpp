#include "generation/generation_run.h"

#include <filesystem>
#include <optional>

#include "generation/enumeration.h"
#include "generation/equivalence.h"
#include "generation/extinction.h"
#include "generation/lattice_symmetry.h"
#include "generation/reflection.h"
#include "generation/result_files.h"
#include "matrices/inversion.h"
#include "matrices/matrix_file.h"
#include "platform/runtime_error.h"
#include "text/format.h"

namespace korvale {

namespace {

// The most scratch-list rows kept in memory for a filter pass that follows
// the enumeration (about 56 bytes each).
constexpr std::size_t kKeptScratchRows = std::size_t{1} << 16;

std::string matrixLabel(int number) { return "Matrix #" + std::to_string(number); }

std::string loadProblem(MatrixStatus status, int number, int n) {
  switch (status) {
    case MatrixStatus::ok:
      return n == 5 || n == 6 ? "" : matrixLabel(number) + ": dimension must be 5 or 6";
    case MatrixStatus::fileMissing:
      return "Matrix file QMATRIX.DAT not found";
    case MatrixStatus::entryNotFound:
      return matrixLabel(number) + " not in QMATRIX.DAT";
    case MatrixStatus::badDimension:
      return matrixLabel(number) + ": dimension must be 5 or 6";
    case MatrixStatus::noStepAngle:
      return matrixLabel(number) + ": symmetry code unknown";
  }
  return "Matrix cannot be loaded";
}

std::string combinationProblem(RunRefusal refusal, int number) {
  switch (refusal) {
    case RunRefusal::none:
      return "";
    case RunRefusal::unsupportedDimension:
      return matrixLabel(number) + ": dimension must be 5 or 6";
    case RunRefusal::fiveDimensionalWithoutAxis:
      return "5-dim. matrix needs an axial space group";
    case RunRefusal::noReferenceDirection:
      return matrixLabel(number) + " has no reference direction";
    case RunRefusal::sixDimensionalWithAxis:
      return "6-dim. matrix needs an icosahedral group";
  }
  return "Matrix and space group do not fit";
}

std::string systemName(int n, int axialOrder) {
  if (n == 6) return "icosahedral";
  switch (axialOrder) {
    case 8:
      return "octagonal";
    case 10:
      return "decagonal";
    case 12:
      return "dodecagonal";
  }
  return "axial";
}

// A rotation of the lattice that the group's system cannot hold: every
// extinction and multiplicity of the run would be wrong. The message names
// both, shortened when a long symbol or number would not fit the box.
std::string foreignAxisProblem(int number, int order, const std::string& symbol, int n, int axialOrder) {
  const std::string axis = std::to_string(order) + "-fold axis";
  const std::string system = systemName(n, axialOrder);
  for (const std::string& message : {matrixLabel(number) + ": " + axis + ", " + symbol + " is " + system,
                                     matrixLabel(number) + ": " + axis + ", the group is " + system})
    if (message.size() <= kRefusalChars) return message;
  return "Matrix: " + axis + ", group: " + system;  // at most 40 characters
}

// The result directories must be there before anything is written, so that a
// missing one never leaves half of a run's files behind.
void requireDirectory(const DosFileSystem& fs, const std::string& name) {
  std::error_code ec;
  if (!std::filesystem::is_directory(fs.resolve(name), ec))
    fail(kPathNotFound, name + "\\", "directory " + name + " is missing");
}

// A data file name with a folder ("SUB\X.DAT") needs that folder under DATA,
// XYZ and PS. Found missing only when the files are created, it would end the
// run after the whole enumeration, with the scratch list left behind.
std::string missingFolderProblem(const DosFileSystem& fs, const std::string& target) {
  const std::string folder = target.substr(0, target.find_last_of("\\/"));
  std::error_code ec;
  if (std::filesystem::is_directory(fs.resolve(folder), ec)) return "";
  std::string message = "Folder " + folder + " is missing";
  if (message.size() <= kRefusalChars) return message;
  return "Data filename: a folder is missing under " + target.substr(0, target.find_first_of("\\/"));
}

}  // namespace

std::string dataFileNameProblem(const std::string& name) {
  if (trimBlanks(name).empty()) return "No data filename given";
  if (name.size() >= 2 && name[1] == ':') return "Data filename must not name a drive";
  if (name.front() == '\\' || name.front() == '/') return "Data filename must not be an absolute path";
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return "Data filename must not contain \"..\"";
    start = end + 1;
  }
  return "";
}

std::string prepareGeneration(Program& prog, TextReader* matrixFile, RunObserver& observer) {
  RunParameters& p = prog.params;
  RunState& run = prog.run;
  // An empty slot of the table is no space group: it has no name and no rules.
  if (prog.table.entry(p.spaceGroupNumber).symbol.empty())
    return "Space group #" + std::to_string(p.spaceGroupNumber) + " not in QSPGR.DAT";

  // The entry is read once: the run keeps the matrix and inverts this copy.
  const int number = p.matrixNumber;
  MatrixLoad load;
  if (matrixFile)
    load = loadBasisMatrix(*matrixFile, run.symbolFactors, number, 1, 1);
  else
    load.status = MatrixStatus::fileMissing;
  if (std::string problem = loadProblem(load.status, number, load.dimension); !problem.empty()) return problem;
  run.basis = load.matrix;
  run.n = load.dimension;
  if (run.n == 6) p.latticeC = p.latticeA;

  InversionResult inversion = MATRIXINVERSION(load, run.n, run.inverse, *prog.console);
  if (inversion.singular) return matrixLabel(number) + " is singular";

  const SpaceGroupEntry& group = prog.table.entry(p.spaceGroupNumber);
  run.plan = prepareRun(p, group, run.n, run.inverse, run.plan);
  observer.loopTotalKnown(run.plan.loopTotal);
  if (std::string problem = combinationProblem(checkRunCombination(run.n, run.plan, run.inverse), number);
      !problem.empty())
    return problem;

  run.pointGroup = findLatticePointGroup(run.inverse, run.n);
  run.equivalence = chooseEquivalence(laueClassOf(group.symbol), run.pointGroup, run.inverse, run.n);
  const int foreign =
      foreignRotationOrder(rotationOrders(run.pointGroup, run.inverse, run.n), run.n, run.plan.axialOrder);
  if (foreign != 0) return foreignAxisProblem(number, foreign, trimBlanks(group.symbol), run.n, run.plan.axialOrder);
  return "";
}

RunOutcome runGeneration(Program& prog, RunObserver& observer, const RunRequests& requests) {
  RunParameters& p = prog.params;
  RunState& run = prog.run;
  RunOutcome outcome;
  auto refuse = [&outcome, &observer](std::string message) {
    outcome.refused = true;
    outcome.message = std::move(message);
    observer.runRefused(outcome);
    return outcome;
  };

  if (std::string problem = dataFileNameProblem(p.dataFileName); !problem.empty()) return refuse(problem);
  std::optional<TextReader> matrixFile = TextReader::tryOpen(prog.fs, kMatrixFileName);
  if (std::string problem = prepareGeneration(prog, matrixFile ? &*matrixFile : nullptr, observer); !problem.empty())
    return refuse(problem);
  const SpaceGroupEntry& group = prog.table.entry(p.spaceGroupNumber);

  requireDirectory(prog.fs, "DATA");
  requireDirectory(prog.fs, "XYZ");
  if (p.writePs) requireDirectory(prog.fs, "PS");
  const RunFileNames names = runFileNames(p, run.plan);
  std::vector<std::string> files = {names.table, names.cartesian};
  if (p.writePs) files.push_back(names.plot);
  for (const std::string& file : files)
    if (std::string problem = missingFolderProblem(prog.fs, file); !problem.empty()) return refuse(problem);

  FilterOutput output;
  output.tableRows = requests.tableRows;
  output.stop = StopToken{[&observer] { return observer.stopRequested(); }};
  TextWriter scratch = TextWriter::create(prog.fs, kScratchFile);
  // Without the layer plot (it needs the clock after the enumeration) the
  // filter pass runs beside the enumeration on a second thread, handed the
  // scratch list's rows as they are written. Declared after the scratch list,
  // it is stopped and joined first when the run ends early.
  std::optional<FilterPipeline> pipeline;
  // With the plot, the filter pass follows the enumeration; the rows of a
  // scratch list of moderate size are kept in memory for it meanwhile, so
  // that the file need not be read back.
  std::optional<RowBatch> kept;
  if (!p.writePs) {
    pipeline.emplace(prog.fs, p, group, run, output);
  } else {
    kept.emplace();
    kept->rows.reserve(4096);
  }
  observer.phaseBegins(RunPhase::enumeration);
  scratch.write(scratchHeaderLines(run.n));

  EnumerationHooks hooks;
  int currentH1 = 0;
  run.progress = EnumerationProgress{run.plan.loopTotal, 0};
  hooks.h1Pass = [&](int h1) {
    currentH1 = h1;
    observer.h1Pass(h1);
  };
  hooks.h2Pass = [&]() { observer.progress(run.progress.percentDone(), currentH1); };
  hooks.stop = StopToken{[&observer] { return observer.cancelRequested(); }};
  char row[kRowRoom];  // one row at a time
  ScratchRow readBack;
  hooks.accepted = [&](const Reflection& r) {
    bool decided = false;
    const char* end = writeScratchRow(row, run.n, r, readBack, decided);
    const std::string_view text(row, static_cast<std::size_t>(end - row));
    scratch.write(text);
    if (pipeline) {
      pipeline->add(readBack, decided, text);
    } else if (kept) {
      if (kept->rows.size() < kKeptScratchRows)
        kept->add(readBack, decided, text);
      else
        kept.reset();  // the filter pass reads the file
    }
    ++outcome.accepted;
  };
  enumerateIndexVectors(run, p, hooks, run.progress,
                        prog.boundedEnumeration ? EnumerationMode::bounded : EnumerationMode::exhaustive);
  scratch.close();
  observer.phaseEnds(RunPhase::enumeration);

  observer.phaseBegins(RunPhase::extinction);
  const std::string timeStamp = timeStampText(prog.clock());
  if (pipeline) {
    outcome.written = pipeline->finish();
    deleteFile(prog.fs, kScratchFile);
  } else if (kept) {
    outcome.written = filterReflections(prog.fs, p, group, run, timeStamp, *kept, output);
  } else {
    outcome.written = filterReflections(prog.fs, p, group, run, timeStamp, outcome.accepted, output);
  }
  // Every file is complete and checked; only now does the first replace an
  // earlier run's.
  if (requests.staging) {
    *requests.staging = std::move(output.files);
  } else {
    output.files.commitAll();
  }
  observer.phaseEnds(RunPhase::extinction);
  outcome.files = std::move(files);
  observer.runFinished(outcome);
  return outcome;
}

}  // namespace korvale
