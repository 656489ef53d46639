// korvale-batch's warnings: a run whose maximum orders are not read as
// written, whose theta range is upside down or which writes no reflection
// goes on exactly as the form's would, with one warning line each.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "params/configuration.h"
#include "support/run_fixture.h"
#include "support/test_support.h"

namespace korvale::testing {
namespace {

// Starts korvale-batch through the shell as a process of its own and checks what it leaves behind:
// exit status, warning lines and result table. runBatch stores the parameters as the configuration
// file and sends the program's output to two files in the working directory; warnings then picks
// the warning lines out of err.txt, so it speaks for the latest run only. The test changes one
// copy of the decagonal run per case and, where orders were read differently, runs again with them
// written out to compare the tables.
class BatchWarnings : public RunFixture {
 protected:
  // Runs korvale-batch on the parameters; returns its exit status.
  int runBatch(const RunParameters& p) {
    writeConfiguration(program.fs, p);
    // KORVALE_BATCH is a string literal joined to its neighbours, and the single quotes keep a
    // path with blanks in one piece. Each run empties out.txt and err.txt first.
    std::string command = "cd '" + dir.path().string() + "' && '" KORVALE_BATCH "' > out.txt 2> err.txt";
    int status = std::system(command.c_str());
    // std::system gives a wait status, not an exit code; -1 stands for a shell that did not exit
    // normally and can never pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The warning lines of standard error, without the program's name.
  std::vector<std::string> warnings() {
    std::vector<std::string> lines;
    std::istringstream err(dir.read("err.txt"));
    const std::string prefix = "korvale-batch: warning: ";
    // rfind from position 0 matches only at the start of the line, so progress and other text is
    // passed over.
    for (std::string line; std::getline(err, line);)
      if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    return lines;
  }
};

constexpr const char* kNoReflection =
    "no reflection inside the limits: check the theta range, the wavelength and the qi limit";

TEST_F(BatchWarnings, EachDoubtfulRunGoesOnWithItsWarning) {
  struct Case {
    const char* what;
    std::function<void(RunParameters&)> change;
    std::vector<std::string> want;
    const char* sameAsOrders;  // orders written out that give the same files, or none
  };
  const Case cases[] = {
      {"as written", [](RunParameters&) {}, {}, nullptr},
      {"fewer numbers",
       [](RunParameters& p) { p.maxOrderText = "3 3"; },
       {"maximum orders '3 3' read as 3 3 0 0 0"},
       "3 3 0 0 0"},
      {"more numbers",
       [](RunParameters& p) { p.maxOrderText = "1 1 1 1 1 4"; },
       {"maximum orders '1 1 1 1 1 4' read as 1 1 1 1 1"},
       "1 1 1 1 1"},
      {"a part that is not a whole number",
       [](RunParameters& p) { p.maxOrderText = "1 1 1.5 1 1"; },
       {"maximum orders '1 1 1.5 1 1' read as 1 1 0 1 1"},
       "1 1 0 1 1"},
      {"an empty part between two blanks",
       [](RunParameters& p) { p.maxOrderText = "1 1  1 1"; },
       {"maximum orders '1 1  1 1' read as 1 1 0 1 1"},
       "1 1 0 1 1"},
      {"a sign is part of a whole number", [](RunParameters& p) { p.maxOrderText = "+1 1 +1 1 1"; }, {}, nullptr},
      {"theta range upside down",
       [](RunParameters& p) {
         p.thetaMin = 50;
         p.thetaMax = 40;
       },
       {"theta minimum 50.0000 is above theta maximum 40.0000", kNoReflection},
       nullptr},
      {"theta minimum 0 raised to 1 above the maximum",
       [](RunParameters& p) { p.thetaMax = 0.5f; },
       {"theta minimum 1.0000 is above theta maximum 0.5000", kNoReflection},
       nullptr},
      {"no reflection", [](RunParameters& p) { p.wavelength = 100; }, {kNoReflection}, nullptr},
      // P10_5/mmc forbids h5 odd on the axis: both reflections inside the limits go.
      {"every reflection inside the limits forbidden",
       [](RunParameters& p) { p.maxOrderText = "0 0 0 0 1"; },
       {"no reflection written: the space group forbids every one inside the limits"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunParameters p = decagonalTestRun("DEC.DAT");
    c.change(p);
    ASSERT_EQ(runBatch(p), 0) << dir.read("err.txt");
    EXPECT_EQ(warnings(), c.want) << dir.read("err.txt");
    EXPECT_TRUE(dir.exists("DATA/DEC.DAT")) << "the run went on";
    if (c.sameAsOrders) {
      const std::string table = dir.read("DATA/DEC.DAT");
      p.maxOrderText = c.sameAsOrders;
      ASSERT_EQ(runBatch(p), 0);
      EXPECT_TRUE(warnings().empty()) << "orders as read give no warning";
      EXPECT_EQ(dir.read("DATA/DEC.DAT"), table) << "the run is the one of the orders as read";
    }
  }
}

}  // namespace
}  // namespace korvale::testing
