// korvale-batch --scan as a user runs it: a measured scan's peaks found,
// written as a peak file and indexed, on a scan this test draws itself from
// the run's own classes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "params/configuration.h"
#include "support/run_fixture.h"
#include "support/test_support.h"

namespace korvale::testing {
namespace {

namespace fs = std::filesystem;

// A line of the synthetic scan: where it is and how high it stands.
struct DrawnLine {
  double twoTheta = 0;  // with the zero shift
  double height = 0;    // counts above the background
};

// A pseudo-Voigt profile of unit height: eta Lorentzian, 1 - eta Gaussian.
double pseudoVoigt(double x, double centre, double fwhm, double eta) {
  const double u = (x - centre) / (fwhm / 2);
  return eta / (1 + u * u) + (1 - eta) * std::exp(-std::log(2.0) * u * u);
}

// A standard normal number from the generator's raw output (Box-Muller),
// the same on every standard library.
double normal(std::mt19937& random) {
  const double u1 = (random() + 1.0) / 4294967297.0, u2 = (random() + 1.0) / 4294967297.0;
  return std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
}

// The counts of a scan: the lines as pseudo-Voigt peaks of FWHM 0.08 degrees
// on a background of about 100 counts, each point drawn with Poisson noise
// (its normal approximation, close at 100 counts and more, whole counts),
// 2theta 15-100 in steps of 0.01 degrees (kPoints points).
constexpr int kPoints = 8501;
double stepTwoTheta(int i) { return 15 + 0.01 * i; }
std::vector<double> drawnCounts(const std::vector<DrawnLine>& lines, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<double> counts;
  for (int i = 0; i < kPoints; ++i) {
    const double x = stepTwoTheta(i);
    double mean = 100 + 20 * (x - 15) / 85;
    for (const DrawnLine& line : lines) mean += line.height * pseudoVoigt(x, line.twoTheta, 0.08, 0.4);
    counts.push_back(std::max(0.0, std::round(mean + std::sqrt(mean) * normal(random))));
  }
  return counts;
}

// The scan as an .xy file.
std::string drawnScan(const std::vector<DrawnLine>& lines, std::uint32_t seed) {
  const std::vector<double> counts = drawnCounts(lines, seed);
  std::string text = "# synthetic scan: 2theta (degrees), counts\n";
  for (int i = 0; i < kPoints; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "%.2f %.0f\n", stepTwoTheta(i), counts[static_cast<std::size_t>(i)]);
    text += row;
  }
  return text;
}

// The scan as an .xrdml file that names the Cu K-alpha doublet.
std::string drawnXrdml(const std::vector<DrawnLine>& lines, std::uint32_t seed) {
  std::string counts;
  for (double y : drawnCounts(lines, seed))
    counts += (counts.empty() ? "" : " ") + std::to_string(static_cast<long>(y));
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<xrdMeasurements xmlns=\"http://www.xrdml.com/XRDMeasurement/1.5\" status=\"Completed\">\n"
         " <xrdMeasurement measurementType=\"Scan\" status=\"Completed\">\n"
         "  <usedWavelength intended=\"K-Alpha\"><kAlpha1 unit=\"Angstrom\">1.5405980</kAlpha1>"
         "<kAlpha2 unit=\"Angstrom\">1.5444260</kAlpha2><ratioKAlpha2KAlpha1>0.5000</ratioKAlpha2KAlpha1>"
         "</usedWavelength>\n"
         "  <scan appendNumber=\"0\" mode=\"Continuous\" scanAxis=\"Gonio\">\n   <dataPoints>\n"
         "    <positions axis=\"2Theta\" unit=\"deg\"><startPosition>15</startPosition>"
         "<endPosition>100</endPosition></positions>\n"
         "    <counts unit=\"counts\">" +
         counts + "</counts>\n   </dataPoints>\n  </scan>\n </xrdMeasurement>\n</xrdMeasurements>\n";
}

struct Ran {
  int status = -1;
  std::string out, err;
};

class ScanRun : public RunFixture {
 protected:
  Ran runBatch(const std::string& arguments) {
    const std::string command =
        "cd '" + dir.path().string() + "' && '" KORVALE_BATCH "' " + arguments + " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.read("out.txt"), dir.read("err.txt")};
  }

