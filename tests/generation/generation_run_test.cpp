// Whole generation runs in a temporary working directory, compared with
// hand-checked result files.
#include "generation/generation_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "matrices/matrix_file.h"
#include "platform/runtime_error.h"
#include "spacegroups/space_group_table.h"
#include "support/run_fixture.h"
#include "support/test_support.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;
using korvale::testing::RunFixture;
using korvale::testing::TempDir;

class GenerationRun : public RunFixture {};

TEST_F(GenerationRun, DecagonalRunMatchesTheCheckedFiles) {
  useDecagonal("DEC.DAT");
  RunOutcome outcome = runGeneration(program, observer);
  ASSERT_FALSE(outcome.refused) << outcome.message;
  expectGolden("DATA/DEC.DAT", "DEC.DAT");
  expectGolden("XYZ/DEC.xyz", "DEC.xyz");
  expectGolden("PS/DEC.PS", "DEC.PS");
  EXPECT_FALSE(dir.exists("tmp"));
  // The run's changes to the parameters stay.
  EXPECT_EQ(program.params.thetaMin, 1.0f);
}

TEST_F(GenerationRun, IcosahedralRunMatchesTheCheckedFiles) {
  useIcosahedral("ICO.DAT");
  RunOutcome outcome = runGeneration(program, observer);
  ASSERT_FALSE(outcome.refused) << outcome.message;
  expectGolden("DATA/ICO.DAT", "ICO.DAT");
  expectGolden("XYZ/ICO.xyz", "ICO.xyz");
  expectGolden("PS/ICO.PS", "ICO.PS");
  EXPECT_EQ(program.params.latticeC, program.params.latticeA);
}

// A basis without the decagonal symmetry keeps the angle test of mirror
// lines: the files are those the program wrote before the exact test.
TEST_F(GenerationRun, BasisWithoutSymmetryWritesTheFilesOfTheAngleTest) {
  useDecagonal("NONSYM.DAT");
  program.params.spaceGroupNumber = 7;  // P10/mcc, Oab
  program.params.matrixNumber = 8;
  program.params.maxOrderText = "2 2 2 2 2";
  program.params.qiMax = 3;
  program.params.writePs = false;
  RunOutcome outcome = runGeneration(program, observer);
  ASSERT_FALSE(outcome.refused) << outcome.message;
  expectGolden("DATA/NONSYM.DAT", "NONSYM.DAT");
  expectGolden("XYZ/NONSYM.xyz", "NONSYM.xyz");
}

// The index columns of a result table's rows.
std::vector<std::string> tableIndices(const std::string& table, int n) {
  std::istringstream in(table);
  std::string line;
  for (int k = 0; k < 3; ++k) std::getline(in, line);
  std::vector<std::string> rows;
  while (std::getline(in, line) && line.rfind("---", 0) != 0) {
    std::istringstream fields(line);
    std::string indices, field;
    for (int k = 0; k < n && fields >> field; ++k) indices += field + " ";
    rows.push_back(indices);
  }
  return rows;
}

// The symbolic bases typed by hand with four decimals, the scale factor kept:
// the same reflections survive the extinction rules (the glide of Pn-3-5,
// the c glide and the screw of P10_5/mmc on every equivalent plane and axis).
TEST_F(GenerationRun, ABasisTypedWithFourDecimalsWritesTheSameReflections) {
  struct Case {
    const char* name;
    bool icosahedral;
    int matrix, n;
    double factor;
    const char* orders;
  };
  const Case cases[] = {{"icosahedral", true, 2, 6, 0.5, "2 2 2 2 2 2"}, {"decagonal", false, 1, 5, 0.4, "3 3 3 3 2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.icosahedral) {
      useIcosahedral("SYM.DAT");
    } else {
      useDecagonal("SYM.DAT");
    }
    program.params.maxOrderText = c.orders;
    program.params.writePs = false;
    ASSERT_FALSE(runGeneration(program, observer).refused);
    const std::vector<std::string> symbolic = tableIndices(dir.read("DATA/SYM.DAT"), c.n);

    SymbolFactors factors;
    const MatrixLoad load = loadBasisMatrix(program.fs, factors, c.matrix, 1, 1);
    std::string entry = "#10 typed\nnumeric\n" + std::to_string(c.n) + " 1 " + std::to_string(c.factor) + "\n";
    for (int i = 1; i <= c.n; ++i) {
      for (int j = 1; j <= c.n; ++j) {
        char number[32];
        std::snprintf(number, sizeof number, " %.4f", load.matrix.e[i][j] / c.factor);
        entry += number;
      }
      entry += "\n";
    }
    std::ofstream(dir.path() / "SYSTEM/qmatrix.dat", std::ios::app) << entry;
    program.params.matrixNumber = 10;
    ASSERT_FALSE(runGeneration(program, observer).refused);
    const std::vector<std::string> typed = tableIndices(dir.read("DATA/SYM.DAT"), c.n);
    EXPECT_GT(symbolic.size(), 50u);
    EXPECT_EQ(typed.size(), symbolic.size());
    EXPECT_TRUE(typed == symbolic);
    fs::copy_file(korvale::testing::sourceDir() / "tests/fixtures/run/SYSTEM/qmatrix.dat",
                  dir.path() / "SYSTEM/qmatrix.dat", fs::copy_options::overwrite_existing);
  }
}

