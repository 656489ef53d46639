// korvale-batch --merge and --match as a user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "generation/lattice_symmetry.h"
#include "matrices/inversion.h"
#include "params/configuration.h"
#include "spacegroups/run_preparation.h"
#include "support/run_fixture.h"
#include "support/test_support.h"

namespace korvale::testing {
namespace {

namespace fs = std::filesystem;

struct CsvClass {
  int multiplicity = 0;
  double twoTheta = 0;
  double qi = 0;
};

class Powder : public RunFixture {
 protected:
  int runBatch(const std::string& arguments = "") {
    std::string command =
        "cd '" + dir.path().string() + "' && '" KORVALE_BATCH "' " + arguments + " > out.txt 2> err.txt";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string err() { return dir.read("err.txt"); }
  std::string out() { return dir.read("out.txt"); }

  std::vector<CsvClass> readMerged(const std::string& name, int n) {
    std::istringstream in(dir.read(name));
    std::vector<CsvClass> classes;
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#' || line[0] == 'h') continue;
      std::vector<double> fields;
      std::istringstream row(line);
      for (std::string field; std::getline(row, field, ',');) fields.push_back(std::stod(field));
      EXPECT_EQ(fields.size(), static_cast<std::size_t>(n + 5)) << line;
      classes.push_back({static_cast<int>(fields[n]), fields[n + 2], fields[n + 4]});
    }
    return classes;
  }

  // "name VALUE SU" from the head of the match file.
  std::vector<double> matchValues(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string word;
      words >> word;
      if (word != name) continue;
      std::vector<double> values;
      for (double v; words >> v;) values.push_back(v);
      return values;
    }
    ADD_FAILURE() << "no line \"" << name << "\" in\n" << text;
    return {};
  }

