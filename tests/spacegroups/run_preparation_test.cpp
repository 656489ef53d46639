/*
 * Checks how a run is prepared from the user's parameters, the chosen space group and the inverted
 * basis matrix. The axial order comes from the symbol text and the maximum orders from a
 * blank-separated line; prepareRun combines both into the loop count, mirror steps, base name and
 * reference direction. It takes the previous plan and returns the new one, so values that a run
 * does not set carry over from the run before. Several tests therefore fill the plan with odd
 * values first, or prepare two runs in a row.
 */
#include "spacegroups/run_preparation.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace korvale {
namespace {

using Orders = std::array<int16_t, 6>;

// Sets the diagonal to 1 and then replaces the first two elements of row 1, the ones the reference
// direction is taken from. Indices start at 1.
BasisMatrix inverseWithFirstRow(double w1, double w2, int n = 5) {
  BasisMatrix r;
  r.n = n;
  for (int i = 1; i <= n; ++i) r.e[i][i] = 1;
  r.e[1][1] = w1;
  r.e[1][2] = w2;
  return r;
}

// The default angle of 5 is not zero, so the replacement of a zero minimum stays out of tests that
// are about something else.
RunParameters params(std::string maxOrders, float thetaMin = 5, std::string dataFile = "OUT.DAT") {
  RunParameters p;
  p.maxOrderText = std::move(maxOrders);
  p.thetaMin = thetaMin;
  p.dataFileName = std::move(dataFile);
  return p;
}

SpaceGroupEntry group(std::string symbol) { return SpaceGroupEntry{std::move(symbol), "- "}; }

TEST(AxialOrderOf, LaterSubstringTestsWin) {
  struct Case {
    const char* symbol;
    int order;
  };
  // The tests look for 8, then 10, then 12, and a later hit replaces an earlier one, wherever it
  // stands in the symbol: "P8 12" and "P12 8" both give 12. Without a hit the order is 1, as for
  // "P235" or for "P1 0", where the blank splits the digits.
  const Case cases[] = {
      {"P8/mmm ", 8},       {"P10_5/mmc ", 10}, {"P12/mcc ", 12}, {"P8 12 ", 12}, {"P12 8 ", 12},
      {"P10 8 ", 10},       {"P108 ", 10},      {"P128 ", 12},    {"P1012 ", 12}, {"P235 ", 1},
      {"Pm-3-5 ", 1},       {"", 1},            {"P1 0 ", 1},     {"P81 ", 8},
  };
  for (const Case& c : cases) EXPECT_EQ(axialOrderOf(c.symbol), c.order) << '"' << c.symbol << '"';
}

TEST(ParseMaximumOrders, TokensSeparatedByExactlyOneBlank) {
  struct Case {
    const char* text;
    int n;
    Orders expected;
  };
  // A token counts only if the whole of it is a number that fits 16 bits; otherwise its place gets
  // 0 and the later tokens keep their positions. So "3x 2" gives 0, 2 and "32768" gives 0, while
  // "-32768" is kept. With a tab, "3\t3" is one bad token. The result has six places, so n = 8
  // still stores no more than six numbers.
  const Case cases[] = {
      {"3 3 3 3 3", 5, {3, 3, 3, 3, 3, 0}},
      {"3 3 3 3 3 3", 6, {3, 3, 3, 3, 3, 3}},
      {"3 3 3 3 3 3", 5, {3, 3, 3, 3, 3, 0}},     // only n tokens are read
      {"3  4 5 6 7", 5, {3, 0, 4, 5, 6, 0}},      // double blank: an empty token
      {"  2 1  ", 2, {2, 1, 0, 0, 0, 0}},         // outer blanks are trimmed
      {"3 3", 5, {3, 3, 0, 0, 0, 0}},             // fewer numbers than n
      {"", 6, {0, 0, 0, 0, 0, 0}},
      {"x 2", 2, {0, 2, 0, 0, 0, 0}},
      {"3x 2", 2, {0, 2, 0, 0, 0, 0}},
      {"- 2", 2, {0, 2, 0, 0, 0, 0}},
      {"-2 1", 2, {-2, 1, 0, 0, 0, 0}},
      {"+4 1", 2, {4, 1, 0, 0, 0, 0}},
      {"70000 1", 2, {0, 1, 0, 0, 0, 0}},
      {"32767 -32768", 2, {32767, -32768, 0, 0, 0, 0}},
      {"32768 -32769", 2, {0, 0, 0, 0, 0, 0}},
      {"99999999999999999999 5", 2, {0, 5, 0, 0, 0, 0}},
      {"3\t3 4", 2, {0, 4, 0, 0, 0, 0}},          // a tab is no separator
      {"1 2 3 4 5 6 7", 8, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" n=" + std::to_string(c.n));
    EXPECT_EQ(parseMaximumOrders(c.text, c.n), c.expected);
  }
}

TEST(PrepareRun, LoopTotalCountsFiveIndicesForAxialGroupsAndSixOtherwise) {
  struct Case {
    const char* orders;
    int n;
    const char* symbol;
    double total;
  };
  // Each index runs from -m to m, which makes 2m + 1 values: five orders of 3 give 7^5 = 16807 and
  // six give 7^6 = 117649. The symbol, not n, decides whether the sixth factor counts. An order of
  // -2 contributes 2 * -2 + 1 = -3, and the four orders of 1 contribute 81, so the product is
  // -243.
  const Case cases[] = {
      {"3 3 3 3 3", 5, "P10_5/mmc ", 16807},
      {"3 3 3 3 3 3", 6, "P235 ", 117649},
      {"3 3 3 3 3 3", 6, "P10_5/mmc ", 16807},  // the sixth factor is left out
      {"0 0 0 0 0 0", 6, "P235 ", 1},
      {"0 0 0 0 0", 5, "P8/mmm ", 1},
      {"1 1 1 1 1", 5, "P12/mmm ", 243},
      {"1 2 0 1 0", 5, "P10 ", 3 * 5 * 1 * 3 * 1},
      {"-2 1 1 1 1", 5, "P10 ", -3 * 81},        // a negative order makes the count meaningless
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.orders) + " n=" + std::to_string(c.n) + " " + c.symbol);
    RunParameters p = params(c.orders);
    RunPlan v;
    v = prepareRun(p, group(c.symbol), c.n, inverseWithFirstRow(1, 0, c.n), v);
    EXPECT_EQ(v.loopTotal, c.total);
    EXPECT_EQ(v.maximumOrders, parseMaximumOrders(c.orders, c.n));
  }
}