TEST_F(GenerationRun, EmptyRunWritesCompleteFiles) {
  useDecagonal("EMPTY.DAT");
  program.params.maxOrderText = "0 0 0 0 0";
  RunOutcome outcome = runGeneration(program, observer);
  ASSERT_FALSE(outcome.refused);
  EXPECT_EQ(outcome.written, 0);
  std::string table = dir.read("DATA/EMPTY.DAT");
  std::string head = std::string(59, '-') + "\r\n" + " h1   h2   h3   h4   h5   theta     d         qi    \r\n" +
                     std::string(59, '-') + "\r\n" + std::string(59, '-') + "\r\n" +
                     "0  reflections created  for  spacegroup: P10_5/mmc \r\n" + std::string(59, '-') +
                     "\r\n\r\n\r\n\r\n";
  EXPECT_EQ(table.substr(0, head.size()), head);
  EXPECT_NE(table.find("lattice constants  a= 2.450  c= 4.080"), std::string::npos);
  EXPECT_EQ(dir.read("XYZ/EMPTY.xyz"), cartesianHeader5());
  std::string plot = dir.read("PS/EMPTY.PS");
  EXPECT_EQ(plot.find(" fdisc\r\n"), std::string::npos);  // no disc line, only the definition
  EXPECT_EQ(plot.substr(plot.size() - 10), "showpage\r\n");
}

TEST_F(GenerationRun, CartesianRowsOnlyWithXyzAndNamesFromTheExtension) {
  useDecagonal("RUN.1.DAT");
  program.params.writeXyz = false;
  program.params.writePs = false;
  RunOutcome outcome = runGeneration(program, observer);
  ASSERT_FALSE(outcome.refused);
  EXPECT_GT(outcome.written, 0);
  EXPECT_TRUE(dir.exists("DATA/RUN.1.DAT"));
  EXPECT_EQ(dir.read("XYZ/RUN.xyz"), cartesianHeader5());
  EXPECT_TRUE(fs::is_empty(dir.path() / "PS"));
}

TEST_F(GenerationRun, SecondRunReplacesTheFirstsFiles) {
  useDecagonal("TWICE.DAT");
  ASSERT_FALSE(runGeneration(program, observer).refused);
  std::string firstPlot = dir.read("PS/TWICE.PS");
  program.params.maxOrderText = "0 0 0 0 1";
  program.params.layerLevel = 1;
  RunOutcome second = runGeneration(program, observer);
  ASSERT_FALSE(second.refused);
  std::string table = dir.read("DATA/TWICE.DAT");
  EXPECT_NE(table.find("\r\n" + std::to_string(second.written) + "  reflections created"), std::string::npos);
  EXPECT_EQ(countLines(dir.read("XYZ/TWICE.xyz")), 2 + second.written);
  EXPECT_NE(dir.read("PS/TWICE.PS"), firstPlot);
  EXPECT_NE(dir.read("PS/TWICE.PS").find("layer: h[5]=1"), std::string::npos);
}

