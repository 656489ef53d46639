// A basis whose lattice belongs to another system than the space group: its
// rotations cannot be the group's, so every extinction and multiplicity of
// the run would be wrong. The run is refused before anything is written,
// naming the matrix's axis and the group's system.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "generation/extinction.h"
#include "generation/generation_run.h"
#include "generation/lattice_symmetry.h"
#include "matrices/matrix_file.h"
#include "support/test_support.h"
#include "text/format.h"

namespace korvale {
namespace {

using korvale::testing::readFile;
using korvale::testing::sourceDir;

// Bases of other symmetry than the shipped ones, numbered after them.
// #5: a square plane (a 4-fold axis), #6: a 6-D lattice whose parallel space
// has a 4-fold axis, #7: a 6-D lattice of three unequal parallel axes.
constexpr const char* kOtherMatrices =
    "#5 tetragonal\r\nnumeric\r\n5 8 1.0\r\n"
    "1 0 0 0 0\r\n0 1 0 0 0\r\n0 0 1 0 0\r\n0 0 0 1.3 0\r\n0 0 0 0 2\r\n"
    "#6 tetragonal six-dimensional\r\nnumeric\r\n6 1 1.0\r\n"
    "1 0 0 0 0 0\r\n0 1 0 0 0 0\r\n0 0 1.5 0 0 0\r\n0 0 0 1 0 0\r\n0 0 0 0 1.3 0\r\n0 0 0 0 0 1.7\r\n"
    "#7 orthorhombic six-dimensional\r\nnumeric\r\n6 1 1.0\r\n"
    "1 0 0 0 0 0\r\n0 1.2 0 0 0 0\r\n0 0 1.5 0 0 0\r\n0 0 0 1 0 0\r\n0 0 0 0 1.3 0\r\n0 0 0 0 0 1.7\r\n";

// The shipped table, and the shipped matrices followed by the others.
struct ShippedRun {
  ShippedRun() {
    program.fs.root = sourceDir() / "data";
    program.console = &console;
    loadSpaceGroupTable(program.fs, program.table);
    matrices = readFile(sourceDir() / "data/SYSTEM/qmatrix.dat") + "\r\n" + kOtherMatrices;
  }

  // Prepares a small run of the slot with the matrix: the refusal, or "".
  std::string prepare(int slot, int matrix) {
    RunParameters& p = program.params;
    p.spaceGroupNumber = static_cast<int16_t>(slot);
    p.matrixNumber = static_cast<int16_t>(matrix);
    p.maxOrderText = "2 2 2 2 2 2";
    p.latticeA = 2.45f;
    p.latticeC = 4.08f;
    p.wavelength = 1.5406f;
    p.thetaMin = 1;
    p.thetaMax = 60;
    p.qiMax = 1;
    p.dataFileName = "RUN.DAT";
    TextReader reader(matrices, "SYSTEM\\qmatrix.dat");
    RunObserver quiet;
    return prepareGeneration(program, &reader, quiet);
  }

