// korvale-batch --merge and --match as a user runs them.
#include <gtest/gtest.h>

#include "batch/run_outputs.h"
#include <sys/wait.h>
#include <sysexits.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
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

// Runs the korvale-batch executable as a shell command in the fixture's directory and checks its
// exit status, its two output streams and the files it leaves. A test first sets program.params,
// then writes the configuration, then calls runBatch; what err(), out() and readMerged() return
// belongs to the latest run, since each run overwrites the same files. Peak patterns for --match
// come from two sources: the program's own merged list, or lines computed here from separate
// lattice bases. The second kind does not rest on the program's geometry, so an error there cannot
// cancel itself out.
struct CsvClass {
  // Column n of a merged row, just after the n indices; readMerged takes twoTheta from column n +
  // 2 and qi from column n + 4.
  int multiplicity = 0;
  double twoTheta = 0;
  double qi = 0;
};

class Powder : public RunFixture {
 protected:
  // Gives the exit status of the run, or -1 when the shell could not be started or did not exit
  // normally, a value that no expected status here equals.
  int runBatch(const std::string& arguments = "") {
    // The cd comes first, so out.txt, err.txt and relative peak file names all land in the test's
    // directory. The paths are quoted, but the arguments are not, so the shell splits "--match
    // peaks.txt --tolerance 0.2" into four words.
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
    // An icosahedral list adds the Cahn-Shechtman-Gratias columns N and M.
    std::size_t columns = 0;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      if (line[0] == 'h') {
        columns = static_cast<std::size_t>(n + (n == 6 ? 7 : 5));
        EXPECT_EQ(std::count(line.begin(), line.end(), ',') + 1, static_cast<long>(columns)) << line;
        continue;
      }
      std::vector<double> fields;
      std::istringstream row(line);
      for (std::string field; std::getline(row, field, ',');) fields.push_back(std::stod(field));
      EXPECT_EQ(fields.size(), columns) << line;
      classes.push_back({static_cast<int>(fields[n]), fields[n + 2], fields[n + 4]});
    }
    return classes;
  }

  // "name VALUE SU" from the head of the match file.
  std::vector<double> matchValues(const std::string& text, const std::string& name) {
    // Returns the numbers after name on the first line that starts with it. When there is no such
    // line the test is marked as failed and the result is empty, so a caller's .at(0) then throws
    // instead of reading past the end.
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string word;
      words >> word;
      // The whole first word is compared, so "a" does not pick up the "alternative" line.
      if (word != name) continue;
      std::vector<double> values;
      // Extraction ends at the first word that is not a number, so text after the values does no
      // harm.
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
    // The pointers refer to elements of the caller's vector, which is not changed while they are
    // in use. The stable sort keeps file order among classes of equal qi, so the choice is
    // repeatable.
    std::vector<const CsvClass*> byQi;
    for (const CsvClass& c : classes) byQi.push_back(&c);
    std::stable_sort(byQi.begin(), byQi.end(), [](auto x, auto y) { return x->qi < y->qi; });
    std::vector<double> chosen;
    for (std::size_t i = 0; i < byQi.size() && chosen.size() < count; ++i) {
      const double t = byQi[i]->twoTheta;
      if (t < 20 || t > 100) continue;
      bool clear = true;
      // Every class of lower qi counts here, also those that were not chosen or that lie outside
      // 20-100 degrees. Classes of higher qi may still lie close by.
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
      // The generator yields 0 to 4294967295, so u1 runs from 1/4294967297 to just below 1 and the
      // logarithm is finite. At the smallest u1 the root is about 6.66, which bounds the noise at
      // about 0.033 degrees.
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
  // Both files must be read before the second run, which writes to the same names.
  const std::string table = dir.read("DATA/DEC.DAT"), xyz = dir.read("XYZ/DEC.xyz");
  ASSERT_EQ(runBatch("--merge"), 0) << err();
  EXPECT_EQ(dir.read("DATA/DEC.DAT"), table);
  EXPECT_EQ(dir.read("XYZ/DEC.xyz"), xyz);
  std::vector<CsvClass> classes = readMerged("DATA/DEC.merged.csv", 5);
  // Every reflection of the table belongs to exactly one class, so the multiplicities must add up
  // to the count that the table states.
  long sum = 0;
  for (const CsvClass& c : classes) sum += c.multiplicity;
  const std::string summary = std::to_string(sum) + "  reflections created";
  // The leading line break anchors the number: without it a sum of 120 would also be found inside
  // "1120  reflections created".
  EXPECT_NE(table.find("\r\n" + summary), std::string::npos) << "multiplicities sum to " << sum;
  // Holds only if at least one class gathers several reflections; a list that merged nothing would
  // have as many classes as reflections.
  EXPECT_LT(classes.size(), static_cast<std::size_t>(sum));
  // rfind with position 0 tests for a prefix, so these two lines must open the file.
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
  // The plain run comes first and the --merge run second, so the merged list read after the loop
  // belongs to the second pass.
  for (const char* arguments : {"", "--merge"}) {
    SCOPED_TRACE(arguments);
    ASSERT_EQ(runBatch(arguments), 0) << err();
    const std::string messages = err();
    const std::string line = "korvale-batch: warning: " + text + "\n";
    const std::size_t at = messages.find(line);
    ASSERT_NE(at, std::string::npos) << messages;
    // The second search starts after the first hit and looks for the bare words without the
    // "korvale-batch: warning: " prefix, so a repetition in another form is caught too.
    EXPECT_EQ(messages.find(text, at + line.size()), std::string::npos) << "said twice:\n" << messages;
  }
  EXPECT_NE(dir.read("DATA/ODD.merged.csv").find("# equivalence: d and qi agree to 1e-9 relative; " + text + "\r\n"),
            std::string::npos);

  useDecagonal("DEC.DAT");
  writeConfiguration(program.fs, program.params);
  // The counter-case: with the decagonal setup made anew and no matrixNumber set here, the message
  // must be absent. This shows that the warning depends on the basis.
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
  // The flag says only whether the count is above zero. The exact count is worked out below from
  // the lattice's group and compared with what the program reports.
  const Case cases[] = {{"1 1 1 1 1", true}, {"2 2 2 2 1", false}, {"6 6 6 6 2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orders);
    useDecagonal("DEC.DAT");
    program.params.maxOrderText = c.orders;
    program.params.writePs = false;
    writeConfiguration(program.fs, program.params);
    ASSERT_EQ(runBatch("--merge"), 0) << err();

    // Builds the basis and its point group in the test process, so the expected count comes from
    // complete orbits and not from the reflections that the run kept.
    SymbolFactors factors;
    BasisMatrix R;
    std::ostringstream messages;
    ASSERT_FALSE(MATRIXINVERSION(program.fs, factors, 1, 5, 1, 1, R, messages).singular);
    const LatticePointGroup group = findLatticePointGroup(R, 5);
    // With fewer than 40 operations the orbits could be too short, and images outside the box
    // would go unnoticed.
    ASSERT_EQ(group.operations.size(), 40u);
    // One bound for each index: "6 6 6 6 2" allows -6 to 6 in the first four and -2 to 2 in the
    // fifth.
    const std::array<int16_t, 6> box = parseMaximumOrders(c.orders, 5);
    std::istringstream csv(dir.read("DATA/DEC.merged.csv"));
    std::size_t cut = 0;
    for (std::string line; std::getline(csv, line);) {
      if (line.empty() || line[0] == '#' || line[0] == 'h') continue;
      IndexVector h;
      std::istringstream fields(line);
      std::string field;
      // The first five columns are the class's representative, from which the whole orbit can be
      // generated.
      for (int k = 0; k < 5 && std::getline(fields, field, ','); ++k) h.h[k] = static_cast<int16_t>(std::stoi(field));
      // One index of one image beyond its bound is enough. With orders "1 1 1 1 1" an image that
      // holds a 2 makes the class a cut one, and it adds 1 however many of its images lie outside.
      bool inside = true;
      for (const IndexVector& image : orbitOf(group, h))
        for (int k = 0; k < 5; ++k) inside = inside && std::abs(image.h[k]) <= box[k];
      cut += inside ? 0 : 1;
    }
    EXPECT_EQ(cut > 0, c.cuts) << cut;
    const std::string merged = dir.read("DATA/DEC.merged.csv");
    const std::string line = "# cut classes: " + std::to_string(cut) + "\r\n";
    EXPECT_EQ(merged.find(line) != std::string::npos, cut > 0) << merged.substr(0, 300);
    // Searches for the label without a number, so a line such as "# cut classes: 0" is also a
    // failure when nothing is cut.
    EXPECT_EQ(merged.find("# cut classes") != std::string::npos, cut > 0);
    // The text stops at "class" so that it matches the singular and the plural.
    const std::string warning = "warning: the maximum orders cut " + std::to_string(cut) + " class";
    EXPECT_EQ(err().find(warning) != std::string::npos, cut > 0) << err();
    EXPECT_EQ(err().find("warning") != std::string::npos, cut > 0) << err();
  }
}

// The parameter of both parameterised suites below. The name becomes the last part of the test's
// name, so it must keep to letters, digits and underscores.
struct Synthetic {
  const char* name;
  bool decagonal;
};

class SyntheticPattern : public Powder, public ::testing::WithParamInterface<Synthetic> {};

// A round trip: the merged list at the true constants supplies the peaks, then a match that starts
// from constants 0.1 % too large has to return to the true ones.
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
  // Theta 5 to 55 is 10 to 110 degrees in 2theta, so the list reaches beyond the 20-100 range from
  // which the peaks are drawn.
  program.params.thetaMax = 55;
  // Taken before the parameters are altered below; these are the values that the refinement has to
  // recover.
  const double a = program.params.latticeA, c = program.params.latticeC, zero = 0.03;
  writeConfiguration(program.fs, program.params);
  ASSERT_EQ(runBatch("--merge"), 0) << err();
  // The list has to be read now, while it still stands at the true constants.
  dir.write("peaks.xy", syntheticPattern(readMerged("DATA/PAT.merged.csv", n), 20, zero));

  // At 2theta 100 a constant 0.1 % too large lowers the calculated line by about 0.137 degrees,
  // and the zero raises the peak by 0.03. The gap of about 0.167 degrees is still inside the
  // tolerance of 0.2 given below.
  program.params.latticeA = static_cast<float>(a * 1.001);
  program.params.latticeC = static_cast<float>(c * 1.001);
  writeConfiguration(program.fs, program.params);
  ASSERT_EQ(runBatch("--match peaks.xy --tolerance 0.2"), 0) << err();
  const std::string report = dir.read("DATA/PAT.match.txt");
  // The allowed error is a fifth of the 0.1 % put in, so a match that merely kept its starting
  // value would fail.
  EXPECT_NEAR(matchValues(report, "a").at(0), a, 2e-4 * a) << report;
  if (decagonal) {
    EXPECT_NEAR(matchValues(report, "c").at(0), c, 2e-4 * c) << report;
  }
  EXPECT_NEAR(matchValues(report, "zero").at(0), zero, 0.01) << report;
  EXPECT_LT(matchValues(report, "mean_abs_residual").at(0), 0.01) << report;
  EXPECT_EQ(report.find("  unindexed\r\n"), std::string::npos) << report;
  EXPECT_NE(out().find("20 of 20 peaks indexed"), std::string::npos) << out();
  // The same with the value joined to the option.
  ASSERT_EQ(runBatch("--match=peaks.xy --tolerance=0.2"), 0) << err();
  // Both spellings of the options must give the same report, byte for byte.
  EXPECT_EQ(dir.read("DATA/PAT.match.txt"), report);
}

INSTANTIATE_TEST_SUITE_P(Runs, SyntheticPattern,
                         ::testing::Values(Synthetic{"decagonal", true}, Synthetic{"icosahedral", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Powder, BadPeakFilesAreRefusedBeforeTheRun) {
  useDecagonal("DEC.DAT");
  writeConfiguration(program.fs, program.params);
  // The statuses follow the sysexits convention: 65 for bad input data and 66 for an input that
  // cannot be opened.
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
      {"-1.0,100\n", 65, "peaks.txt line 1: peak -1.0 is outside 0-180 degrees 2theta"},
      {"# nothing here\n\n   \n", 65, "peaks.txt: no peaks"},
      {"36.583,716\n36,583\n", 65, "peaks.txt line 2: \"36,583\" has a decimal comma; write the number with a point"},
      {"\xEF\xBB\xBF"
       "31.5\rx\r",
       65, "peaks.txt line 2: \"x\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Clears the file of the previous case, and leaves nothing in place for the case without
    // content.
    fs::remove(dir.path() / "peaks.txt");
    if (c.content) dir.write("peaks.txt", c.content);
    EXPECT_EQ(runBatch("--match peaks.txt"), c.status);
    EXPECT_NE(err().find(c.message), std::string::npos) << err();
    expectNoRunFiles();
  }
  // A directory exists under the given name but cannot be read as a peak file, so it gets the
  // status of a missing file.
  fs::create_directory(dir.path() / "peaks.d");
  EXPECT_EQ(runBatch("--match peaks.d"), 66);
  EXPECT_NE(err().find("peaks.d"), std::string::npos) << err();
  expectNoRunFiles();
}

// Inputs without an end are refused before anything is run: a device, a
// peak list beyond any real one's length, a table that is a device.
TEST_F(Powder, InputsWithoutAnEndAreRefusedBeforeTheRun) {
  useDecagonal("DEC.DAT");
  writeConfiguration(program.fs, program.params);
  std::string many;
  for (int i = 0; i <= 100000; ++i) many += "31.5\n";
  dir.write("many.txt", many);
  dir.write("model.txt", "atom Al Al 0 0 0 0 0 polygon 10 1.0 0 1 0 0\n");
  struct Case {
    const char* arguments;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"--match /dev/urandom", 66, "/dev/urandom: is a device, not a file"},
      {"--match many.txt", 65, "many.txt line 100001: more than 100000 peaks"},
      {"--model /dev/zero", 66, "/dev/zero: is a device, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(runBatch(c.arguments), c.status);
    EXPECT_NE(err().find(c.message), std::string::npos) << err();
    expectNoRunFiles();
  }
  fs::rename(dir.path() / "SYSTEM/qspgr.dat", dir.path() / "SYSTEM/table.dat");
  fs::create_symlink("/dev/zero", dir.path() / "SYSTEM/qspgr.dat");
  EXPECT_NE(runBatch(), 0);
  EXPECT_NE(err().find("qspgr.dat"), std::string::npos) << err();
  EXPECT_NE(err().find("is a device"), std::string::npos) << err();
  expectNoRunFiles();
}

TEST_F(Powder, APatternThatCannotBeRefinedWritesItsFailedStatus) {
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
      // Four peaks at one class: it goes to one of them only.
      {"@\n@\n@\n@\n", "1 matched peaks are too few to refine 3 parameters"},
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
    // The match file of an earlier run is replaced, not left beside the new table.
    dir.write("DATA/DEC.match.txt", "status ok\r\na 2.45000 0.00010\r\n");
    EXPECT_EQ(runBatch("--match peaks.txt"), 1);
    EXPECT_NE(err().find(c.message), std::string::npos) << err();
    EXPECT_NE(err().find("DATA/DEC.match.txt"), std::string::npos) << err();
    const std::string report = dir.read("DATA/DEC.match.txt");
    EXPECT_EQ(report.rfind("status failed: ", 0), 0u) << report;
    EXPECT_NE(report.find(c.message), std::string::npos) << report;
    EXPECT_EQ(report.find("\r\na "), std::string::npos) << report;
    EXPECT_NE(report.find("  unindexed\r\n"), std::string::npos) << report;
    EXPECT_EQ(dir.read("DATA/DEC.DAT"), table);
    EXPECT_TRUE(dir.exists("DATA/DEC.merged.csv"));
  }
}

TEST_F(Powder, OptionsAreChecked) {
  useDecagonal("DEC.DAT");
  writeConfiguration(program.fs, program.params);
  dir.write("peaks.txt", "30\n");
  for (const char* arguments :
       {"--match", "--match=", "--match peaks.txt --tolerance", "--match peaks.txt --tolerance 0",
        "--match peaks.txt --tolerance=-1", "--match peaks.txt --tolerance x", "--tolerance 0.2", "--merged",
        "--match peaks.txt --search -1", "--match peaks.txt --search=x", "--match peaks.txt --search 51",
        "--match peaks.txt --zero", "--match peaks.txt --zero=1e999", "--search 5", "--zero 0", "--d-spacings",
        "--rank-groups"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(runBatch(arguments), 64);
    // One line, then where the help is.
    const std::string text = err();
    EXPECT_EQ(text.rfind("korvale-batch: ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.find('\n') + 1), "try 'korvale-batch --help'\n") << text;
    expectNoRunFiles();
  }
  // A data file name that is the run's own powder file is refused.
  program.params.dataFileName = "DEC.merged.csv";
  writeConfiguration(program.fs, program.params);
  EXPECT_EQ(runBatch("--merge"), 1);
  EXPECT_NE(err().find("DEC.merged.csv"), std::string::npos) << err();
  expectNoRunFiles();
}

// Every output of the table, under any case of its name, is refused as the
// data file name of a powder run, naming the file it would overwrite.
TEST_F(Powder, EveryOutputOfTheTableIsRefusedAsTheDataFileName) {
  for (const RunOutputFile& output : kRunOutputs) {
    std::string upper = output.suffix;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& name : {std::string("DEC") + output.suffix, "dec" + upper}) {
      SCOPED_TRACE(name);
      useDecagonal(name);
      writeConfiguration(program.fs, program.params);
      EXPECT_EQ(runBatch("--merge"), 1);
      EXPECT_NE(err().find("korvale-batch: run refused: the data filename " + name +
                           " is the name of the run's powder file DATA/" + baseNameOf(name) + output.suffix + "\n"),
                std::string::npos)
          << err();
      expectNoRunFiles();
    }
  }
}

// A line of a powder pattern: 2theta and the internal length qi.
struct QuasiLine {
  double twoTheta = 0;
  double qi = 0;
};

// Calls visit for every index vector of n entries from -m to m but zero.
template <typename Visit>
void everyIndexVector(int n, int m, Visit visit) {
  // Counts like an odometer with (2m + 1)^n settings: 9^5 = 59049 vectors for n = 5 and m = 4, and
  // 9^6 = 531441 for n = 6. The visitor is handed the working vector itself, so it must copy what
  // it wants to keep.
  std::vector<int> h(n, -m);
  for (;;) {
    if (std::any_of(h.begin(), h.end(), [](int x) { return x != 0; })) visit(h);
    // Entries at their maximum fall back to -m and carry into the next. With n = 2 and m = 1 the
    // order is (-1,-1), (0,-1), (1,-1), (-1,0) and so on. When all entries have wrapped, k reaches
    // n and the walk is over.
    int k = 0;
    while (k < n && h[k] == m) h[k++] = -m;
    if (k == n) return;
    ++h[k];
  }
}

// The distinct lines up to maxTwoTheta, keyed by rounded Q and qi.
void addLine(std::map<std::pair<long long, long long>, QuasiLine>& lines, double q, double qi, double wavelength,
             double maxTwoTheta) {
  // Bragg's law with q = 1/d^2, so the sine of theta is wavelength / (2 d). For wavelength 1.5 and
  // q = 0.25 it is 0.375, which gives 2theta of about 44.05 degrees. At 1 or more the wavelength
  // cannot reach the line.
  const double s = wavelength * std::sqrt(q) / 2;
  if (s >= 1) return;
  const double t = 2 * std::asin(s) * 180 / M_PI;
  if (t > maxTwoTheta) return;
  // Equivalent vectors differ only in the last bits of their sums, and rounding to 1e-7 puts them
  // under one key. Lines of equal Q but different qi stay apart, because qi is what the pattern's
  // choice is based on.
  lines[{std::llround(q * 1e7), std::llround(qi * 1e7)}] = {t, qi};
}

// The keys have served to remove duplicates and are dropped here; the lines come out by rising
// 2theta.
std::vector<QuasiLine> sortedLines(const std::map<std::pair<long long, long long>, QuasiLine>& lines) {
  std::vector<QuasiLine> out;
  for (const auto& [key, line] : lines) out.push_back(line);
  std::sort(out.begin(), out.end(), [](const QuasiLine& x, const QuasiLine& y) { return x.twoTheta < y.twoTheta; });
  return out;
}

// The primitive icosahedral lattice from a basis of the test's own: the six
// five-fold axes (+-1, tau, 0) and their cyclic permutations, internal parts
// their conjugates (tau -> -1/tau), both parts of unit length; d = a / |g|.
// faceCentred keeps the index vectors whose entries are all even or all odd.
std::vector<QuasiLine> icosahedralLines(double a, double wavelength, double qiMax, double maxTwoTheta,
                                        bool faceCentred = false, int order = 4) {
  // About 1.618 and -0.618, the two roots of x^2 = x + 1. Replacing one by the other turns each
  // parallel vector into its internal partner.
  const double t = (1 + std::sqrt(5.0)) / 2, u = -1 / t;
  const double par[6][3] = {{1, t, 0}, {-1, t, 0}, {0, 1, t}, {t, 0, 1}, {t, 0, -1}, {0, 1, -t}};
  const double perp[6][3] = {{1, u, 0}, {-1, u, 0}, {0, 1, u}, {u, 0, 1}, {u, 0, -1}, {0, 1, -u}};
  const double np = std::sqrt(1 + t * t), nq = std::sqrt(1 + u * u);
  std::map<std::pair<long long, long long>, QuasiLine> lines;
  everyIndexVector(6, order, [&](const std::vector<int>& h) {
    // Compares the parity of every entry with that of the first. A negative odd difference leaves
    // -1, which is also not zero, so the test holds for either sign: (1, 1, -1, 3, 1, 1) stays and
    // (1, 0, 1, 1, 1, 1) goes.
    if (faceCentred && std::any_of(h.begin(), h.end(), [&](int x) { return (x - h[0]) % 2 != 0; })) return;
    double g[3] = {0, 0, 0}, q[3] = {0, 0, 0};
    for (int i = 0; i < 6; ++i)
      for (int k = 0; k < 3; ++k) {
        g[k] += h[i] * par[i][k] / np;
        q[k] += h[i] * perp[i][k] / nq;
      }
    const double qi = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    // The small allowance keeps a vector that lies exactly on the limit but was rounded just above
    // it.
    if (qi <= qiMax + 1e-9)
      addLine(lines, (g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) / (a * a), qi, wavelength, maxTwoTheta);
  });
  return sortedLines(lines);
}

// The primitive decagonal lattice from a basis of the test's own: four of
// the five unit vectors at 72 k + 18 degrees in the plane, internal parts at
// 216 k + 54 degrees, and the periodic axis; 1/d^2 = |g|^2 / a^2 + l^2 / c^2.
std::vector<QuasiLine> decagonalLines(double a, double c, double wavelength, double qiMax, double maxTwoTheta) {
  std::map<std::pair<long long, long long>, QuasiLine> lines;
  everyIndexVector(5, 4, [&](const std::vector<int>& h) {
    double g[2] = {0, 0}, q[2] = {0, 0};
    // Four vectors suffice: the five unit vectors add up to zero, so the last is minus the sum of
    // the others.
    for (int k = 0; k < 4; ++k) {
      // The internal angle is three times the parallel one, 216 = 3 * 72 and 54 = 3 * 18, which
      // carries the five-fold star onto itself in another order.
      const double p = (72.0 * k + 18) * M_PI / 180, r = (216.0 * k + 54) * M_PI / 180;
      g[0] += h[k] * std::cos(p);
      g[1] += h[k] * std::sin(p);
      q[0] += h[k] * std::cos(r);
      q[1] += h[k] * std::sin(r);
    }
    const double qi = std::sqrt(q[0] * q[0] + q[1] * q[1]);
    // The fifth index runs along the periodic axis. It adds to 1/d^2 but has no internal part, so
    // it does not count towards the qi limit.
    if (qi <= qiMax + 1e-9)
      addLine(lines, (g[0] * g[0] + g[1] * g[1]) / (a * a) + h[4] * h[4] / (c * c), qi, wavelength, maxTwoTheta);
  });
  return sortedLines(lines);
}

// A measured pattern as a user brings it: the lines of qi up to patternQi
// in 20-100 degrees that lie 0.3 degrees clear of every other line of the
// run's qi limit, without the two strongest, shifted by the zero, with
// uniform noise within +-0.01 degrees (fixed seed) and one impurity line
// where no line of the run lies within 0.5 degrees.
struct MeasuredPattern {
  std::string text;
  // Set also when the impurity is left out of the text; it is then only the emptiest place found.
  double impurity = 0;
  // Counts every line of the text, the impurity included where there is one.
  int peaks = 0;
};

// The list in all must reach the run's qi limit, not just patternQi, since the higher lines decide
// which peaks stand clear and where the impurity fits.
MeasuredPattern measuredPattern(const std::vector<QuasiLine>& all, double patternQi, double zero,
                                bool impurity = true) {
  std::vector<QuasiLine> chosen;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const QuasiLine& l = all[i];
    if (l.qi > patternQi + 1e-9 || l.twoTheta < 20 || l.twoTheta > 100) continue;
    bool clear = true;
    // The distance is checked against lines on both sides of patternQi, unlike in
    // syntheticPattern, so each chosen peak has one line of the list within 0.3 degrees: its own.
    for (std::size_t j = 0; j < all.size(); ++j)
      if (j != i && std::abs(all[j].twoTheta - l.twoTheta) < 0.3) clear = false;
    if (clear) chosen.push_back(l);
  }
  std::stable_sort(chosen.begin(), chosen.end(), [](const QuasiLine& x, const QuasiLine& y) { return x.qi < y.qi; });
  // Low qi stands for high intensity, so after this sort the first two are the strongest. At least
  // two lines must have been chosen.
  chosen.erase(chosen.begin(), chosen.begin() + 2);
  std::sort(chosen.begin(), chosen.end(),
            [](const QuasiLine& x, const QuasiLine& y) { return x.twoTheta < y.twoTheta; });
  MeasuredPattern out;
  double widest = 0;
  // Steps through 30-90 degrees and keeps the place whose nearest line is farthest away. On a tie
  // the first place stays.
  for (double t = 30; t <= 90; t += 0.05) {
    double nearest = 1e9;
    for (const QuasiLine& l : all) nearest = std::min(nearest, std::abs(l.twoTheta - t));
    if (nearest > widest) {
      widest = nearest;
      out.impurity = t;
    }
  }
  EXPECT_GE(widest, 0.5) << "no room for the impurity line";
  std::vector<double> positions;
  std::mt19937 random(20261216);
  // The raw value divided by 2^32 lies in [0, 1), so the noise lies in [-0.01, 0.01): a raw 0
  // gives -0.01 and 2147483648 gives 0.
  for (const QuasiLine& l : chosen) positions.push_back(l.twoTheta + zero + 0.02 * (random() / 4294967296.0) - 0.01);
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", out.impurity);
  // Reading the printed digits back makes the stored value equal to the one in the file, so a test
  // can look for it in the report. The impurity gets neither zero shift nor noise.
  out.impurity = std::stod(text);
  if (impurity) positions.push_back(out.impurity);
  // Sorting mixes the impurity in with the true peaks, so its place in the file does not give it
  // away.
  std::sort(positions.begin(), positions.end());
  out.text = "# 2theta  intensity\n";
  for (double t : positions) {
    std::snprintf(text, sizeof text, "%.4f  100\n", t);
    out.text += text;
  }
  out.peaks = static_cast<int>(positions.size());
  return out;
}

class MeasuredPatternRun : public Powder, public ::testing::WithParamInterface<Synthetic> {};

TEST_P(MeasuredPatternRun, TheSearchRecoversTheConstantsFromStartsThreePerCentOff) {
  const bool decagonal = GetParam().decagonal;
  const double aTrue = decagonal ? 2.4671 : 6.4512, cTrue = 4.1123, zero = 0.04;
  std::vector<QuasiLine> lines;
  if (decagonal) {
    useDecagonal("REAL.DAT");
    program.params.spaceGroupNumber = 2;  // P10/mmm: no extinctions
    program.params.maxOrderText = "6 6 6 6 6";
  } else {
    useIcosahedral("REAL.DAT");
    program.params.spaceGroupNumber = 5;  // P235: no extinctions
    program.params.maxOrderText = "6 6 6 6 6 6";
  }
  program.params.qiMax = 1.5f;
  program.params.thetaMin = 2;
  program.params.thetaMax = 55;
  program.params.writePs = false;
  // The two constants are off in opposite directions, so one common scale factor could not correct
  // both.
  program.params.latticeA = static_cast<float>(aTrue * 1.03);
  program.params.latticeC = static_cast<float>(cTrue * 0.97);
  // Taken from the run's parameters, so the computed lines and the program use one wavelength.
  const double wavelength = program.params.wavelength;
  lines =
      decagonal ? decagonalLines(aTrue, cTrue, wavelength, 1.5, 110) : icosahedralLines(aTrue, wavelength, 1.5, 110);
  // The pattern stops at a lower qi than the run's limit of 1.5, so the program has to deal with
  // many calculated lines that have no peak.
  const MeasuredPattern pattern = measuredPattern(lines, decagonal ? 1.0 : 1.2, zero);
  dir.write("peaks.txt", pattern.text);
  writeConfiguration(program.fs, program.params);

  ASSERT_EQ(runBatch("--match peaks.txt"), 0) << err() << pattern.text;
  const std::string report = dir.read("DATA/REAL.match.txt");
  SCOPED_TRACE(report);
  EXPECT_NEAR(matchValues(report, "a").at(0), aTrue, 5e-4 * aTrue);
  if (decagonal) {
    EXPECT_NEAR(matchValues(report, "c").at(0), cTrue, 5e-4 * cTrue);
  }
  const std::vector<double> zeroLine = matchValues(report, "zero");
  // The second value is the standard uncertainty. The limit widens to three times that where the
  // zero is poorly determined, and is never below 0.01 degrees.
  EXPECT_NEAR(zeroLine.at(0), zero, std::max(0.01, 3 * zeroLine.at(1)));
  char impurity[32];
  std::snprintf(impurity, sizeof impurity, "%9.4f  unindexed\r\n", pattern.impurity);
  EXPECT_NE(report.find(impurity), std::string::npos);
  // The position fills the first 9 characters of the line, so the first unindexed mark in the
  // report must be the one that belongs to the impurity.
  EXPECT_EQ(report.find("  unindexed\r\n"), report.find(impurity) + 9) << "one unindexed line";
  ASSERT_EQ(report.rfind("status doubtful: ", 0), 0u);
  // "status doubtful: " is 17 characters long; the rest of that line holds the reasons.
  const std::string status = report.substr(17, report.find("\r\n") - 17);
  std::vector<std::string> reasons;
  // Splits at "; ". For the last reason find returns npos, which min turns into the end of the
  // text; at then lies beyond the size and the loop stops.
  for (std::size_t at = 0; at <= status.size();) {
    const std::size_t end = std::min(status.find("; ", at), status.size());
    reasons.push_back(status.substr(at, end - at));
    at = end + 2;
  }
  // Whole reasons are compared, so "11 unindexed" would not pass as "1 unindexed".
  EXPECT_NE(std::find(reasons.begin(), reasons.end(), "1 unindexed"), reasons.end());
  // A clear solution: lines up to qi 1.0 (1.2) against a run limit of 1.5
  // leave some peaks without a class at a / tau.
  EXPECT_EQ(std::find(reasons.begin(), reasons.end(), "alternative"), reasons.end());
  EXPECT_EQ(report.find("\r\nalternative "), std::string::npos);
  EXPECT_EQ(matchValues(report, "unindexed_count").at(0), 1);
  // Every peak but the impurity has to be indexed.
  EXPECT_NE(report.find(" N " + std::to_string(pattern.peaks - 1) + " N_calc "), std::string::npos);

  // The zero fixed where the pattern has it.
  ASSERT_EQ(runBatch("--match peaks.txt --zero 0.04"), 0) << err();
  const std::string fixed = dir.read("DATA/REAL.match.txt");
  // A fixed zero is not refined, so it comes back exactly as given and with an uncertainty of 0.
  EXPECT_EQ(matchValues(fixed, "zero"), (std::vector<double>{0.04, 0}));
  EXPECT_NEAR(matchValues(fixed, "a").at(0), aTrue, 5e-4 * aTrue);

  // The same pattern as d values: the same result.
  std::istringstream in(pattern.text);
  std::string dText = "# d in Angstrom\n", line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Takes the first column; std::stod stops at the space before the intensity.
    const double t = std::stod(line);
    char text[64];
    std::snprintf(text, sizeof text, "%.9f\n", wavelength / (2 * std::sin(t / 2 * 3.141592654 / 180)));
    dText += text;
  }
  dir.write("d.txt", dText);
  ASSERT_EQ(runBatch("--match d.txt --d-spacings"), 0) << err();
  const std::string fromD = dir.read("DATA/REAL.match.txt");
  // The d values are rounded differently, so the results agree only closely. For a zero of 0.04
  // the limit is 4e-5 + 2e-5 = 6e-5, where the fixed part keeps it from vanishing for small
  // values. An icosahedral report is not asked for a "c" line.
  for (const char* name : {"a", "c", "zero", "M_N"}) {
    if (!decagonal && std::string(name) == "c") continue;
    const double value = matchValues(report, name).at(0);
    EXPECT_NEAR(matchValues(fromD, name).at(0), value, 1e-3 * std::abs(value) + 2e-5) << name;
  }
  // Without the search, from 3 % off, the default tolerance does not find it.
  ASSERT_EQ(runBatch("--match peaks.txt --search 0") == 0 &&
                std::abs(matchValues(dir.read("DATA/REAL.match.txt"), "a").at(0) - aTrue) < 5e-4 * aTrue,
            false)
      << "the case needs the search";
}

// A published a6D is the run's a by the basis's hypercubic edge: the run
// with --a6d writes the bytes of the run whose file holds that a, and a basis
// that is not hypercubic is refused.
TEST_F(Powder, APublishedA6dRunsAsTheConvertedA) {
  dir.write("SYSTEM/qspgr.dat",
            "Icosahedral groups\r\nnumber of groups\r\n----------------\r\n2\r\nNo. space group  rules\r\n"
            "-- ------------- ------\r\n 1 Pm-3-5        -\r\n 2 Fm-3-5        -\r\n");
  useIcosahedral("A6D.DAT");
  program.params.writePs = false;
  struct Case {
    int16_t group;
    const char* options;
    double a;
  };
  for (const Case& tc : {Case{1, "--a6d 4.5", std::sqrt(2.0) * 4.5}, Case{2, "--a6d 6.31 --a6d-subcell", 2 * std::sqrt(2.0) * 6.31}}) {
    SCOPED_TRACE(tc.options);
    program.params.spaceGroupNumber = tc.group;
    program.params.latticeA = 3.0f;  // what --a6d replaces
    writeConfiguration(program.fs, program.params);
    const std::string configured = dir.read("SYSTEM/korvale.cfg");
    ASSERT_EQ(runBatch(std::string("--merge ") + tc.options), 0) << err();
    EXPECT_EQ(dir.read("SYSTEM/korvale.cfg"), configured);  // the file stays as it was
    const std::string table = dir.read("DATA/A6D.DAT"), merged = dir.read("DATA/A6D.merged.csv");
    char line[100];
    std::snprintf(line, sizeof line, ", a %.5f Angstrom, c %.5f Angstrom\r\n", tc.a, tc.a);
    EXPECT_NE(merged.find(line), std::string::npos) << merged;
    program.params.latticeA = static_cast<float>(tc.a);
    writeConfiguration(program.fs, program.params);
    ASSERT_EQ(runBatch("--merge"), 0) << err();
    EXPECT_EQ(dir.read("DATA/A6D.DAT"), table);
    EXPECT_EQ(dir.read("DATA/A6D.merged.csv"), merged);
  }
  program.params.matrixNumber = 1;  // decagonal: no a6D
  writeConfiguration(program.fs, program.params);
  EXPECT_EQ(runBatch("--a6d 4.5"), EX_DATAERR);
  EXPECT_NE(err().find("--a6d: matrix #1 is not a hypercubic six-dimensional basis"), std::string::npos) << err();
  EXPECT_EQ(runBatch("--a6d -1"), EX_USAGE);
  EXPECT_EQ(runBatch("--a6d-subcell"), EX_USAGE);
}

TEST_F(Powder, AFaceCentredPatternRanksTheFGroupsAboveThePGroups) {
  // A table of icosahedral groups of the three lattices, F first in the middle.
  dir.write("SYSTEM/qspgr.dat",
            "Icosahedral groups\r\nnumber of groups\r\n----------------\r\n6\r\nNo. space group  rules\r\n"
            "-- ------------- ------\r\n"
            " 1 Pm-3-5        -\r\n 2 Im-3-5        -\r\n 3 Fm-3-5        -\r\n 4 P235          -\r\n"
            " 5 F235          -\r\n 6 I235          -\r\n");
  useIcosahedral("FACE.DAT");
  program.params.spaceGroupNumber = 3;
  program.params.maxOrderText = "8 8 8 8 8 8";
  program.params.qiMax = 2.0f;
  program.params.thetaMin = 2;
  program.params.thetaMax = 55;
  program.params.writePs = false;
  const double aTrue = 12.6371;
  program.params.latticeA = static_cast<float>(aTrue * 1.01);
  const std::vector<QuasiLine> lines = icosahedralLines(aTrue, program.params.wavelength, 2.0, 110, true, 5);
  // No impurity: the denser P and I lists would index it, and the indexed
  // count comes first.
  const MeasuredPattern pattern = measuredPattern(lines, 2.0, 0.04, false);
  dir.write("peaks.txt", pattern.text);
  writeConfiguration(program.fs, program.params);

  ASSERT_EQ(runBatch("--match peaks.txt --rank-groups"), 0) << err() << pattern.text;
  EXPECT_NEAR(matchValues(dir.read("DATA/FACE.match.txt"), "a").at(0), aTrue, 5e-4 * aTrue);
  std::istringstream groups(dir.read("DATA/FACE.groups.txt"));
  std::string line;
  std::getline(groups, line);
  EXPECT_EQ(line, "# space groups, best first: a and c in Angstrom, zero in degrees 2theta\r");
  std::getline(groups, line);
  EXPECT_EQ(line, "slot symbol M_N F_N indexed a c zero status\r");
  std::string lattices;
  while (std::getline(groups, line)) {
    std::istringstream words(line);
    int slot = 0;
    std::string symbol;
    words >> slot >> symbol;
    lattices += symbol.at(0);
  }
  SCOPED_TRACE(dir.read("DATA/FACE.groups.txt"));
  EXPECT_EQ(lattices, "FFIIPP");
  EXPECT_NE(out().find("space groups, best first:\n  3 Fm-3-5 "), std::string::npos) << out();
}

TEST_F(Powder, TheSearchSeesClassesBeyondTheRunsThetaRange) {
  // Constants 3 % short put the classes of the highest peaks above the run's
  // theta limit; the search must still find them.
  const double aTrue = 6.4512;
  useIcosahedral("EDGE.DAT");
  program.params.spaceGroupNumber = 5;  // P235: no extinctions
  program.params.maxOrderText = "6 6 6 6 6 6";
  program.params.qiMax = 1.5f;
  program.params.writePs = false;
  program.params.latticeA = static_cast<float>(aTrue * 0.97);
  const std::vector<QuasiLine> lines = icosahedralLines(aTrue, program.params.wavelength, 1.5, 110);
  const MeasuredPattern pattern = measuredPattern(lines, 1.2, 0.04);
  // The highest peak is read from the text itself, so it includes the zero shift and the noise.
  double highest = 0;
  std::istringstream in(pattern.text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') highest = std::max(highest, std::stod(line));
  program.params.thetaMin = 2;
  // For a highest peak at 100 the limit is 100.6 degrees in 2theta. Constants 3 % short move that
  // peak's class to about 104.3, well outside.
  program.params.thetaMax = static_cast<float>(highest / 2 + 0.3);
  dir.write("peaks.txt", pattern.text);
  writeConfiguration(program.fs, program.params);

  ASSERT_EQ(runBatch("--match peaks.txt"), 0) << err();
  const std::string report = dir.read("DATA/EDGE.match.txt");
  EXPECT_NEAR(matchValues(report, "a").at(0), aTrue, 5e-4 * aTrue) << report;
  EXPECT_EQ(matchValues(report, "unindexed_count").at(0), 1) << report;
  // The run's own list stops short of the highest peak's class.
  double lastClass = 0;
  for (const CsvClass& c : readMerged("DATA/EDGE.merged.csv", 6)) lastClass = std::max(lastClass, c.twoTheta);
  // Carries the last class from the short constants to the true ones: the sine of theta scales
  // with 0.97. A list that ends at 100.6 then reaches only about 96.5 degrees.
  const double atTrue = 2 * std::asin(std::sin(lastClass / 2 * M_PI / 180) * 0.97) * 180 / M_PI;
  // Guards the premise: if the run's own list already covered the highest peak, the test would
  // pass without any wider search.
  EXPECT_LT(atTrue, highest - 0.2) << "the case needs the wider list";
}

TEST_F(Powder, ADecagonalPatternThatAlsoIndexesAtAOverTauNamesTheAlternative) {
  // Lines of qi up to 1 lie, at a / tau, on classes of qi up to tau, inside
  // the run's limit of 2: that solution indexes every peak too, with fewer
  // calculated lines, and is named (the search range holds a alone).
  const double aTrue = 2.4671, cTrue = 4.1123, zero = 0.04, tau = (1 + std::sqrt(5.0)) / 2;
  useDecagonal("TAU.DAT");
  program.params.spaceGroupNumber = 2;  // P10/mmm: no extinctions
  program.params.maxOrderText = "4 4 4 4 4";
  program.params.qiMax = 2.0f;
  program.params.thetaMin = 2;
  program.params.thetaMax = 55;
  program.params.writePs = false;
  program.params.latticeA = static_cast<float>(aTrue * 1.01);
  program.params.latticeC = static_cast<float>(cTrue * 0.99);
  const std::vector<QuasiLine> lines =
      decagonalLines(aTrue, cTrue, program.params.wavelength, program.params.qiMax, 110);
  const MeasuredPattern pattern = measuredPattern(lines, 1.0, zero, false);
  dir.write("peaks.txt", pattern.text);
  writeConfiguration(program.fs, program.params);
  ASSERT_EQ(runBatch("--merge"), 0) << err();
  // Kept to show later that the match run leaves the merged list unchanged.
  const std::string mergedAlone = dir.read("DATA/TAU.merged.csv");

  ASSERT_EQ(runBatch("--match peaks.txt"), 0) << err() << pattern.text;
  const std::string report = dir.read("DATA/TAU.match.txt");
  SCOPED_TRACE(report);
  EXPECT_NEAR(matchValues(report, "a").at(0), aTrue, 5e-4 * aTrue);
  EXPECT_NEAR(matchValues(report, "c").at(0), cTrue, 5e-4 * cTrue);
  EXPECT_EQ(matchValues(report, "unindexed_count").at(0), 0);
  // The comparison takes the entire first line, so the alternative must be the only reason for
  // doubt.
  EXPECT_EQ(report.substr(0, report.find("\r\n")), "status doubtful: alternative");
  const std::vector<double> best = matchValues(report, "M_N");
  const std::vector<double> other = matchValues(report, "alternative");
  // The five values are a, c, the zero, the figure of merit and the number of indexed peaks.
  ASSERT_EQ(other.size(), 5u);
  // 2.4671 / 1.618 is about 1.5247, far outside the limit around the true a, so the two solutions
  // cannot be confused.
  EXPECT_NEAR(other[0], aTrue / tau, 5e-4 * aTrue);
  EXPECT_NEAR(other[1], cTrue, 5e-4 * cTrue);
  EXPECT_NEAR(other[2], matchValues(report, "zero").at(0), 0.01);
  // The alternative's merit is measured against the M_N of the best solution: it must reach at
  // least four fifths of it.
  EXPECT_GE(other[3], 0.8 * best.at(0));
  EXPECT_EQ(other[4], pattern.peaks);
  // The wider orders were the match's own: the run's files stay.
  EXPECT_EQ(dir.read("DATA/TAU.merged.csv"), mergedAlone);
}

TEST_F(Powder, ASpreadsheetsPeakFileMatchesAsThePlainOneWithANoteOnItsHeader) {
  useDecagonal("SHEET.DAT");
  program.params.spaceGroupNumber = 2;
  program.params.maxOrderText = "4 4 4 4 4";
  program.params.qiMax = 1.5f;
  program.params.thetaMin = 2;
  program.params.thetaMax = 55;
  program.params.writePs = false;
  const MeasuredPattern pattern =
      measuredPattern(decagonalLines(2.4671, 4.1123, program.params.wavelength, 1.5, 110), 1.0, 0.04);
  writeConfiguration(program.fs, program.params);
  dir.write("peaks.txt", pattern.text);
  ASSERT_EQ(runBatch("--match peaks.txt"), 0) << err();
  EXPECT_EQ(err().find("note:"), std::string::npos) << err();
  const std::string plain = dir.read("DATA/SHEET.match.txt");
  // The same peaks as a spreadsheet saves them where the comma is the decimal point.
  std::istringstream in(pattern.text);
  std::string sheet = "\"2Theta\";\"Height\"\r\n", line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::string peak = line.substr(0, line.find(' '));
    peak[peak.find('.')] = ',';
    sheet += "\"" + peak + "\";\"100\"\r\n";
  }
  dir.write("sheet.csv", sheet);
  ASSERT_EQ(runBatch("--match sheet.csv"), 0) << err();
  EXPECT_NE(err().find("korvale-batch: note: sheet.csv line 1: \"\"2Theta\";\"Height\"\" is a header row, skipped\n"),
            std::string::npos)
      << err();
  EXPECT_EQ(dir.read("DATA/SHEET.match.txt"), plain);
}

// Every "alternative" line of a match file, as numbers.
std::vector<std::vector<double>> alternativeLines(const std::string& report) {
  std::vector<std::vector<double>> out;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("alternative ", 0) != 0) continue;
    std::istringstream words(line.substr(12));
    out.emplace_back();
    for (double v; words >> v;) out.back().push_back(v);
  }
  return out;
}

