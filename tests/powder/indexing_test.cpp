// The indexing workflow both front ends call, and the option rules they share.
#include "powder/indexing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "params/configuration.h"
#include "generation/laue_class.h"
#include "powder/powder_run.h"
#include "support/run_fixture.h"

namespace korvale::testing {
namespace {

// Checks the rules for indexing options, then runs whole indexings on a generated decagonal run.
// The rule tests call free functions with plain values. The fixture generates a run, reads its
// table back, merges the rows into classes and computes peaks from some of them at scaled
// constants, so the expected answer is known beforehand. Its tests pass that run and a request to
// indexPeaks and check the classes searched, the refined constants, the ranking and the response
// to a stop.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(IndexingRules, EachOptionRuleAcceptsItsRangeOnly) {
  struct Case {
    const char* rule;
    // A plain function pointer lets one table drive all three checks, since they share a
    // signature.
    CheckedValue<double> (*check)(double);
    double value;
    bool ok;
  };
  const Case cases[] = {
      {"tolerance", checkTolerance, 0.1, true},
      {"tolerance", checkTolerance, 1e-9, true},
      {"tolerance", checkTolerance, 0, false},
      {"tolerance", checkTolerance, -0.1, false},
      {"tolerance", checkTolerance, kInf, false},
      {"tolerance", checkTolerance, kNaN, false},
      {"search", checkSearchPercent, 0, true},
      {"search", checkSearchPercent, 50, true},
      {"search", checkSearchPercent, 50.0001, false},
      {"search", checkSearchPercent, -0.5, false},
      {"search", checkSearchPercent, kNaN, false},
      {"zero", checkFixedZero, -0.3, true},
      {"zero", checkFixedZero, 0, true},
      {"zero", checkFixedZero, kInf, false},
      {"zero", checkFixedZero, kNaN, false},
  };
  for (const Case& c : cases) {
    const CheckedValue<double> got = c.check(c.value);
    EXPECT_EQ(got.ok(), c.ok) << c.rule << " " << c.value;
    EXPECT_EQ(got.problem == ValueProblem::none, c.ok) << c.rule << " " << c.value;
    // The value is compared only on acceptance; a refused NaN would fail here in any case, as NaN
    // equals nothing, itself included.
    if (c.ok) EXPECT_EQ(got.value, c.value) << c.rule;
  }
}

TEST(IndexingRules, TheStartWindowIsTwiceTheToleranceButNeverBelowThreeTenths) {
  EXPECT_DOUBLE_EQ(startWindow(0.10), 0.3);
  EXPECT_DOUBLE_EQ(startWindow(0.05), 0.3);
  EXPECT_DOUBLE_EQ(startWindow(0.2), 0.4);
}

// A spacing d has a Bragg angle only if wavelength / (2d) is at most 1. At 1.7 the limit is d =
// 0.85, so 0.8 at index 1 fails first; at 1.5406 it is 0.7703, so only 0.7 at index 2 fails.
TEST(IndexingRules, TheFirstDWithoutABraggAngleIsNamed) {
  PeakList peaks{{3.0, 0.8, 0.7}};
  EXPECT_EQ(firstWithoutBraggAngle(peaks, 1.7), std::optional<std::size_t>(1));
  EXPECT_EQ(firstWithoutBraggAngle(peaks, 1.5406), std::optional<std::size_t>(2));
  EXPECT_EQ(firstWithoutBraggAngle(peaks, 1.4), std::nullopt) << "d of half the wavelength: theta 90";
  // A refused list is left as read, not half turned into 2theta.
  ASSERT_TRUE(dSpacingsToTwoTheta(peaks, 1.5406, "P"));
  // Before conversion twoTheta holds the d values themselves, so a partly converted list would mix
  // spacings with angles.
  EXPECT_EQ(peaks.twoTheta, (std::vector<double>{3.0, 0.8, 0.7}));
}

TEST(IndexingRules, StoredParametersAreThoseAReadOfTheSavedFileGives) {
  RunParameters p = decagonalTestRun("X.DAT");
  p.latticeA = 2.4512345f;
  p.wavelength = 1.540649f;
  const RunParameters stored = storedParameters(p);
  // Exact float comparison is intended: 2.4512345 must become the very float that the five-decimal
  // text 2.45123 gives, not merely one close to it.
  EXPECT_EQ(stored.latticeA, 2.45123f);
  EXPECT_EQ(stored.wavelength, 1.54065f);
  EXPECT_EQ(stored.dataFileName, "X.DAT");
  EXPECT_EQ(configurationText(storedParameters(stored)), configurationText(stored)) << "stored once is stored";
}

class Indexing_ : public RunFixture {
 protected:
  // A decagonal run whose theta range ends just above the peaks, and peaks of
  // its strongest classes at constants 3 % smaller: a search must look
  // beyond the run's range to find them.
  void SetUp() override {
    // The base fixture is set up first, because the lines below change its program and then run
    // it.
    RunFixture::SetUp();
    useDecagonal("IDX.DAT");
    program.params.maxOrderText = "2 2 2 2 2";
    program.params.qiMax = 2.0f;
    program.params.latticeA = 6.0f;  // many classes inside the theta range
    program.params.thetaMax = 32;
    std::vector<IndexVector> handed;
    RunRequests requests;
    requests.tableRows = &handed;
    const RunOutcome outcome = runGeneration(program, observer, requests);
    ASSERT_FALSE(outcome.refused) << outcome.message;
    rows = readResultTableIndices(program.fs, "DATA\\IDX.DAT", 5);
    const RunParameters& p = program.params;
    const std::string& symbol = program.table.entry(p.spaceGroupNumber).symbol;
    // The merge needs the equivalence of this run's Laue class and point group, so it is chosen
    // after the generation, from program.run.
    const Equivalence eq =
        chooseEquivalence(laueClassOf(symbol), program.run.pointGroup, program.run.inverse, program.run.n);
    merged = mergeReflections(rows, program.run.inverse, 5, p.latticeA, p.latticeC, p.wavelength, symbol, eq);
    // The classes at the top of the range, from the last.
    for (auto k = merged.classes.rbegin(); k != merged.classes.rend(); ++k) {
      // The run itself goes up to qi 2.0; peaks are taken only from classes up to 0.8.
      if (k->parts.qi > 0.8) continue;
      peaks.twoTheta.push_back(
          2 * braggTheta(latticeSpacing(k->parts, p.latticeA * 0.97, p.latticeC * 0.97), p.wavelength));
      if (peaks.twoTheta.size() == 10) break;
    }
    ASSERT_GE(peaks.twoTheta.size(), 6u);
    // IndexedRun holds pointers, so what it refers to must outlive it: rows and merged are fixture
    // members for that reason, not locals of SetUp.
    run = IndexedRun{&program.params, &merged, &rows, &program.run, &program.table};
  }

