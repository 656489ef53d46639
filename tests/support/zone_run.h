// A prepared run on the shipped tables and bases of data/ (no files are
// written), and lookups of spots by their position, for the zone tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "generation/generation_run.h"
#include "spacegroups/space_group_table.h"
#include "structure/model.h"
#include "support/test_support.h"
#include "text/format.h"
#include "zone/zone_pattern.h"

namespace korvale::testing {

// The slot of a space group symbol in the shipped table, or 0.
inline int slotOf(const SpaceGroupTable& table, const std::string& symbol) {
  for (int k = 1; k <= SpaceGroupTable::kCapacity; ++k)
    if (trimBlanks(table.entry(k).symbol) == symbol) return k;
  return 0;
}

struct ZoneRun {
  Program program;
  std::string problem;  // of prepareGeneration
};

// matrix: entry of data/SYSTEM/qmatrix.dat (1 decagonal, 2 octagonal, 3
// dodecagonal, 4 icosahedral).
inline void prepareZoneRun(ZoneRun& run, const std::string& symbol, int matrix, const std::string& orders, float a,
                           float c, float qiMax) {
  Program& p = run.program;
  p.fs.root = sourceDir() / "data";
  loadSpaceGroupTable(p.fs, p.table);
  p.params.spaceGroupNumber = static_cast<int16_t>(slotOf(p.table, symbol));
  ASSERT_NE(p.params.spaceGroupNumber, 0) << symbol;
  p.params.matrixNumber = static_cast<int16_t>(matrix);
  p.params.maxOrderText = orders;
  p.params.latticeA = a;
  p.params.latticeC = c;
  p.params.wavelength = 1.5406f;
  p.params.thetaMin = 1;
  p.params.thetaMax = 60;
  p.params.qiMax = qiMax;
  p.params.dataFileName = "ZONE.DAT";
  std::ostringstream quietConsole;
  p.console = &quietConsole;
  TextReader matrices = TextReader::open(p.fs, "SYSTEM\\qmatrix.dat");
  RunObserver quiet;
  run.problem = prepareGeneration(p, &matrices, quiet);
  p.console = &std::cout;
  ASSERT_EQ(run.problem, "");
}

inline StructureModel shippedModel(const std::string& name, int n) {
  StructureModel model;
  EXPECT_FALSE(readModel((sourceDir() / "data/models" / name).string(), n, model)) << name;
  return model;
}

// The spots sorted by gx for lookups by position.
struct SpotIndex {
  std::vector<const ZoneSpot*> byX;
  explicit SpotIndex(const std::vector<ZoneSpot>& spots) {
    for (const ZoneSpot& s : spots) byX.push_back(&s);
    std::sort(byX.begin(), byX.end(), [](const ZoneSpot* a, const ZoneSpot* b) { return a->gx < b->gx; });
  }
  // The spot within tolerance of (gx, gy) in both coordinates, or nullptr.
  const ZoneSpot* at(double gx, double gy, double tolerance) const {
    auto it =
        std::lower_bound(byX.begin(), byX.end(), gx - tolerance, [](const ZoneSpot* s, double x) { return s->gx < x; });
    for (; it != byX.end() && (*it)->gx <= gx + tolerance; ++it)
      if (std::abs((*it)->gy - gy) <= tolerance) return *it;
    return nullptr;
  }
};

}  // namespace korvale::testing
