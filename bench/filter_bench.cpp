// Times the filter pass of one large run: the extinction decision alone over
// the accepted reflections held in memory, and the whole filterReflections
// (scratch list read back, decision, result and cartesian tables written).
// Run: cmake --build <dir> --target bench (or <dir>/bench/filter_bench
// [path to data/]).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "generation/enumeration.h"
#include "generation/extinction.h"
#include "generation/result_files.h"
#include "matrices/inversion.h"
#include "matrices/matrix_file.h"
#include "spacegroups/space_group_table.h"

namespace {

using namespace korvale;
using Clock = std::chrono::steady_clock;

// Steady clock time, so adjusting the system clock cannot distort a measurement; duration<double>
// keeps the fraction of a second.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string data = KORVALE_SOURCE_DIR "/data";
  if (argc > 1) data = argv[1];
  const DosFileSystem shipped{data};

  // Icosahedral Pn-3-5 (slot 35) on matrix #4, orders 12.
  constexpr int kGroup = 35;
  constexpr int kMatrix = 4;
  SpaceGroupTable table;
  loadSpaceGroupTable(shipped, table);
  const SpaceGroupEntry& group = table.entry(kGroup);

  RunParameters p;
  p.spaceGroupNumber = kGroup;
  p.matrixNumber = kMatrix;
  p.maxOrderText = "12 12 12 12 12 12";
  p.latticeA = 5;
  p.latticeC = 5;
  p.wavelength = 0.5f;
  p.thetaMin = 0.1f;
  p.thetaMax = 89;
  p.qiMax = 3;
  p.dataFileName = "BENCH.DAT";
  p.writeXyz = true;

  RunState run;
  const MatrixLoad load = loadBasisMatrix(shipped, run.symbolFactors, kMatrix, 1, 1);
  run.basis = load.matrix;
  run.n = load.dimension;
  std::ostringstream console;
  if (MATRIXINVERSION(shipped, run.symbolFactors, kMatrix, run.n, 1, 1, run.inverse, console).singular) {
    std::fprintf(stderr, "matrix #%d of %s/SYSTEM/qmatrix.dat cannot be inverted\n", kMatrix, data.c_str());
    return 1;
  }
  run.plan = prepareRun(p, group, run.n, run.inverse);
  run.pointGroup = findLatticePointGroup(run.inverse, run.n);  // as prepareGeneration finds it

  // A working directory of our own for the scratch list and the tables.
  const std::filesystem::path work = std::filesystem::temp_directory_path() / "korvale_filter_bench";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work / "DATA");
  std::filesystem::create_directories(work / "XYZ");
  const DosFileSystem fs{work};

  std::vector<IndexVector> accepted;
  std::string scratchText = scratchHeaderLines(run.n);
  EnumerationHooks hooks;
  hooks.h1Pass = [](int) {};
  hooks.h2Pass = []() {};
  hooks.accepted = [&](const Reflection& r) {
    accepted.push_back(r.indices);
    scratchText += scratchRow(run.n, r);
  };
  const auto enumerationStart = Clock::now();
  EnumerationProgress progress;
  enumerateIndexVectors(run, p, hooks, progress);
  const double enumerationSeconds = secondsSince(enumerationStart);

  // The decision alone: context built once, then every reflection, repeated
  // for at least a second.
  int64_t extinct = 0;
  int repeats = 0;
  const auto decisionStart = Clock::now();
  double decisionSeconds = 0;
  double setupSeconds = 0;
  do {
    const auto setupStart = Clock::now();
    const ExtinctionContext ctx =
        makeExtinctionContext(run.n, group, run.inverse, run.plan, findLatticePointGroup(run.inverse, run.n));
    setupSeconds += secondsSince(setupStart);
    extinct = 0;
    for (const IndexVector& h : accepted) extinct += isExtinct(ctx, h) ? 1 : 0;
    ++repeats;
    decisionSeconds = secondsSince(decisionStart);
  } while (decisionSeconds < 1);

  // The whole pass, three times from a fresh scratch list; the best counts.
  double passSeconds = 0;
  int64_t written = 0;
  for (int i = 0; i < 3; ++i) {
    TextWriter scratch = TextWriter::create(fs, kScratchFile);
    scratch.write(scratchText);
    scratch.close();
    const auto passStart = Clock::now();
    FilterOutput output;
    written = filterReflections(fs, p, group, run, "", static_cast<int64_t>(accepted.size()), output);
    output.files.commitAll();
    const double seconds = secondsSince(passStart);
    if (i == 0 || seconds < passSeconds) passSeconds = seconds;
  }
  std::filesystem::remove_all(work);

  if (written != static_cast<int64_t>(accepted.size()) - extinct) {
    std::fprintf(stderr, "the pass wrote %lld rows, the decision keeps %lld\n", static_cast<long long>(written),
                 static_cast<long long>(static_cast<int64_t>(accepted.size()) - extinct));
    return 1;
  }
  std::printf("group %d %s, matrix #%d, orders 12, a 5, wavelength 0.5, theta 0.1-89, qi 3\n", kGroup,
              group.symbol.c_str(), kMatrix);
  std::printf("%-36s %12lld\n", "reflections accepted", static_cast<long long>(accepted.size()));
  std::printf("%-36s %12lld\n", "extinct", static_cast<long long>(extinct));
  std::printf("%-36s %12lld\n", "written", static_cast<long long>(written));
  std::printf("%-36s %12.4f s\n", "enumeration (bounded)", enumerationSeconds);
  std::printf("%-36s %12.6f s\n", "extinction context (once per run)", setupSeconds / repeats);
  std::printf("%-36s %12.4f s  (%.1f ns per reflection)\n", "extinction decisions", decisionSeconds / repeats,
              1e9 * decisionSeconds / repeats / static_cast<double>(accepted.size()));
  std::printf("%-36s %12.4f s  (best of 3)\n", "filterReflections, whole pass", passSeconds);
  return 0;
}