TEST_F(GenerationRun, ExtinctReflectionsAppearNowhere) {
  // P10_5/mmc (rule Ob): on class-B lines [h1 h2 -h2 -h1 h5] odd h5 is extinct.
  useDecagonal("EXT.DAT");
  program.params.maxOrderText = "1 1 1 1 1";
  ASSERT_FALSE(runGeneration(program, observer).refused);
  std::string table = dir.read("DATA/EXT.DAT");
  std::string xyz = dir.read("XYZ/EXT.xyz");
  // (1 0 0 -1 1) is extinct, (1 0 0 -1 0) and (1 1 1 1 1) are present.
  EXPECT_EQ(table.find("  1    0    0   -1    1  "), std::string::npos);
  EXPECT_EQ(xyz.find("  1    0    0   -1    1  "), std::string::npos);
  EXPECT_NE(table.find("  1    0    0   -1    0  "), std::string::npos);
  EXPECT_NE(table.find("  1    1    1    1    1  "), std::string::npos);
  // Every written reflection of layer 0 has exactly one disc.
  int inLayer = 0;
  std::istringstream rows(table);
  std::string line;
  while (std::getline(rows, line))
    if (line.size() > 25 && line[0] == ' ' && line.compare(20, 5, "  0  ") == 0) ++inLayer;
  std::string plot = dir.read("PS/EXT.PS");
  int discs = 0;
  for (std::size_t at = 0; (at = plot.find(" fdisc\r\n", at)) != std::string::npos; ++at) ++discs;
  EXPECT_GT(inLayer, 0);
  EXPECT_EQ(discs, inLayer);
}

// The threads of this process, from /proc.
int threadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// Without the plot the filter pass runs on a thread beside the enumeration:
// a cancel (ESC on the form) stops and joins it and discards the files it had
// begun.
TEST_F(GenerationRun, EscapeEndsTheRunLeavingTheScratchListOnly) {
  const int threadsBefore = threadCount();
  ASSERT_GT(threadsBefore, 0);
  for (bool writePs : {true, false}) {
    SCOPED_TRACE(writePs ? "with the plot" : "filter beside the enumeration");
    useDecagonal("ESC.DAT");
    program.params.maxOrderText = "3 3 3 3 3";
    program.params.writePs = writePs;
    // The cancel is asked for at the 1024th poll, where the form would take in
    // a waiting key: the plain loops poll for every one of the 16807 vectors
    // (the bounded ones: enumeration_test.cpp).
    program.boundedEnumeration = false;
    observer.cancelAt(1024);
    EXPECT_THROW(runGeneration(program, observer), EscapeDuringRun);
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_TRUE(dir.exists("tmp"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "DATA"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "XYZ"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "PS"));
    fs::remove(dir.path() / "tmp");
  }
}

// A result file that cannot be written ends the run with the same error
// whether the filter pass runs after the enumeration or beside it, with the
// scratch list whole and no result file.
TEST_F(GenerationRun, FilterErrorIsTheSameBesideTheEnumeration) {
  std::vector<std::string> tmps;
  for (bool writePs : {true, false}) {
    SCOPED_TRACE(writePs ? "after" : "beside");
    useDecagonal("F.DAT");
    program.params.maxOrderText = "3 3 3 3 3";
    program.params.writePs = writePs;
    fs::create_directory(dir.path() / "DATA" / "F.DAT.new~");  // the table cannot be created
    try {
      runGeneration(program, observer);
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code, kAccessDenied);
      EXPECT_EQ(e.fileName, "DATA\\F.DAT");
    }
    EXPECT_FALSE(dir.exists("DATA/F.DAT"));
    EXPECT_FALSE(dir.exists("XYZ/F.xyz"));
    EXPECT_FALSE(dir.exists("XYZ/F.xyz.new~"));
    EXPECT_FALSE(dir.exists("PS/F.PS"));
    tmps.push_back(dir.read("tmp"));
    fs::remove(dir.path() / "tmp");
    fs::remove(dir.path() / "DATA" / "F.DAT.new~");
  }
  EXPECT_GT(tmps[1].size(), 3u * 61u);
  EXPECT_EQ(tmps[0], tmps[1]);
}

// Also more rows than a run with the plot keeps in memory: that one reads the
// scratch list back from the file, and writes the same table.
TEST_F(GenerationRun, MoreThan32767ReflectionsAreAllWrittenAndCounted) {
  std::vector<std::string> tables;
  for (bool writePs : {false, true}) {
    SCOPED_TRACE(writePs ? "with the plot" : "filter beside the enumeration");
    useIcosahedral("MANY.DAT");
    program.params.spaceGroupNumber = 5;  // P235: no extinctions
    program.params.maxOrderText = "3 3 3 3 3 3";
    program.params.wavelength = 0.1f;
    program.params.thetaMin = 0.001f;
    program.params.thetaMax = 90;
    program.params.qiMax = 100;
    program.params.writeXyz = false;
    program.params.writePs = writePs;
    RunOutcome outcome = runGeneration(program, observer);
    ASSERT_FALSE(outcome.refused);
    EXPECT_EQ(outcome.accepted, 117648);  // 7^6 vectors less the zero vector
    EXPECT_EQ(outcome.written, 117648);
    std::string table = dir.read("DATA/MANY.DAT");
    EXPECT_NE(table.find("\r\n117648  reflections created  for  spacegroup: P235 \r\n"), std::string::npos);
    // 3 header lines, the rows, then hyphens, summary, hyphens.
    std::size_t summary = table.find("117648  reflections created");
    EXPECT_EQ(countLines(table.substr(0, summary)), 3 + 117648 + 1);
    EXPECT_FALSE(dir.exists("tmp"));
    tables.push_back(std::move(table));
  }
  EXPECT_EQ(tables[0], tables[1]);
}