  // The decagonal run at its true constants, its merged list written; the
  // configuration is then left 0.3 % off in a and c.
  void SetUp() override {
    RunFixture::SetUp();
    useDecagonal("DEC.DAT");
    program.params.maxOrderText = "3 3 3 3 3";
    program.params.qiMax = 2.0f;
    program.params.writePs = false;
    program.params.thetaMin = 5;
    program.params.thetaMax = 55;
    aTrue = program.params.latticeA;
    cTrue = program.params.latticeC;
    writeConfiguration(program.fs, program.params);
    const Ran merged = runBatch("--merge");
    ASSERT_EQ(merged.status, 0) << merged.err;
    lines = chosenLines(dir.read("DATA/DEC.merged.csv"), 15);
    ASSERT_EQ(lines.size(), 15u) << "the run has too few separate classes";
    dir.write("scan.xy", drawnScan(lines, 20270102));
    program.params.latticeA = static_cast<float>(aTrue * 1.003);
    program.params.latticeC = static_cast<float>(cTrue * 1.003);
    writeConfiguration(program.fs, program.params);
    for (const char* folder : {"DATA", "XYZ", "PS"})
      for (const auto& entry : fs::directory_iterator(dir.path() / folder)) fs::remove(entry.path());
  }

  // The count classes of lowest qi in 2theta 20-95 that lie at least 0.5
  // degrees from every class of lower qi (fewer when there are not so
  // many), at the zero shift, with heights from 1000 to 10000 counts.
  static std::vector<DrawnLine> chosenLines(const std::string& csv, std::size_t count) {
    struct Class {
      double twoTheta, qi;
    };
    std::vector<Class> classes;
    std::istringstream in(csv);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#' || line[0] == 'h') continue;
      std::vector<double> fields;
      std::istringstream row(line);
      for (std::string field; std::getline(row, field, ',');) fields.push_back(std::stod(field));
      classes.push_back({fields.at(7), fields.at(9)});  // h1..h5, multiplicity, theta, 2theta, d, qi
    }
    std::stable_sort(classes.begin(), classes.end(), [](const Class& x, const Class& y) { return x.qi < y.qi; });
    std::vector<DrawnLine> chosen;
    for (std::size_t i = 0; i < classes.size() && chosen.size() < count; ++i) {
      const double t = classes[i].twoTheta;
      if (t < 20 || t > 95) continue;
      bool clear = true;
      for (std::size_t j = 0; j < i && clear; ++j) clear = std::abs(classes[j].twoTheta - t) >= 0.5;
      if (clear) chosen.push_back({t + kZero, 1000 + 9000 * std::fmod(0.618034 * (chosen.size() + 1), 1.0)});
    }
    std::sort(chosen.begin(), chosen.end(), [](auto& x, auto& y) { return x.twoTheta < y.twoTheta; });
    return chosen;
  }

  // "name VALUE SU" from the head of the match file.
  static std::vector<double> matchValues(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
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

  // The peaks of a peak file: 2theta, height, FWHM per line.
  static std::vector<std::vector<double>> peakRows(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::vector<double> row;
      for (double v; fields >> v;) row.push_back(v);
      rows.push_back(row);
    }
    return rows;
  }

  static constexpr double kZero = 0.03;
  double aTrue = 0, cTrue = 0;
  std::vector<DrawnLine> lines;
};

TEST_F(ScanRun, TheFoundPeaksAreTheDrawnLinesAndMatchReadsThemBack) {
  const Ran ran = runBatch("--scan scan.xy --find-peaks");
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.err.find("15 peaks found written to DATA/DEC.peaks.txt"), std::string::npos) << ran.err;
  const std::string list = dir.read("DATA/DEC.peaks.txt");
  EXPECT_EQ(list.rfind("# peaks found in scan.xy (8501 points)", 0), 0u) << list;
  const std::vector<std::vector<double>> rows = peakRows(list);
  ASSERT_EQ(rows.size(), lines.size()) << list;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(lines[i].twoTheta);
    ASSERT_EQ(rows[i].size(), 3u);
    EXPECT_NEAR(rows[i][0], lines[i].twoTheta, 0.005);
    EXPECT_NEAR(rows[i][1], lines[i].height, 0.05 * lines[i].height);
    EXPECT_NEAR(rows[i][2], 0.08, 0.015);
  }
  // The run's own files and the merged list are written beside it, and no
  // match file.
  EXPECT_TRUE(dir.exists("DATA/DEC.DAT"));
  EXPECT_TRUE(dir.exists("DATA/DEC.merged.csv"));
  EXPECT_FALSE(dir.exists("DATA/DEC.match.txt"));

  // The list, as a user would keep it, is a peak file for --match.
  dir.write("peaks.txt", list);
  const Ran matched = runBatch("--match peaks.txt");
  ASSERT_EQ(matched.status, 0) << matched.err;
  EXPECT_NE(matched.out.find("15 of 15 peaks indexed"), std::string::npos) << matched.out;
  EXPECT_NEAR(matchValues(dir.read("DATA/DEC.match.txt"), "a").at(0), aTrue, 2e-4 * aTrue);
}