TEST(PrepareRun, NecessaryLoopsText) {
  RunParameters p = params("3 3 3 3 3");
  RunPlan v;
  v = prepareRun(p, group("P10_5/mmc "), 5, inverseWithFirstRow(1, 0), v);
  // The total is a floating-point value but is printed without decimals, and the text ends in a
  // blank.
  EXPECT_EQ(necessaryLoopsText(v.loopTotal), "necessary loops: 16807 ");
  p = params("0 0 0 0 0 0");
  v = prepareRun(p, group("P235 "), 6, inverseWithFirstRow(1, 0, 6), v);
  EXPECT_EQ(necessaryLoopsText(v.loopTotal), "necessary loops: 1 ");
}

TEST(PrepareRun, ThetaMinimumZeroBecomesOneDegree) {
  struct Case {
    float before, after;
  };
  // Negative zero compares equal to zero and is replaced too, while 0.5 stays although it is below
  // one degree. The correction is made in the caller's parameters, not in the plan.
  for (const Case& c : {Case{0, 1}, Case{-0.0f, 1}, Case{0.5f, 0.5f}, Case{3, 3}}) {
    SCOPED_TRACE(c.before);
    RunParameters p = params("1 1 1 1 1", c.before);
    RunPlan v;
    v = prepareRun(p, group("P10 "), 5, inverseWithFirstRow(1, 0), v);
    EXPECT_EQ(p.thetaMin, c.after);
  }
}

