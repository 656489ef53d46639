// The default configuration in data/SYSTEM, read with the program's reader.
#include <gtest/gtest.h>

#include <sstream>

#include "generation/extinction.h"
#include "generation/reflection.h"
#include "matrices/inversion.h"
#include "params/configuration.h"
#include "spacegroups/run_preparation.h"
#include "spacegroups/space_group_table.h"
#include "support/test_support.h"

namespace korvale {
namespace {

// Rooted in the source tree's data directory, so the tests see the files as they are kept there
// and not a copy made for a test.
DosFileSystem shippedFiles() { return DosFileSystem{korvale::testing::sourceDir() / "data"}; }

TEST(ShippedConfiguration, ReadsTheDefaultRun) {
  RunParameters p;
  ASSERT_TRUE(readConfiguration(shippedFiles(), p));
  EXPECT_EQ(p.spaceGroupNumber, 11);
  EXPECT_EQ(p.matrixNumber, 1);
  EXPECT_EQ(p.maxOrderText, "4 4 4 4 3");
  // The f suffix matters: 2.45 has no exact binary form, so the nearest float and the nearest
  // double differ and a plain 2.45 would not compare equal.
  EXPECT_EQ(p.latticeA, 2.45f);
  EXPECT_EQ(p.latticeC, 4.08f);
  EXPECT_EQ(p.wavelength, 1.5406f);
  EXPECT_EQ(p.thetaMin, 1.0f);
  EXPECT_EQ(p.thetaMax, 60.0f);
  EXPECT_EQ(p.qiMax, 1.0f);
  EXPECT_EQ(p.dataFileName, "DECAGON.DAT");
  EXPECT_TRUE(p.writeXyz);
  EXPECT_TRUE(p.writePs);
  EXPECT_EQ(p.layerLevel, 0);
  // Saving it again changes no byte: the file is in the program's own form.
  EXPECT_EQ(configurationText(p), korvale::testing::readFile(shippedFiles().resolve(kConfigurationFile)));
}

// The default shows something real: its decagonal group removes some of the
// reflections that its limits accept.
TEST(ShippedConfiguration, DefaultRunAcceptsAndRemovesReflections) {
  RunParameters p;
  ASSERT_TRUE(readConfiguration(shippedFiles(), p));
  SpaceGroupTable table;
  loadSpaceGroupTable(shippedFiles(), table);
  SymbolFactors factors;
  BasisMatrix R;
  std::ostringstream messages;
  ASSERT_FALSE(MATRIXINVERSION(shippedFiles(), factors, p.matrixNumber, 5, 1, 1, R, messages).singular);
  RunPlan values;
  // The order is fixed by what each step takes: the plan needs the table entry and the inverse
  // matrix, and the extinction context needs both again with the finished plan.
  values = prepareRun(p, table.entry(p.spaceGroupNumber), 5, R, values);
  const ExtinctionContext ctx = makeExtinctionContext(5, table.entry(p.spaceGroupNumber), R, values, findLatticePointGroup(R, 5));
  int accepted = 0, extinct = 0;
  IndexVector h;
  // The loops match the default orders 4 4 4 4 3, giving 9 * 9 * 9 * 9 * 7 = 45927 index vectors.
  // The sixth index stays 0 because the basis has five dimensions.
  for (int a = -4; a <= 4; ++a)
    for (int b = -4; b <= 4; ++b)
      for (int c = -4; c <= 4; ++c)
        for (int d = -4; d <= 4; ++d)
          for (int e = -3; e <= 3; ++e) {
            h.h = {int16_t(a), int16_t(b), int16_t(c), int16_t(d), int16_t(e), 0};
            Reflection r;
            // Only vectors within the limits are tested for extinction, so extinct can never
            // exceed accepted.
            if (!computeReflection(R, 5, p, h, r)) continue;
            ++accepted;
            extinct += isExtinct(ctx, h);
          }
  EXPECT_GT(accepted, 50);
  // Together the two bounds demand that some accepted reflections are removed and some remain.
  EXPECT_GT(extinct, 0);
  EXPECT_LT(extinct, accepted);
}

}  // namespace
}  // namespace korvale