struct Refusal {
  const char* what;
  int group;
  int matrix;
  const char* dataFileName;
};

TEST_F(GenerationRun, RefusedRunsWriteNothing) {
  const Refusal cases[] = {
      {"entry not found", 1, 99, "R.DAT"},
      {"dimension 4", 1, 4, "R.DAT"},
      {"dimension 2", 1, 6, "R.DAT"},
      {"dimension 7", 1, 7, "R.DAT"},
      {"symmetry code 7 with c1", 1, 5, "R.DAT"},
      {"singular matrix", 1, 3, "R.DAT"},
      {"no reference direction", 1, 9, "R.DAT"},
      {"5D matrix, icosahedral group", 3, 1, "R.DAT"},
      {"6D matrix, decagonal group", 1, 2, "R.DAT"},
      {"6D matrix, octagonal group", 6, 2, "R.DAT"},
      {"empty data file name", 1, 1, ""},
      {"blank data file name", 1, 1, "   "},
      {"parent directory", 1, 1, "..\\R.DAT"},
      {"parent directory inside", 1, 1, "SUB\\..\\..\\R.DAT"},
      {"absolute path", 1, 1, "\\TMP\\R.DAT"},
      {"absolute path, slash", 1, 1, "/tmp/R.DAT"},
      {"drive letter", 1, 1, "C:R.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    useDecagonal(c.dataFileName);
    program.params.spaceGroupNumber = static_cast<int16_t>(c.group);
    program.params.matrixNumber = static_cast<int16_t>(c.matrix);
    RunOutcome outcome = runGeneration(program, observer);
    EXPECT_TRUE(outcome.refused);
    EXPECT_FALSE(outcome.message.empty());
    EXPECT_LE(outcome.message.size(), 48u) << outcome.message;
    expectNoRunFiles();
  }
  fs::remove(dir.path() / "SYSTEM" / "qmatrix.dat");
  useDecagonal("R.DAT");
  RunOutcome missing = runGeneration(program, observer);
  EXPECT_TRUE(missing.refused);
  EXPECT_NE(missing.message.find("QMATRIX.DAT"), std::string::npos);
  expectNoRunFiles();
}

TEST_F(GenerationRun, MissingResultDirectoryIsARuntimeErrorBeforeAnythingIsWritten) {
  for (const char* folder : {"DATA", "XYZ", "PS"}) {
    SCOPED_TRACE(folder);
    TempDir other;
    fs::copy(dir.path() / "SYSTEM", other.path() / "SYSTEM");
    for (const char* made : {"DATA", "XYZ", "PS"})
      if (std::string(made) != folder) fs::create_directory(other.path() / made);
    program.fs.root = other.path();
    useDecagonal("D.DAT");
    try {
      runGeneration(program, observer);
      FAIL() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code, kPathNotFound);
      EXPECT_EQ(e.fileName, std::string(folder) + "\\");
    }
    EXPECT_FALSE(fs::exists(other.path() / "tmp"));
  }
}

TEST_F(GenerationRun, ResultFilesMayGoIntoExistingSubFolders) {
  for (const char* folder : {"DATA/SUB", "XYZ/SUB", "PS/SUB"}) fs::create_directories(dir.path() / folder);
  useDecagonal("SUB\\R.DAT");
  ASSERT_FALSE(runGeneration(program, observer).refused);
  EXPECT_TRUE(dir.exists("DATA/SUB/R.DAT"));
  EXPECT_TRUE(dir.exists("XYZ/SUB/R.xyz"));
  EXPECT_TRUE(dir.exists("PS/SUB/R.PS"));
}

}  // namespace
}  // namespace korvale