struct TauSetting {
  const char* name;
  bool faceCentred;
  int slot;          // of the table written below
  double patternQi;  // the pattern's lines up to this qi
  int power;         // the setting that must be named: a_true x tau^power
  float qiMax;       // the run's limit
};

class TauSettings : public Powder, public ::testing::WithParamInterface<TauSetting> {};

TEST_P(TauSettings, AnIcosahedralPatternThatAlsoIndexesAtAnotherPowerOfTauNamesIt) {
  // The pattern's lines at a_true lie, at a_true x tau^k (k < 0), on classes
  // of qi tau^-k times theirs, inside the run's limit, and with smaller
  // indices: the run's own orders index it there too.
  const TauSetting& t = GetParam();
  const double tau = (1 + std::sqrt(5.0)) / 2;
  dir.write("SYSTEM/qspgr.dat",
            "Icosahedral groups\r\nnumber of groups\r\n----------------\r\n2\r\nNo. space group  rules\r\n"
            "-- ------------- ------\r\n 1 P235          -\r\n 2 F235          -\r\n");
  useIcosahedral("TAU.DAT");
  program.params.spaceGroupNumber = t.slot;
  program.params.maxOrderText = t.faceCentred ? "8 8 8 8 8 8" : "6 6 6 6 6 6";
  program.params.qiMax = t.qiMax;
  program.params.thetaMin = 2;
  program.params.thetaMax = 55;
  program.params.writePs = false;
  const double aTrue = t.faceCentred ? 12.6371 : 6.4512;
  program.params.latticeA = static_cast<float>(aTrue * 1.005);
  const std::vector<QuasiLine> lines =
      icosahedralLines(aTrue, program.params.wavelength, t.patternQi, 110, t.faceCentred, t.faceCentred ? 5 : 4);
  const MeasuredPattern pattern = measuredPattern(lines, t.patternQi, 0.04, false);
  ASSERT_GE(pattern.peaks, 5) << pattern.text;
  dir.write("peaks.txt", pattern.text);
  writeConfiguration(program.fs, program.params);

  ASSERT_EQ(runBatch("--match peaks.txt"), 0) << err() << pattern.text;
  const std::string report = dir.read("DATA/TAU.match.txt");
  SCOPED_TRACE(report);
  EXPECT_NEAR(matchValues(report, "a").at(0), aTrue, 5e-4 * aTrue);
  EXPECT_EQ(matchValues(report, "unindexed_count").at(0), 0);
  EXPECT_EQ(report.substr(0, report.find("\r\n")), "status doubtful: alternative");
  bool named = false;
  for (const std::vector<double>& x : alternativeLines(report)) {
    ASSERT_EQ(x.size(), 9u);
    const int k = static_cast<int>(x[5]);
    if (!t.faceCentred) EXPECT_EQ(k % 3, 0) << "a P list is self-similar under tau^3 only";
    EXPECT_NE(k, 0);
    EXPECT_NEAR(x[0], aTrue * std::pow(tau, k), 5e-4 * aTrue);
    EXPECT_EQ(x[0], x[1]);
    EXPECT_EQ(x[4], pattern.peaks);
    EXPECT_GT(x[6], 0);
    EXPECT_LE(x[6], x[7]);
    EXPECT_LE(x[7], program.params.qiMax + 1e-5) << "the run's qi limit";
    EXPECT_GE(x[8], 1);
    EXPECT_LE(x[8], t.faceCentred ? 8 : 6) << "the run's orders";
    if (k == t.power) {
      named = true;
      // The classes of the same lines, their qi scaled by tau^-k.
      EXPECT_LE(x[7], t.patternQi * std::pow(tau, -k) + 1e-4);
    }
  }
  EXPECT_TRUE(named) << "a x tau^" << t.power;
}