  Program program;
  std::ostringstream console;
  std::string matrices;
};

TEST(SystemCompatibility, RotationOrdersOfEachBasis) {
  struct Case {
    int matrix;
    int slot;  // a group of the matrix's dimension
    std::vector<int> orders;
  };
  const Case cases[] = {
      {1, 1, {1, 2, 5, 10}}, {2, 20, {1, 2, 4, 8}}, {3, 17, {1, 2, 3, 4, 6, 12}},
      {4, 34, {1, 2, 3, 5}}, {5, 20, {1, 2, 4}},    {6, 34, {1, 2, 4}},
      {7, 34, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("matrix #" + std::to_string(c.matrix));
    ShippedRun run;
    run.prepare(c.slot, c.matrix);
    // The run keeps the point group it found, refused or not.
    const RunState& state = run.program.run;
    ASSERT_FALSE(state.pointGroup.operations.empty());
    EXPECT_EQ(rotationOrders(state.pointGroup, state.inverse, state.n), c.orders);
  }
}

TEST(SystemCompatibility, ForeignOrdersAreThoseTheGroupsSystemCannotHold) {
  struct Case {
    const char* what;
    std::vector<int> orders;
    int n;
    int axialOrder;
    int foreign;
  };
  const Case cases[] = {
      {"decagonal lattice, octagonal group", {1, 2, 5, 10}, 5, 8, 10},
      {"decagonal lattice, dodecagonal group", {1, 2, 5, 10}, 5, 12, 10},
      {"octagonal lattice, decagonal group", {1, 2, 4, 8}, 5, 10, 8},
      {"dodecagonal lattice, octagonal group", {1, 2, 3, 4, 6, 12}, 5, 8, 12},
      {"own system", {1, 2, 5, 10}, 5, 10, 0},
      {"square lattice, octagonal group: only lacking", {1, 2, 4}, 5, 8, 0},
      {"square lattice, dodecagonal group: only lacking", {1, 2, 4}, 5, 12, 0},
      {"square lattice, decagonal group", {1, 2, 4}, 5, 10, 4},
      {"hexagonal lattice, decagonal group", {1, 2, 3, 6}, 5, 10, 6},
      {"no axis at all", {1, 2}, 5, 8, 0},
      {"icosahedral lattice and group", {1, 2, 3, 5}, 6, 1, 0},
      {"4-fold axis, icosahedral group", {1, 2, 4}, 6, 1, 4},
      {"6-fold axis, icosahedral group", {1, 2, 3, 6}, 6, 1, 6},
      {"lower symmetry, icosahedral group", {1, 2}, 6, 1, 0},
      {"dimension refused elsewhere", {1, 2, 4}, 6, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(foreignRotationOrder(c.orders, c.n, c.axialOrder), c.foreign);
  }
}

TEST(SystemCompatibility, ARunWithAnotherSystemsMatrixIsRefusedNamingBoth) {
  struct Case {
    int slot;
    int matrix;
    std::string message;  // "" for a run that goes on
  };
  const Case cases[] = {
      {20, 1, "Matrix #1: 10-fold axis, P8/mmm is octagonal"},
      {1, 2, "Matrix #2: 8-fold axis, P10/mmm is decagonal"},
      {17, 1, "Matrix #1: 10-fold axis, P12/mmm is dodecagonal"},
      {11, 3, "Matrix #3: 12-fold axis, P10_5/mmc is decagonal"},
      {50, 3, "Matrix #3: 12-fold axis, P8_4 is octagonal"},
      {44, 2, "Matrix #2: 8-fold axis, P12_6/mcm is dodecagonal"},
      {1, 5, "Matrix #5: 4-fold axis, P10/mmm is decagonal"},
      {34, 6, "Matrix #6: 4-fold axis, Pm-3-5 is icosahedral"},
      // An icosahedral group with an axial basis and the other way round:
      // told by the dimension already.
      {34, 1, "5-dim. matrix needs an axial space group"},
      {20, 4, "6-dim. matrix needs an icosahedral group"},
      // A basis that only lacks some of the group's symmetry runs (with the
      // warning of the powder files).
      {20, 5, ""},
      {17, 5, ""},
      {34, 7, ""},
  };
  for (const Case& c : cases) {
    ShippedRun run;
    SCOPED_TRACE(run.program.table.entry(c.slot).symbol + "with matrix #" + std::to_string(c.matrix));
    const std::string message = run.prepare(c.slot, c.matrix);
    EXPECT_EQ(message, c.message);
    EXPECT_LE(message.size(), kRefusalChars);
  }
}

// Each group of every shipped table runs with the matrix of its own system.
TEST(SystemCompatibility, EveryShippedGroupRunsWithItsOwnSystemsMatrix) {
  for (const char* table : {"SYSTEM\\qspgr.dat", "tables\\decagonal.dat", "tables\\octagonal.dat",
                            "tables\\dodecagonal.dat", "tables\\icosahedral.dat"}) {
    SCOPED_TRACE(table);
    ShippedRun run;
    TextReader file = TextReader::open(run.program.fs, table);
    loadSpaceGroupTable(file, run.program.table);
    int groups = 0;
    for (int slot = 1; slot <= SpaceGroupTable::kCapacity; ++slot) {
      const SpaceGroupEntry& entry = run.program.table.entry(slot);
      if (trimBlanks(entry.symbol).empty()) continue;
      const int order = axialOrderOf(entry.symbol);
      const int matrix = order == 10 ? 1 : order == 8 ? 2 : order == 12 ? 3 : 4;
      EXPECT_EQ(run.prepare(slot, matrix), "") << entry.symbol;
      ++groups;
    }
    EXPECT_GT(groups, 10);
  }
}

// A symbol or a matrix number too long for the message box: the message is
// shortened, never cut.
TEST(SystemCompatibility, ALongRefusalIsShortenedToFitTheBox) {
  struct Case {
    const char* symbol;
    int matrix;
    std::string message;
  };
  const Case cases[] = {
      {"P8_4/mmcxxxxx ", 1, "Matrix #1: 10-fold axis, the group is octagonal"},
      {"P8_4/mmcxxxxx ", -32768, "Matrix: 10-fold axis, group: octagonal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ShippedRun run;
    run.program.table.entries[20].symbol = c.symbol;
    // The decagonal basis under another number.
    std::string& m = run.matrices;
    m.replace(m.find("#1 decagonal"), 2, "#" + std::to_string(c.matrix));
    EXPECT_EQ(run.prepare(20, c.matrix), c.message);
  }
}

}  // namespace
}  // namespace korvale
