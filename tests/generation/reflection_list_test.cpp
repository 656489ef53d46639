// The result table in memory: the rows listReflections hands on are those a
// whole run writes, row for row and digit for digit.
#include "generation/reflection_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "generation/generation_run.h"
#include "matrices/matrix_file.h"
#include "support/run_fixture.h"

namespace korvale {
namespace {

using korvale::testing::RunFixture;

// The lines of a text between two line counts from its start and the first
// line equal to stop.
std::vector<std::string> linesFrom(const std::string& text, int skip, const std::string& stop) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Lines count from 0 and skipped ones are passed over before the comparison with stop, so a
  // header line equal to stop does not end the listing.
  for (int line = 0; at < text.size(); ++line) {
    const std::size_t end = text.find("\r\n", at);
    const std::string current = text.substr(at, end - at);
    // A last line without a line end is still taken whole; moving to the end of the text then
    // finishes the loop.
    at = end == std::string::npos ? text.size() : end + 2;
    if (line < skip) continue;
    if (current == stop) break;
    lines.push_back(current);
  }
  return lines;
}

class ReflectionList : public RunFixture {};

// Each case runs the whole generation to disk, then builds the same list in memory in a second
// program and compares the two as formatted text.
TEST_F(ReflectionList, HandsOnTheRowsOfTheResultAndCartesianTables) {
  struct Case {
    const char* name;
    std::function<void(RunParameters&)> change;
  };
  const Case cases[] = {
      {"decagonal", [](RunParameters&) {}},
      {"icosahedral Pn-3-5", [](RunParameters& p) { p = korvale::testing::icosahedralTestRun("RUN.DAT"); }},
      {"decagonal, wide limits", [](RunParameters& p) { p.maxOrderText = "3 3 3 3 3", p.qiMax = 3, p.thetaMax = 89; }},
      // A basis without the full symmetry: the extinctions by angle.
      {"no symmetry",
       [](RunParameters& p) { p.spaceGroupNumber = 7, p.matrixNumber = 8, p.maxOrderText = "2 2 2 2 2", p.qiMax = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The decagonal set-up comes first because the changes only overwrite some parameters; the
    // first case has none and relies on it entirely.
    useDecagonal("RUN.DAT");
    c.change(program.params);
    program.params.writePs = false;
    // Copied before the run, so the second program starts from the same input whatever the run
    // does to its own parameters.
    const RunParameters params = program.params;
    const RunOutcome outcome = runGeneration(program, observer);
    ASSERT_FALSE(outcome.refused) << outcome.message;
    // The data rows start after three header lines and end at the rule of 59 dashes. The Cartesian
    // file has two header lines, and its rows end at an empty line or the end of the text.
    const std::vector<std::string> table = linesFrom(dir.read("DATA/RUN.DAT"), 3, std::string(59, '-'));
    const std::vector<std::string> cartesian = linesFrom(dir.read("XYZ/RUN.xyz"), 2, "");
    ASSERT_EQ(static_cast<int64_t>(table.size()), outcome.written);
    // Without this check an empty table would let the row comparison pass without comparing
    // anything.
    ASSERT_GT(table.size(), 0u);

    // A fresh program: the memory list depends on nothing the run left behind.
    Program fresh;
    fresh.fs = program.fs;
    fresh.console = &console;
    fresh.table = program.table;
    fresh.params = params;
    TextReader matrices = TextReader::open(fresh.fs, kMatrixFileName);
    RunObserver quiet;
    // An empty message means that preparation succeeded; it must come before listReflections,
    // which works on the prepared program.
    ASSERT_EQ(prepareGeneration(fresh, &matrices, quiet), "");
    std::vector<ScratchRow> rows;
    // The return value counts accepted reflections, while the callback gets the rows to be
    // written, so the two are checked against separate counts of the run.
    const int64_t accepted = listReflections(fresh, quiet, [&rows](const ScratchRow& r) { rows.push_back(r); });
    EXPECT_EQ(accepted, outcome.accepted);
    ASSERT_EQ(rows.size(), table.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(resultRow(fresh.run.n, rows[i]), table[i]) << "row " << i;
      EXPECT_EQ(cartesianRow(fresh.run.n, rows[i]), cartesian[i]) << "row " << i;
    }
    EXPECT_FALSE(dir.exists("tmp"));
  }
}

// Each refusal is recognised by its exact message, so changing the wording in the program means
// changing it here.
TEST_F(ReflectionList, PreparationRefusesAsTheRunDoes) {
  struct Case {
    const char* name;
    std::function<void(RunParameters&)> change;
    bool withMatrixFile;
    std::string message;
  };
  const Case cases[] = {
      {"empty slot", [](RunParameters& p) { p.spaceGroupNumber = 60; }, true, "Space group #60 not in QSPGR.DAT"},
      {"no matrix file", [](RunParameters&) {}, false, "Matrix file QMATRIX.DAT not found"},
      {"unknown matrix", [](RunParameters& p) { p.matrixNumber = 77; }, true, "Matrix #77 not in QMATRIX.DAT"},
      {"singular matrix", [](RunParameters& p) { p.matrixNumber = 3; }, true, "Matrix #3 is singular"},
      {"6D matrix, axial group", [](RunParameters& p) { p.matrixNumber = 2; }, true,
       "6-dim. matrix needs an icosahedral group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useDecagonal("RUN.DAT");
    c.change(program.params);
    TextReader matrices = TextReader::open(program.fs, kMatrixFileName);
    RunObserver quiet;
    // A null reader stands for the absent matrix file; the other cases pass one freshly opened, so
    // no case depends on how far an earlier one read.
    EXPECT_EQ(prepareGeneration(program, c.withMatrixFile ? &matrices : nullptr, quiet), c.message);
  }
}

}  // namespace
}  // namespace korvale