TEST(PrepareRun, BaseNameEndsBeforeTheFirstDot) {
  struct Case {
    const char* file;
    const char* base;
  };
  for (const Case& c : {Case{"A.B.C", "A"}, Case{"NODOT", "NODOT"}, Case{".X", ""}, Case{"AL.DAT", "AL"},
                        Case{"", ""}}) {
    RunParameters p = params("1 1 1 1 1", 5, c.file);
    RunPlan v;
    // The old name shows that an empty base name, as from ".X", really replaces the earlier one.
    v.baseName = "old";
    v = prepareRun(p, group("P10 "), 5, inverseWithFirstRow(1, 0), v);
    EXPECT_EQ(v.baseName, c.base) << '"' << c.file << '"';
  }
}

TEST(PrepareRun, MirrorStepsFollowTheAxialOrderAndSurviveAxisFreeRuns) {
  struct Case {
    const char* symbol;
    float stepA, stepB;
  };
  // Step A is 360 divided by the axial order and step B is half of that: order 8 gives 45 and
  // 22.5.
  for (const Case& c : {Case{"P8/mmm ", 45, 22.5f}, Case{"P10_5/mmc ", 36, 18}, Case{"P12/mcc ", 30, 15}}) {
    SCOPED_TRACE(c.symbol);
    RunParameters p = params("1 1 1 1 1");
    RunPlan v;
    v = prepareRun(p, group(c.symbol), 5, inverseWithFirstRow(1, 0), v);
    EXPECT_EQ(v.axialOrder, axialOrderOf(c.symbol));
    EXPECT_EQ(v.mirrorStepA, c.stepA);
    EXPECT_EQ(v.mirrorStepB, c.stepB);
  }

  RunPlan v;
  RunParameters p = params("1 1 1 1 1");
  v = prepareRun(p, group("P10_5/mmc "), 5, inverseWithFirstRow(1, 0), v);
  // The second run has axial order 1 and sets no steps, so 36 and 18 from the decagonal run
  // remain.
  v = prepareRun(p, group("P235 "), 6, inverseWithFirstRow(1, 0, 6), v);
  EXPECT_EQ(v.axialOrder, 1);
  EXPECT_EQ(v.mirrorStepA, 36.0f);
  EXPECT_EQ(v.mirrorStepB, 18.0f);
}

TEST(PrepareRun, ReferenceDirectionIsTheUnitInPlaneDirectionOfTheFirstRow) {
  struct Case {
    double w1, w2;
    double cos, sin;
  };
  // The first two elements are divided by their length: (3, 4) has length 5 and gives (0.6, 0.8).
  // A zero vector has no length to divide by and gives (0, 0).
  const Case cases[] = {
      {3, 4, 0.6, 0.8}, {1, 0, 1, 0}, {0, -2, 0, -1}, {-0.5, 0, -1, 0}, {0, 0, 0, 0},  // no direction
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w1) + "," + std::to_string(c.w2));
    RunParameters p = params("1 1 1 1 1");
    RunPlan v;
    // The values 7, 7 are impossible for a unit vector, so a direction left over from before would
    // be noticed, also in the zero case.
    v.referenceDirection = {7, 7};
    v = prepareRun(p, group("P10 "), 5, inverseWithFirstRow(c.w1, c.w2), v);
    EXPECT_DOUBLE_EQ(v.referenceDirection.cos, c.cos);
    EXPECT_DOUBLE_EQ(v.referenceDirection.sin, c.sin);
  }
}

TEST(PrepareRun, SixDimensionalRunsLeaveTheReferenceDirection) {
  RunParameters p = params("1 1 1 1 1 1");
  RunPlan v;
  // The matrix row (0, 1) would give cos 0 and sin 1, so the old values can only survive if the
  // step is skipped.
  v.referenceDirection = {0.6, 0.8};
  v = prepareRun(p, group("P235 "), 6, inverseWithFirstRow(0, 1, 6), v);
  EXPECT_EQ(v.referenceDirection.cos, 0.6);
  EXPECT_EQ(v.referenceDirection.sin, 0.8);
}

}  // namespace
}  // namespace korvale
