// Times a zone-axis pattern with a structure model: Pm-3-5, the shipped
// icosahedral basis and model, orders 8, the five-fold axis, and its spot
// table. Fails (exit 1) above half a second. Run: cmake --build <dir>
// --target bench (or <dir>/bench/zone_bench [path to data/]).
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "generation/generation_run.h"
#include "spacegroups/space_group_table.h"
#include "text/format.h"
#include "zone/zone_pattern.h"

namespace {

using namespace korvale;

constexpr double kLimitSeconds = 0.5;

}  // namespace

int main(int argc, char** argv) {
  const std::string data = argc > 1 ? argv[1] : KORVALE_SOURCE_DIR "/data";
  Program program;
  program.fs.root = data;
  loadSpaceGroupTable(program.fs, program.table);
  RunParameters& p = program.params;
  for (int k = 1; k <= SpaceGroupTable::kCapacity; ++k)
    if (trimBlanks(program.table.entry(k).symbol) == "Pm-3-5") p.spaceGroupNumber = static_cast<int16_t>(k);
  p.matrixNumber = 4;
  p.maxOrderText = "8 8 8 8 8 8";
  p.latticeA = p.latticeC = 9.12f;
  p.wavelength = 1.5406f;
  p.thetaMin = 1;
  p.thetaMax = 60;
  p.qiMax = 1.5f;
  p.dataFileName = "ZONE.DAT";
  std::ostringstream report;
  program.console = &report;
  TextReader matrices = TextReader::open(program.fs, "SYSTEM\\qmatrix.dat");
  RunObserver quiet;
  if (std::string problem = prepareGeneration(program, &matrices, quiet); !problem.empty()) {
    std::cerr << "zone_bench: " << problem << "\n";
    return 1;
  }
  StructureModel model;
  if (auto problem = readModel(data + "/models/icosahedral-penrose.model", 6, model)) {
    std::cerr << "zone_bench: " << problem->message << "\n";
    return 1;
  }
  ZoneRequest request;
  request.axis = "5";
  // At least three patterns and as many as a quarter of a second takes, each
  // timed (xraylib is loaded by the model's reading already).
  double first = 0, slowest = 0, total = 0;
  int repeats = 0;
  std::size_t spots = 0, csvBytes = 0;
  while (repeats < 3 || total < 0.25) {
    const auto start = std::chrono::steady_clock::now();
    ZonePattern pattern;
    if (auto problem = computeZonePattern(program, request, &model, pattern)) {
      std::cerr << "zone_bench: " << *problem << "\n";
      return 1;
    }
    csvBytes = zoneCsv(pattern).size();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    spots = pattern.spots.size();
    if (repeats == 0) first = seconds;
    slowest = std::max(slowest, seconds);
    total += seconds;
    ++repeats;
  }
  std::printf("zone pattern, Pm-3-5 orders 8 with the model, axis 5: %zu spots, CSV %zu bytes\n", spots, csvBytes);
  std::printf("  first %.4f s, slowest %.4f s, mean %.4f s over %d\n", first, slowest, total / repeats, repeats);
  if (slowest > kLimitSeconds) {
    std::printf("  slower than %.1f s\n", kLimitSeconds);
    return 1;
  }
  return 0;
}