TEST_F(ScanRun, IndexingTheScanRecoversTheConstantsAsMatchDoes) {
  const Ran ran = runBatch("--scan scan.xy --index --find-peaks");
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string report = dir.read("DATA/DEC.match.txt");
  SCOPED_TRACE(report);
  EXPECT_EQ(report.rfind("status ok\r\n", 0), 0u);
  EXPECT_NEAR(matchValues(report, "a").at(0), aTrue, 2e-4 * aTrue);
  EXPECT_NEAR(matchValues(report, "c").at(0), cTrue, 2e-4 * cTrue);
  EXPECT_NEAR(matchValues(report, "zero").at(0), kZero, 0.01);
  EXPECT_EQ(matchValues(report, "unindexed_count").at(0), 0);
  EXPECT_NE(ran.out.find("15 of 15 peaks indexed"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("status ok"), std::string::npos) << ran.out;

  // The same indexing as --match on the same peaks: the peak file written
  // beside it gives the same constants to its 4 decimals of 2theta.
  dir.write("peaks.txt", dir.read("DATA/DEC.peaks.txt"));
  ASSERT_EQ(runBatch("--match peaks.txt").status, 0);
  const std::string fromFile = dir.read("DATA/DEC.match.txt");
  for (const char* name : {"a", "c", "zero"})
    EXPECT_NEAR(matchValues(fromFile, name).at(0), matchValues(report, name).at(0), 2e-5) << name;
  EXPECT_EQ(fromFile.substr(0, fromFile.find("\r\n")), "status ok");

  // The indexing options go with --scan --index as with --match.
  ASSERT_EQ(runBatch("--scan scan.xy --index --zero 0.03 --search 0 --tolerance 0.2").status, 0);
  const std::string fixed = dir.read("DATA/DEC.match.txt");
  EXPECT_EQ(matchValues(fixed, "zero"), (std::vector<double>{0.03, 0})) << fixed;
  EXPECT_NEAR(matchValues(fixed, "a").at(0), aTrue, 2e-4 * aTrue) << fixed;
}

// The Le Bail fit of the scan: from the configured constants 0.3 % off, or
// from those the indexing found, a and c come back and the report and curves
// are written; a scan beside none of the run's classes fails with exit 1.
TEST_F(ScanRun, TheLeBailFitRecoversTheConstantsAndWritesItsFiles) {
  for (const char* arguments : {"--scan scan.xy --fit", "--scan scan.xy --index --fit"}) {
    SCOPED_TRACE(arguments);
    const Ran ran = runBatch(arguments);
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string report = dir.read("DATA/DEC.fit.txt");
    SCOPED_TRACE(report);
    EXPECT_EQ(report.rfind("status ", 0), 0u);
    EXPECT_EQ(report.find("status failed"), std::string::npos);
    const std::vector<double> a = matchValues(report, "a"), c = matchValues(report, "c");
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(a[0], aTrue, 2e-4 * aTrue);
    EXPECT_NEAR(c[0], cTrue, 2e-4 * cTrue);
    EXPECT_NEAR(matchValues(report, "zero").at(0), kZero, 0.01);
    const double rwp = matchValues(report, "Rwp").at(0), rexp = matchValues(report, "Rexp").at(0);
    EXPECT_GT(rwp / rexp, 0.9);
    EXPECT_LT(rwp / rexp, 1.2);
    const std::string curves = dir.read("DATA/DEC.fit.csv");
    EXPECT_EQ(curves.rfind("two_theta,observed,calculated,background,difference\r\n", 0), 0u);
    EXPECT_EQ(std::count(curves.begin(), curves.end(), '\n'), kPoints + 1);
    EXPECT_NE(ran.out.find("Rwp"), std::string::npos) << ran.out;
    EXPECT_EQ(dir.read("DATA/DEC.fit.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(dir.read("DATA/DEC.fit.pdf").substr(0, 5), "%PDF-");
  }
  // Classes only beyond the scan's 2theta range.
  for (const char* file : {"DATA/DEC.fit.csv", "DATA/DEC.fit.png", "DATA/DEC.fit.pdf"}) fs::remove(dir.path() / file);
  program.params.thetaMin = 60;
  program.params.thetaMax = 80;
  writeConfiguration(program.fs, program.params);
  const Ran failed = runBatch("--scan scan.xy --fit");
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_EQ(dir.read("DATA/DEC.fit.txt").rfind("status failed: ", 0), 0u) << dir.read("DATA/DEC.fit.txt");
  for (const char* file : {"DATA/DEC.fit.csv", "DATA/DEC.fit.png", "DATA/DEC.fit.pdf"}) EXPECT_FALSE(dir.exists(file));
  EXPECT_NE(failed.err.find("the fit failed"), std::string::npos) << failed.err;
}

// A scan that cannot be read is refused before the run, with the reader's
// words; a peak file that is a scan is refused at once, naming --scan.
TEST_F(ScanRun, BadScansAndScansGivenAsPeaksAreRefusedBeforeTheRun) {
  const std::string good = dir.read("scan.xy");
  std::string fractional = "# not counts\n";
  for (int i = 0; i < 30; ++i) fractional += std::to_string(10 + 0.1 * i) + " 0.25\n";
  struct Case {
    const char* arguments;
    std::string content;  // empty: no file scan.txt
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"--scan scan.txt --find-peaks", "", 66, "korvale-batch: scan.txt: no such file"},
      {"--scan scan.txt --index", good + "100.01 nan\n", 65,
       "korvale-batch: scan.txt line 8503: \"nan\" is not a finite number"},
      {"--scan scan.txt --find-peaks", good + "50 12\n", 65,
       "korvale-batch: scan.txt line 8503: 2theta 50 is out of order"},
      {"--scan scan.txt", good + "101 -4\n", 65, "korvale-batch: scan.txt line 8503: negative intensity -4"},
      {"--scan scan.txt --find-peaks", fractional, 65, "korvale-batch: scan.txt line 2: intensity 0.25 is not a count"},
      {"--scan scan.txt", "10 5\n11 6\n", 65, "korvale-batch: scan.txt"},
      {"--match scan.txt", good, 65,
       "korvale-batch: scan.txt: 8501 evenly spaced rows look like a measured scan, not a peak list; read it with "
       "--scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments + std::string(" ") + c.message);
    fs::remove(dir.path() / "scan.txt");
    if (!c.content.empty()) dir.write("scan.txt", c.content);
    const Ran ran = runBatch(c.arguments);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.err.rfind(c.message, 0), 0u) << ran.err;
    expectNoRunFiles();
  }
  // With --sigma the same numbers are a scan.
  dir.write("scan.txt", fractional);
  const Ran unit = runBatch("--scan scan.txt --sigma unit");
  EXPECT_EQ(unit.status, 0) << unit.err;
  // A folder is no scan.
  fs::remove_all(dir.path() / "DATA");
  fs::create_directory(dir.path() / "DATA");
  fs::create_directory(dir.path() / "scan.d");
  EXPECT_EQ(runBatch("--scan scan.d --find-peaks").status, 66);
}

// A scan whose file names the K-alpha doublet is searched as one: each
// line's K-alpha2 (at half its height, where Bragg's law puts it) is no
// peak. The same counts with nothing said of the radiation show them.
TEST_F(ScanRun, ADoubletTheFileNamesKeepsTheKAlpha2ShouldersOut) {
  std::vector<DrawnLine> doublet;
  for (const DrawnLine& line : lines) {
    const double sinTheta = std::sin(line.twoTheta / 2 * M_PI / 180) * 1.544426 / 1.540598;
    doublet.push_back(line);
    doublet.push_back({2 * std::asin(sinTheta) * 180 / M_PI, line.height / 2});
  }
  dir.write("doublet.xrdml", drawnXrdml(doublet, 7));
  const Ran ran = runBatch("--scan doublet.xrdml --find-peaks");
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string list = dir.read("DATA/DEC.peaks.txt");
  EXPECT_NE(list.find("# searched as a K-alpha doublet"), std::string::npos) << list;
  const std::vector<std::vector<double>> rows = peakRows(list);
  ASSERT_EQ(rows.size(), lines.size()) << list;
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR(rows[i][0], lines[i].twoTheta, 0.01) << list;

  std::string plain = "# the same counts, the radiation unsaid\n";
  std::istringstream xml(drawnXrdml(doublet, 7));
  const std::string text = xml.str();
  const std::size_t from = text.find("counts\">") + 8, to = text.find("</counts>");
  std::istringstream counts(text.substr(from, to - from));
  int i = 0;
  for (long y; counts >> y; ++i) plain += std::to_string(stepTwoTheta(i)) + " " + std::to_string(y) + "\n";
  ASSERT_EQ(i, kPoints);
  dir.write("plain.xy", plain);
  ASSERT_EQ(runBatch("--scan plain.xy --find-peaks").status, 0);
  EXPECT_GT(peakRows(dir.read("DATA/DEC.peaks.txt")).size(), lines.size() + 5);
}

// A scan without a peak: the peak file says so by having none, and the
// indexing fails as a match of no peak does.
TEST_F(ScanRun, AScanWithoutPeaksGivesAnEmptyListAndAFailedMatch) {
  dir.write("flat.xy", drawnScan({}, 11));
  const Ran ran = runBatch("--scan flat.xy --find-peaks --index");
  EXPECT_EQ(ran.status, 1) << ran.err;
  EXPECT_NE(ran.err.find("warning: no peak found in the scan"), std::string::npos) << ran.err;
  EXPECT_TRUE(peakRows(dir.read("DATA/DEC.peaks.txt")).empty());
  EXPECT_EQ(dir.read("DATA/DEC.match.txt").rfind("status failed: ", 0), 0u);
  EXPECT_TRUE(dir.exists("DATA/DEC.DAT"));
}

// A data file name that is the peak file's name would have it overwrite the
// result table: refused like the other outputs' names.
TEST_F(ScanRun, TheDataFileMayNotTakeThePeakFilesName) {
  program.params.dataFileName = "X.peaks.txt";
  writeConfiguration(program.fs, program.params);
  const Ran ran = runBatch("--scan scan.xy --find-peaks");
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("is the name of the run's powder file DATA/X.peaks.txt"), std::string::npos) << ran.err;
  expectNoRunFiles();
}

// README's example: the shipped configuration (P10_5/mmc, a = 2.45, c =
// 4.08) and a synthetic scan of its classes at constants 0.3 % larger and a
// zero shift of 0.03 degrees; the commands' lines and the peak file are what
// README shows.
TEST_F(ScanRun, TheReadmeExampleIsWhatTheProgramWrites) {
  for (const char* folder : {"SYSTEM", "DATA", "XYZ", "PS"}) fs::remove_all(dir.path() / folder);
  ASSERT_EQ(runBatch("--init").status, 0);
  const std::string shipped = dir.read("SYSTEM/korvale.cfg");
  RunParameters params;
  ASSERT_TRUE(readConfiguration(program.fs, params));
  params.latticeA = static_cast<float>(params.latticeA * 1.003);
  params.latticeC = static_cast<float>(params.latticeC * 1.003);
  writeConfiguration(program.fs, params);
  ASSERT_EQ(runBatch("--merge").status, 0);
  const std::vector<DrawnLine> drawn = chosenLines(dir.read("DATA/DECAGON.merged.csv"), 15);
  dir.write("scan.xy", drawnScan(drawn, 20270102));
  dir.write("SYSTEM/korvale.cfg", shipped);
  for (const char* folder : {"DATA", "XYZ", "PS"})
    for (const auto& entry : fs::directory_iterator(dir.path() / folder)) fs::remove(entry.path());

  const std::string command = "--scan scan.xy --find-peaks --index";
  const Ran ran = runBatch(command);
  ASSERT_EQ(ran.status, 0) << ran.err;
  // The terminal shows the progress line's last state, then the rest.
  const std::size_t rest = ran.err.find("korvale-batch: 172 reflections");
  ASSERT_NE(rest, std::string::npos) << ran.err;
  const std::string shown = "$ korvale-batch " + command + "\nkorvale-batch: 100.0 % done\n" + ran.err.substr(rest) +
                            ran.out + "$ cat DATA/DECAGON.peaks.txt\n" + dir.read("DATA/DECAGON.peaks.txt");
  const std::string readme = readFile(sourceDir() / "README.md");
  EXPECT_NE(readme.find("```\n" + shown + "```\n"), std::string::npos) << "README should show\n" << shown;
  const std::string report = dir.read("DATA/DECAGON.match.txt");
  EXPECT_EQ(report.rfind("status ok\r\n", 0), 0u) << report;
  EXPECT_NEAR(matchValues(report, "a").at(0), params.latticeA, 2e-4 * params.latticeA) << report;
  EXPECT_NEAR(matchValues(report, "c").at(0), params.latticeC, 2e-4 * params.latticeC) << report;
}

}  // namespace
}  // namespace korvale::testing