  // A pattern from the merged list at the true constants: the classes of
  // lowest qi in 2theta 20-100 that lie at least 0.5 degrees from every
  // class of lower qi, shifted by the zero and noise of 0.005 degrees.
  std::string syntheticPattern(const std::vector<CsvClass>& classes, std::size_t count, double zero) {
    std::vector<const CsvClass*> byQi;
    for (const CsvClass& c : classes) byQi.push_back(&c);
    std::stable_sort(byQi.begin(), byQi.end(), [](auto x, auto y) { return x->qi < y->qi; });
    std::vector<double> chosen;
    for (std::size_t i = 0; i < byQi.size() && chosen.size() < count; ++i) {
      const double t = byQi[i]->twoTheta;
      if (t < 20 || t > 100) continue;
      bool clear = true;
      for (std::size_t j = 0; j < i && clear; ++j)
        clear = std::abs(byQi[j]->twoTheta - t) >= 0.5;
      if (clear) chosen.push_back(t);
    }
    EXPECT_EQ(chosen.size(), count) << "the run has too few separate classes";
    std::mt19937 random(20261216);
    std::string text = "# synthetic pattern, 2theta in degrees\n";
    for (double t : chosen) {
      // Box-Muller from the generator's raw output, the same on every library.
      const double u1 = (random() + 1.0) / 4294967297.0, u2 = (random() + 1.0) / 4294967297.0;
      const double noise = 0.005 * std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
      char line[64];
      std::snprintf(line, sizeof line, "%.4f  1000\n", t + zero + noise);
      text += line;
    }
    return text;
  }
};

TEST_F(Powder, MergeLeavesTheRunsFilesAsTheyAre) {
  useDecagonal("DEC.DAT");
  program.params.writePs = false;
  writeConfiguration(program.fs, program.params);
  ASSERT_EQ(runBatch(), 0) << err();
  const std::string table = dir.read("DATA/DEC.DAT"), xyz = dir.read("XYZ/DEC.xyz");
  ASSERT_EQ(runBatch("--merge"), 0) << err();
  EXPECT_EQ(dir.read("DATA/DEC.DAT"), table);
  EXPECT_EQ(dir.read("XYZ/DEC.xyz"), xyz);
  std::vector<CsvClass> classes = readMerged("DATA/DEC.merged.csv", 5);
  long sum = 0;
  for (const CsvClass& c : classes) sum += c.multiplicity;
  const std::string summary = std::to_string(sum) + "  reflections created";
  EXPECT_NE(table.find("\r\n" + summary), std::string::npos) << "multiplicities sum to " << sum;
  EXPECT_LT(classes.size(), static_cast<std::size_t>(sum));
  EXPECT_EQ(dir.read("DATA/DEC.merged.csv").rfind("# space group P10_5/mmc\r\n# equivalence: Laue class 10/mmm, 40", 0), 0u);
  for (const char* folder : {"DATA", "XYZ", "PS"})
    for (const auto& entry : fs::directory_iterator(dir.path() / folder))
      EXPECT_EQ(entry.path().filename().string().find('~'), std::string::npos) << entry.path();
}

// The basis lacks the Laue class's symmetry: one warning on standard error,
// with or without --merge, and the same words in the merged list's
// equivalence line.
TEST_F(Powder, AMissingSymmetryIsSaidOnce) {
  useDecagonal("ODD.DAT");
  program.params.matrixNumber = 8;  // a skewed plane: 4 of the 40 operations of 10/mmm
  writeConfiguration(program.fs, program.params);
  const std::string text =
      "the basis has 4 of the 40 operations of 10/mmm: extinctions on the representative axes only, classes by d "
      "and qi";
  for (const char* arguments : {"", "--merge"}) {
    SCOPED_TRACE(arguments);
    ASSERT_EQ(runBatch(arguments), 0) << err();
    const std::string messages = err();
    const std::string line = "korvale-batch: warning: " + text + "\n";
    const std::size_t at = messages.find(line);
    ASSERT_NE(at, std::string::npos) << messages;
    EXPECT_EQ(messages.find(text, at + line.size()), std::string::npos) << "said twice:\n" << messages;
  }
  EXPECT_NE(dir.read("DATA/ODD.merged.csv").find("# equivalence: d and qi agree to 1e-9 relative; " + text + "\r\n"),
            std::string::npos);

  useDecagonal("DEC.DAT");
  writeConfiguration(program.fs, program.params);
  ASSERT_EQ(runBatch("--merge"), 0) << err();
  EXPECT_EQ(err().find("the basis has"), std::string::npos) << err();
}

// Classes whose orbit leaves the index box: counted against the orbits of
// the lattice's group, said on standard error and in a comment line.
TEST_F(Powder, ClassesCutByTheMaximumOrdersAreCounted) {
  struct Case {
    const char* orders;
    bool cuts;  // known to cut some class
  };
  const Case cases[] = {{"1 1 1 1 1", true}, {"2 2 2 2 1", false}, {"6 6 6 6 2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orders);
    useDecagonal("DEC.DAT");
    program.params.maxOrderText = c.orders;
    program.params.writePs = false;
    writeConfiguration(program.fs, program.params);
    ASSERT_EQ(runBatch("--merge"), 0) << err();

    SymbolFactors factors;
    BasisMatrix R;
    std::ostringstream messages;
    ASSERT_FALSE(MATRIXINVERSION(program.fs, factors, 1, 5, 1, 1, R, messages).singular);
    const LatticePointGroup group = findLatticePointGroup(R, 5);
    ASSERT_EQ(group.operations.size(), 40u);
    const std::array<int16_t, 6> box = parseMaximumOrders(c.orders, 5);
    std::istringstream csv(dir.read("DATA/DEC.merged.csv"));
    std::size_t cut = 0;
    for (std::string line; std::getline(csv, line);) {
      if (line.empty() || line[0] == '#' || line[0] == 'h') continue;
      IndexVector h;
      std::istringstream fields(line);
      std::string field;
      for (int k = 0; k < 5 && std::getline(fields, field, ','); ++k) h.h[k] = static_cast<int16_t>(std::stoi(field));
      bool inside = true;
      for (const IndexVector& image : orbitOf(group, h))
        for (int k = 0; k < 5; ++k) inside = inside && std::abs(image.h[k]) <= box[k];
      cut += inside ? 0 : 1;
    }
    EXPECT_EQ(cut > 0, c.cuts) << cut;
    const std::string merged = dir.read("DATA/DEC.merged.csv");
    const std::string line = "# cut classes: " + std::to_string(cut) + "\r\n";
    EXPECT_EQ(merged.find(line) != std::string::npos, cut > 0) << merged.substr(0, 300);
    EXPECT_EQ(merged.find("# cut classes") != std::string::npos, cut > 0);
    const std::string warning = "warning: the maximum orders cut " + std::to_string(cut) + " class";
    EXPECT_EQ(err().find(warning) != std::string::npos, cut > 0) << err();
    EXPECT_EQ(err().find("warning") != std::string::npos, cut > 0) << err();
  }
}

struct Synthetic {
  const char* name;
  bool decagonal;
};

class SyntheticPattern : public Powder, public ::testing::WithParamInterface<Synthetic> {};

TEST_P(SyntheticPattern, RecoversTheLatticeConstantsAndTheZeroShift) {
  const bool decagonal = GetParam().decagonal;
  if (decagonal) {
    useDecagonal("PAT.DAT");
    program.params.maxOrderText = "3 3 3 3 3";
    program.params.qiMax = 2.0f;
  } else {
    useIcosahedral("PAT.DAT");
    program.params.maxOrderText = "3 3 3 3 3 3";
    program.params.qiMax = 2.0f;
  }
  const int n = decagonal ? 5 : 6;
  program.params.writePs = false;
  program.params.thetaMin = 5;
  program.params.thetaMax = 55;
  const double a = program.params.latticeA, c = program.params.latticeC, zero = 0.03;
  writeConfiguration(program.fs, program.params);
  ASSERT_EQ(runBatch("--merge"), 0) << err();
  dir.write("peaks.xy", syntheticPattern(readMerged("DATA/PAT.merged.csv", n), 20, zero));

  program.params.latticeA = static_cast<float>(a * 1.001);
  program.params.latticeC = static_cast<float>(c * 1.001);
  writeConfiguration(program.fs, program.params);
  ASSERT_EQ(runBatch("--match peaks.xy --tolerance 0.2"), 0) << err();
  const std::string report = dir.read("DATA/PAT.match.txt");
  EXPECT_NEAR(matchValues(report, "a").at(0), a, 2e-4 * a) << report;
  if (decagonal) {
    EXPECT_NEAR(matchValues(report, "c").at(0), c, 2e-4 * c) << report;
  }
  EXPECT_NEAR(matchValues(report, "zero").at(0), zero, 0.01) << report;
  EXPECT_LT(matchValues(report, "mean_abs_residual").at(0), 0.01) << report;
  EXPECT_EQ(report.find("unindexed"), std::string::npos) << report;
  EXPECT_NE(out().find("20 of 20 peaks indexed"), std::string::npos) << out();
  // The same with the value joined to the option.
  ASSERT_EQ(runBatch("--match=peaks.xy --tolerance=0.2"), 0) << err();
  EXPECT_EQ(dir.read("DATA/PAT.match.txt"), report);
}

INSTANTIATE_TEST_SUITE_P(Runs, SyntheticPattern,
                         ::testing::Values(Synthetic{"decagonal", true}, Synthetic{"icosahedral", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Powder, BadPeakFilesAreRefusedBeforeTheRun) {
  useDecagonal("DEC.DAT");
  writeConfiguration(program.fs, program.params);
  struct Case {
    const char* content;  // nullptr: no file
    int status;
    const char* message;
  };
  const Case cases[] = {
      {nullptr, 66, "peaks.txt: no such file"},
      {"# 2theta\n\n31.5\nabc 12\n", 65, "peaks.txt line 4: \"abc\" is not a number"},
      {"31.5\r\n12.5x\r\n", 65, "peaks.txt line 2: \"12.5x\" is not a number"},
      {"31.5\n180.5\n", 65, "peaks.txt line 2: peak 180.5 is outside 0-180 degrees 2theta"},
      {"-1,100\n", 65, "peaks.txt line 1: peak -1 is outside 0-180 degrees 2theta"},
      {"# nothing here\n\n   \n", 65, "peaks.txt: no peaks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fs::remove(dir.path() / "peaks.txt");
    if (c.content) dir.write("peaks.txt", c.content);
    EXPECT_EQ(runBatch("--match peaks.txt"), c.status);
    EXPECT_NE(err().find(c.message), std::string::npos) << err();
    expectNoRunFiles();
  }
  fs::create_directory(dir.path() / "peaks.d");
  EXPECT_EQ(runBatch("--match peaks.d"), 66);
  EXPECT_NE(err().find("peaks.d"), std::string::npos) << err();
  expectNoRunFiles();
}

TEST_F(Powder, APatternThatCannotBeRefinedWritesNoMatchFile) {
  useDecagonal("DEC.DAT");
  program.params.writePs = false;
  writeConfiguration(program.fs, program.params);
  struct Case {
    const char* peaks;
    const char* message;
  };
  const Case cases[] = {
      // Far from every reflection: nothing matched.
      {"0.5\n1.0\n", "0 matched peaks are too few to refine 3 parameters"},
      // Three peaks at one class: a, c and the zero cannot be told apart.
      {"@\n@\n@\n@\n", "singular"},
  };
  ASSERT_EQ(runBatch("--merge"), 0) << err();
  std::istringstream merged(dir.read("DATA/DEC.merged.csv"));
  std::string line, first;
  while (std::getline(merged, line))
    if (!line.empty() && line[0] != '#' && line[0] != 'h') {
      first = line;
      break;
    }
  std::vector<std::string> fields;
  std::istringstream row(first);
  for (std::string f; std::getline(row, f, ',');) fields.push_back(f);
  const std::string position = fields.at(7);  // two_theta of the first class
  const std::string table = dir.read("DATA/DEC.DAT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string peaks = c.peaks;
    for (std::size_t at; (at = peaks.find('@')) != std::string::npos;) peaks.replace(at, 1, position);
    dir.write("peaks.txt", peaks);
    fs::remove(dir.path() / "DATA/DEC.merged.csv");
    EXPECT_EQ(runBatch("--match peaks.txt"), 1);
    EXPECT_NE(err().find(c.message), std::string::npos) << err();
    EXPECT_NE(err().find("DATA\\DEC.match.txt"), std::string::npos) << err();
    EXPECT_FALSE(dir.exists("DATA/DEC.match.txt"));
    EXPECT_EQ(dir.read("DATA/DEC.DAT"), table);
    EXPECT_TRUE(dir.exists("DATA/DEC.merged.csv"));
  }
}

TEST_F(Powder, OptionsAreChecked) {
  useDecagonal("DEC.DAT");
  writeConfiguration(program.fs, program.params);
  dir.write("peaks.txt", "30\n");
  for (const char* arguments : {"--match", "--match=", "--match peaks.txt --tolerance", "--match peaks.txt --tolerance 0",
                                "--match peaks.txt --tolerance=-1", "--match peaks.txt --tolerance x", "--tolerance 0.2",
                                "--merged"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(runBatch(arguments), 64);
    EXPECT_NE(err().find("usage: korvale-batch"), std::string::npos) << err();
    expectNoRunFiles();
  }
  // A data file name that is the run's own powder file is refused.
  program.params.dataFileName = "DEC.merged.csv";
  writeConfiguration(program.fs, program.params);
  EXPECT_EQ(runBatch("--merge"), 1);
  EXPECT_NE(err().find("DEC.merged.csv"), std::string::npos) << err();
  expectNoRunFiles();
}

}  // namespace
}  // namespace korvale::testing