  std::vector<IndexVector> rows;
  MergedList merged;
  PeakList peaks;
  IndexedRun run;
};

TEST_F(Indexing_, ASearchIndexesAgainstTheClassesOfTheWiderRangeItNeeds) {
  IndexingRequest request;
  request.peaks = &peaks;
  const Indexing indexing = indexPeaks(run, request);
  ASSERT_TRUE(indexing.wider.has_value());
  EXPECT_GT(indexing.searched(run).classes.size(), merged.classes.size());
  ASSERT_TRUE(indexing.result.ok) << indexing.result.problem;
  // The run's a is 6.0 and the peaks were computed at 6.0 * 0.97 = 5.82, which the search has to
  // recover.
  EXPECT_NEAR(indexing.result.a, program.params.latticeA * 0.97, 1e-3);
  EXPECT_NEAR(indexing.result.c, program.params.latticeC * 0.97, 1e-3);
  EXPECT_EQ(indexing.result.indexedCount, static_cast<int>(peaks.twoTheta.size()));
  EXPECT_TRUE(indexing.ranks.empty()) << "no ranking unless asked";
  // Widening the range for the search must leave the qi limit of the run as it was.
  EXPECT_EQ(indexing.result.qiMax, program.params.qiMax);

  // Without a search, the run's own classes and no solution 3 % away.
  request.options.searchPercent = 0;
  const Indexing local = indexPeaks(run, request);
  EXPECT_FALSE(local.wider.has_value());
  // Comparing addresses shows that searched returns the run's own list when there is no wider one,
  // not a copy.
  EXPECT_EQ(&local.searched(run), &merged);
  // Either outcome passes: no solution at all, or one whose a is not the 5.82 of the peaks.
  EXPECT_FALSE(local.result.ok && std::abs(local.result.a - program.params.latticeA * 0.97) < 1e-3);
}

TEST_F(Indexing_, StrengthsAreAskedForTheSearchedClassesAndTheRankingComesOnRequest) {
  IndexingRequest request;
  request.peaks = &peaks;
  request.options.rankGroups = true;
  std::vector<std::size_t> asked;
  // The callback must return one strength per class, in a vector as long as the list it is given.
  // EXPECT is used inside because ASSERT needs a function returning void.
  request.strengths = [&](const MergedList& classes, const std::vector<IndexVector>& members) {
    asked.push_back(classes.classes.size());
    EXPECT_FALSE(members.empty());
    return std::vector<double>(classes.classes.size(), 1.0);
  };
  const Indexing indexing = indexPeaks(run, request);
  ASSERT_TRUE(indexing.result.ok) << indexing.result.problem;
  // The searched classes, then the tau list's.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], indexing.searched(run).classes.size());
  ASSERT_FALSE(indexing.ranks.empty());
  bool ownGroup = false;
  // A group's slot uses the same numbering as spaceGroupNumber. The position of the run's group in
  // the ranking is not checked, as equal strengths are handed in.
  for (const GroupRank& g : indexing.ranks) ownGroup = ownGroup || g.slot == program.params.spaceGroupNumber;
  EXPECT_TRUE(ownGroup) << "the run's own group is among those ranked";
}

TEST_F(Indexing_, AStopEndsTheIndexingAtEveryStage) {
  // Stop at the k-th question: the earliest and later ones all end it.
  for (int at : {1, 2, 50, 5000}) {
    SCOPED_TRACE(at);
    int asked = 0;
    IndexingRequest request;
    request.peaks = &peaks;
    request.options.rankGroups = true;
    // The counter starts anew for each case, and >= keeps the answer at yes once it is reached.
    // The 5000 case also requires that the indexing asks at least that often.
    request.stop = StopToken{[&] { return ++asked >= at; }};
    // A stop leaves indexPeaks as an exception, so no partial result reaches the caller.
    EXPECT_THROW(indexPeaks(run, request), EscapeDuringRun);
  }
}

}  // namespace
}  // namespace korvale::testing