INSTANTIATE_TEST_SUITE_P(Lattices, TauSettings,
                         ::testing::Values(TauSetting{"P", false, 1, 0.9, -3, 4.0f},
                                           TauSetting{"F", true, 2, 1.2, -1, 2.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Powder, AnUnindexedPeakIsWarnedOfOnlyWhenADoubledQiLimitWouldIndexIt) {
  // A peak of a line of qi between the run's limit and twice it, clear of
  // every other line, and an impurity far from every line up to twice the
  // limit: only the first is warned of, naming its qi.
  const double aTrue = 6.4512, limit = 1.3;
  useIcosahedral("QI.DAT");
  program.params.spaceGroupNumber = 5;  // P235: no extinctions
  program.params.maxOrderText = "6 6 6 6 6 6";
  program.params.qiMax = static_cast<float>(limit);
  program.params.thetaMin = 2;
  program.params.thetaMax = 55;
  program.params.writePs = false;
  program.params.latticeA = static_cast<float>(aTrue);
  const double wavelength = program.params.wavelength;
  const std::vector<QuasiLine> all = icosahedralLines(aTrue, wavelength, 2 * limit, 110, false, 6);
  MeasuredPattern pattern = measuredPattern(all, 1.2, 0.0);
  // The line beyond the limit.
  const QuasiLine* beyond = nullptr;
  for (std::size_t i = 0; i < all.size() && !beyond; ++i) {
    const QuasiLine& l = all[i];
    if (l.qi <= limit + 0.05 || l.twoTheta < 25 || l.twoTheta > 95) continue;
    bool clear = true;
    for (std::size_t j = 0; j < all.size(); ++j)
      if (j != i && std::abs(all[j].twoTheta - l.twoTheta) < 0.3) clear = false;
    if (clear) beyond = &l;
  }
  ASSERT_NE(beyond, nullptr);
  char text[64];
  std::snprintf(text, sizeof text, "%.4f  100\n", beyond->twoTheta);
  pattern.text += text;
  dir.write("peaks.txt", pattern.text);
  writeConfiguration(program.fs, program.params);

  ASSERT_EQ(runBatch("--match peaks.txt"), 0) << err() << pattern.text;
  const std::string report = dir.read("DATA/QI.match.txt");
  SCOPED_TRACE(report);
  EXPECT_EQ(matchValues(report, "unindexed_count").at(0), 2);
  char peak[32];
  std::snprintf(peak, sizeof peak, "%.4f", beyond->twoTheta);
  const std::string warning = "korvale-batch: warning: peak " + std::string(peak) + " (line ";
  const std::size_t at = err().find(warning);
  ASSERT_NE(at, std::string::npos) << err();
  const std::size_t qiAt = err().find("a class of qi ", at);
  ASSERT_NE(qiAt, std::string::npos) << err();
  EXPECT_NEAR(std::stod(err().substr(qiAt + 14)), beyond->qi, 1e-4) << err();
  EXPECT_NE(err().find(", above the qi limit 1.30000, would index it\n", qiAt), std::string::npos) << err();
  const std::size_t second = err().find("warning: peak ", at + warning.size());
  EXPECT_EQ(second, std::string::npos) << "the impurity is not warned of\n" << err();
  // With a limit that takes the line in, it is indexed and nobody is warned.
  program.params.qiMax = static_cast<float>(2 * limit);
  writeConfiguration(program.fs, program.params);
  ASSERT_EQ(runBatch("--match peaks.txt"), 0) << err();
  EXPECT_EQ(matchValues(dir.read("DATA/QI.match.txt"), "unindexed_count").at(0), 1);
  EXPECT_EQ(err().find("warning: peak "), std::string::npos) << err();
}

// The prefix may be the same as in the first instantiation because the suites differ; both kinds
// of lattice run through the same test body.
INSTANTIATE_TEST_SUITE_P(Runs, MeasuredPatternRun,
                         ::testing::Values(Synthetic{"decagonal", true}, Synthetic{"icosahedral", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvale::testing
