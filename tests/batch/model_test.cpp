// korvale-batch --model and --simulate as a user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "params/configuration.h"
#include "support/run_fixture.h"
#include "support/test_support.h"
#include "text/format.h"

namespace korvale::testing {
namespace {

namespace fs = std::filesystem;

// Here the output of the program goes to out.txt and err.txt in the working directory itself,
// beside the folders DATA, XYZ and PS. The tests therefore look into those folders, or at single
// files, and do not compare the whole directory.
class Model : public RunFixture {
 protected:
  int runBatch(const std::string& arguments = "") {
    std::string command =
        "cd '" + dir.path().string() + "' && '" KORVALE_BATCH "' " + arguments + " > out.txt 2> err.txt";
    // std::system returns a wait status; the exit status is taken out of it, and anything but a
    // normal exit gives -1, which no case expects.
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string err() { return dir.read("err.txt"); }
  std::string out() { return dir.read("out.txt"); }

  // The rows of a CSV file (comment lines left out), split at commas.
  std::vector<std::vector<std::string>> csvRows(const std::string& name) {
    std::istringstream in(dir.read(name));
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
      // std::getline cuts at the line feed, so a carriage return would stay at the end of the last
      // field and spoil comparisons such as that with "intensity".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> fields;
      std::istringstream row(line);
      // An empty field between commas is kept ("a,,b" gives three fields), but one after the last
      // comma is lost ("a,b," gives two). Quotes have no meaning here.
      for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
      rows.push_back(fields);
    }
    return rows;
  }

  // Five coordinates each, as the decagonal cell needs. B stands at 1 - 0.2 = 0.8 in the first
  // four, and its first vertex angle, the third number after "polygon", is 36 instead of 0.
  static constexpr const char* kDecagonalModel =
      "# two surfaces\n"
      "atom A Al 0.2 0.2 0.2 0.2 0 polygon 5 0.4 0 1 0.5 1\n"
      "atom B Ni 0.8 0.8 0.8 0.8 0 polygon 5 0.4 36 1 0.5 1\n";
};

TEST_F(Model, AddsColumnsAndLeavesTheRunsFilesAsTheyAre) {
  useDecagonal("DEC.DAT");
  // The program runs as a process of its own and reads SYSTEM/korvale.cfg, so changes to
  // program.params have no effect on it until they are written out here.
  writeConfiguration(program.fs, program.params);
  dir.write("dec.model", kDecagonalModel);
  ASSERT_EQ(runBatch("--merge"), 0) << err();
  const std::string table = dir.read("DATA/DEC.DAT"), xyz = dir.read("XYZ/DEC.xyz"), ps = dir.read("PS/DEC.PS");
  const std::string merged = dir.read("DATA/DEC.merged.csv");
  EXPECT_EQ(merged.find("abs_F"), std::string::npos);

  ASSERT_EQ(runBatch("--model dec.model"), 0) << err();
  EXPECT_EQ(dir.read("DATA/DEC.DAT"), table);
  EXPECT_EQ(dir.read("XYZ/DEC.xyz"), xyz);
  EXPECT_EQ(dir.read("PS/DEC.PS"), ps);
  EXPECT_FALSE(dir.exists("DATA/DEC.pattern.csv"));
  const auto plain = csvRows("DATA/DEC.merged.csv");
  // Removed so that the list read next can only come from the run without --model, not from the
  // one before.
  fs::remove(dir.path() / "DATA/DEC.merged.csv");
  ASSERT_EQ(runBatch("--merge"), 0) << err();
  EXPECT_EQ(dir.read("DATA/DEC.merged.csv"), merged);  // without --model, the list as before

  // The same rows with abs_F and intensity after qi; the largest intensity 100.
  const auto before = csvRows("DATA/DEC.merged.csv");
  // The model adds columns and no rows: line by line the old fields have to be the same text, with
  // exactly two more behind them. Row 0, the column names, is compared as well.
  ASSERT_EQ(plain.size(), before.size());
  ASSERT_GT(plain.size(), 3u);
  EXPECT_EQ(plain[0].back(), "intensity");
  EXPECT_EQ(plain[0][plain[0].size() - 2], "abs_F");
  double largest = 0;
  for (std::size_t r = 0; r < plain.size(); ++r) {
    ASSERT_EQ(plain[r].size(), before[r].size() + 2) << r;
    for (std::size_t c = 0; c < before[r].size(); ++c) EXPECT_EQ(plain[r][c], before[r][c]);
    if (r > 0) {
      EXPECT_GE(std::stod(plain[r].back()), 0);
      largest = std::max(largest, std::stod(plain[r].back()));
    }
  }
  EXPECT_EQ(largest, 100);
}

TEST_F(Model, SimulateWritesThePatternAndItsPictures) {
  useIcosahedral("ICO.DAT");
  program.params.writePs = false;
  writeConfiguration(program.fs, program.params);
  dir.write("ico.model", "atom V Al 0 0 0 0 0 0 sphere 0.7162013 1 0 0\n");
  ASSERT_EQ(runBatch("--model=ico.model --simulate --step=0.05 --fwhm=0.01,0,0.02"), 0) << err();
  const auto rows = csvRows("DATA/ICO.pattern.csv");
  ASSERT_GT(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"two_theta", "intensity"}));
  // 2theta from 2 to 80 degrees in steps of 0.05, the highest point 100.
  EXPECT_EQ(rows.size() - 1, 1561u);
  // The 1561 points are (80 - 2) / 0.05 = 1560 steps and the starting point. The angles are
  // compared as text, which fixes their four decimals too.
  EXPECT_EQ(rows[1][0], "2.0000");
  EXPECT_EQ(rows[2][0], "2.0500");
  EXPECT_EQ(rows.back()[0], "80.0000");
  double highest = 0;
  for (std::size_t r = 1; r < rows.size(); ++r) highest = std::max(highest, std::stod(rows[r][1]));
  EXPECT_EQ(highest, 100);
  EXPECT_EQ(dir.read("DATA/ICO.pattern.png").rfind("\x89PNG", 0), 0u);
  EXPECT_EQ(dir.read("DATA/ICO.pattern.pdf").rfind("%PDF-", 0), 0u);
  EXPECT_NE(err().find("DATA/ICO.pattern.csv"), std::string::npos) << err();
  for (const char* folder : {"DATA", "XYZ", "PS"})
    for (const auto& entry : fs::directory_iterator(dir.path() / folder))
      EXPECT_EQ(entry.path().filename().string().find('~'), std::string::npos) << entry.path();
}

TEST_F(Model, WithMatchTheIndexingIsTheSameAndThePictureShowsThePeaks) {
  useDecagonal("DEC.DAT");
  program.params.writePs = false;
  writeConfiguration(program.fs, program.params);
  dir.write("dec.model", kDecagonalModel);
  ASSERT_EQ(runBatch("--merge"), 0) << err();
  // Peaks at six classes of the list, shifted a little; not at the sixth,
  // which the model makes weak and the match file marks so.
  std::string peaks;
  const auto rows = csvRows("DATA/DEC.merged.csv");
  ASSERT_GT(rows.size(), 7u);
  for (std::size_t r : {1, 2, 3, 4, 5, 7}) peaks += std::to_string(std::stod(rows[r][7]) + 0.01) + "\n";
  dir.write("peaks.txt", peaks);
  ASSERT_EQ(runBatch("--match peaks.txt"), 0) << err();
  // The match without a model is the reference. The file is deleted before the next run, so the
  // comparison cannot succeed on a leftover.
  const std::string match = dir.read("DATA/DEC.match.txt");
  fs::remove(dir.path() / "DATA/DEC.match.txt");
  ASSERT_EQ(runBatch("--model dec.model --simulate --match peaks.txt"), 0) << err();
  EXPECT_EQ(dir.read("DATA/DEC.match.txt"), match);
  EXPECT_NE(dir.read("out.txt").find("6 of 6 peaks indexed"), std::string::npos) << dir.read("out.txt");
  EXPECT_EQ(dir.read("DATA/DEC.pattern.pdf").rfind("%PDF-", 0), 0u);
  EXPECT_EQ(dir.read("DATA/DEC.pattern.png").rfind("\x89PNG", 0), 0u);
}

TEST_F(Model, APeakOfAWeakClassIsMarkedAndDoubtedWhenObservedStrong) {
  useDecagonal("DEC.DAT");
  program.params.writePs = false;
  writeConfiguration(program.fs, program.params);
  dir.write("dec.model", kDecagonalModel);
  ASSERT_EQ(runBatch("--model dec.model"), 0) << err();
  // A peak at every class; the model makes one of them weak, below 1 % of
  // the strongest.
  const auto rows = csvRows("DATA/DEC.merged.csv");
  ASSERT_GT(rows.size(), 5u);
  std::vector<double> twoTheta;
  // rows.size() stands for "none found yet": peak indices end at rows.size() - 2, since row 0
  // holds the column names. Row r belongs to peak r - 1.
  std::size_t weakPeak = rows.size();
  for (std::size_t r = 1; r < rows.size(); ++r) {
    twoTheta.push_back(std::stod(rows[r][7]) + 0.01);
    if (std::stod(rows[r].back()) < 1) {
      ASSERT_EQ(weakPeak, rows.size()) << "one weak class";
      weakPeak = r - 1;
    }
  }
  ASSERT_LT(weakPeak, rows.size());
  // With nullptr a line is the position alone. With a height each line gets a second column,
  // weakHeight for the weak peak and 100 for the others, as in "20.1234 100".
  auto peakFile = [&](const char* weakHeight) {
    std::string text = "# 2theta height\n";
    for (std::size_t i = 0; i < twoTheta.size(); ++i)
      text += formatFixed(twoTheta[i], 0, 4) +
              (weakHeight ? std::string(" ") + (i == weakPeak ? weakHeight : "100") : std::string()) + "\n";
    return text;
  };
  dir.write("peaks.txt", peakFile(nullptr));
  ASSERT_EQ(runBatch("--match peaks.txt"), 0) << err();
  const std::string plain = dir.read("DATA/DEC.match.txt");
  ASSERT_EQ(plain.rfind("status ok\r\n", 0), 0u) << plain;

  struct Case {
    const char* weakHeight;  // nullptr: no heights; the others 100
    const char* status;
  };
  const Case cases[] = {
      {nullptr, "status ok"},            // one weak peak of nine, nothing observed
      {"0.1", "status ok"},              // observed about as weak as calculated
      {"100", "status doubtful: weak"},  // observed among the strong ones
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weakHeight ? c.weakHeight : "no heights");
    dir.write("peaks.txt", peakFile(c.weakHeight));
    ASSERT_EQ(runBatch("--model dec.model --match peaks.txt"), 0) << err();
    const std::string match = dir.read("DATA/DEC.match.txt");
    EXPECT_NE(out().find(std::string(c.status) + "\n"), std::string::npos) << out();
    // The file of --match alone, with its status and the weak peak's mark.
    std::string expected = std::string(c.status) + plain.substr(plain.find("\r\n"));
    // The blank after the number and the line end searched in front of it let it match only as the
    // first word of a line. Searching on from line + 2 skips that line end and finds the one that
    // closes the line, where the mark goes.
    const std::string weakLine = formatFixed(twoTheta[weakPeak], 9, 4) + " ";
    const std::size_t line = expected.find("\r\n" + weakLine);
    ASSERT_NE(line, std::string::npos) << expected;
    expected.insert(expected.find("\r\n", line + 2), "  weak");
    EXPECT_EQ(match, expected);
  }
}

// Peaks at six classes of the list at the true constants, shifted by a zero
// of +0.03 degrees (observed = calculated + zero); then the form's
// constants set some 2 % off, so that only a search finds the pattern.
class ModelMatch : public Model {
 protected:
  // The order matters: the list is made at the true constants and the peaks taken from it, and
  // only then are the constants changed and written out. A failed ASSERT in SetUp keeps the test
  // body from running.
  void SetUp() override {
    useDecagonal("DEC.DAT");
    program.params.writePs = false;
    writeConfiguration(program.fs, program.params);
    dir.write("dec.model", kDecagonalModel);
    ASSERT_EQ(runBatch("--merge"), 0) << err();
    const auto rows = csvRows("DATA/DEC.merged.csv");
    ASSERT_GT(rows.size(), 7u);
    std::string peaks;
    for (std::size_t r = 1; r <= 6; ++r) peaks += formatFixed(std::stod(rows[r][7]) + 0.03, 0, 4) + "\n";
    dir.write("peaks.txt", peaks);
    program.params.latticeA = 2.50f;
    program.params.latticeC = 4.14f;
    writeConfiguration(program.fs, program.params);
    // The files of this first run are deleted, so what the tests read comes from their own runs.
    // PS is not in the list because writePs is off.
    for (const char* folder : {"DATA", "XYZ"})
      for (const auto& entry : fs::directory_iterator(dir.path() / folder)) fs::remove(entry.path());
  }

  // The pattern table's points.
  std::vector<double> patternIntensities(double& first, double& step) {
    // Point i of the result lies at first + i * step. The step is the difference of the first two
    // angles in the file; at() throws if there are fewer than two points.
    const auto rows = csvRows("DATA/DEC.pattern.csv");
    std::vector<double> y;
    for (std::size_t r = 1; r < rows.size(); ++r) y.push_back(std::stod(rows[r][1]));
    first = std::stod(rows.at(1)[0]);
    step = std::stod(rows.at(2)[0]) - first;
    return y;
  }

  // observed and calculated 2theta of each indexed peak of the match file.
  std::vector<std::pair<double, double>> indexedPeaks() {
    std::istringstream in(dir.read("DATA/DEC.match.txt"));
    std::vector<std::pair<double, double>> peaks;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string x; words >> x;) w.push_back(x);
      // Keeps lines that begin with a digit and have at least the eight words read below; the
      // status line and other lines of text drop out. The size is tested first, as an empty line
      // has no w[0].
      if (w.size() < 8 || !std::isdigit(static_cast<unsigned char>(w[0][0]))) continue;
      peaks.push_back({std::stod(w[0]), std::stod(w[7])});  // observed, h1..h5, multiplicity, calculated
    }
    return peaks;
  }

  // The first line of the PDF's text: the title.
  std::string pdfTitle() {
    const std::string text = dir.path().string() + "/title.txt";
    const std::string command =
        "pdftotext -raw '" + (dir.path() / "DATA/DEC.pattern.pdf").string() + "' '" + text + "'";
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
    // string.
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string all = dir.read("title.txt");
    return all.substr(0, all.find('\n'));
  }
};

TEST_F(ModelMatch, ThePatternIsDrawnAtTheRefinedConstantsAndZero) {
  ASSERT_EQ(runBatch("--model dec.model --simulate"), 0) << err();
  const std::string merged = dir.read("DATA/DEC.merged.csv"), table = dir.read("DATA/DEC.DAT");
  const std::string xyz = dir.read("XYZ/DEC.xyz");

  ASSERT_EQ(runBatch("--model dec.model --simulate --match peaks.txt"), 0) << err();
  EXPECT_NE(out().find("6 of 6 peaks indexed"), std::string::npos) << out();
  EXPECT_NE(err().find("simulated pattern at the refined constants"), std::string::npos) << err();
  // The list and the run's own files stay at the configured constants.
  EXPECT_EQ(dir.read("DATA/DEC.merged.csv"), merged);
  EXPECT_EQ(dir.read("DATA/DEC.DAT"), table);
  EXPECT_EQ(dir.read("XYZ/DEC.xyz"), xyz);

  // Every indexed peak stands on a peak of the curve, at its calculated
  // 2theta (zero shift included) and so within 0.01 of where it was observed.
  double first = 0, step = 0;
  const std::vector<double> y = patternIntensities(first, step);
  const auto peaks = indexedPeaks();
  ASSERT_EQ(peaks.size(), 6u);
  for (const auto& [observed, calculated] : peaks) {
    SCOPED_TRACE("peak at " + std::to_string(observed));
    EXPECT_NEAR(observed, calculated, 0.01);
    // Rounded, because the quotient can come out just below a whole number and would then be cut
    // to the point before. The two checks that follow keep i - 3 and i + 3 inside the table.
    const long i = std::lround((calculated - first) / step);
    ASSERT_GE(i, 3);
    ASSERT_LT(i + 3, static_cast<long>(y.size()));
    // The default step is 0.01 degrees, so three points are 0.03, the zero shift of the peaks. On
    // a curve drawn without the shift the maximum would lie near i - 3, and the first of these
    // checks would fail.
    EXPECT_GT(y[i], y[i - 3]);
    EXPECT_GT(y[i], y[i + 3]);
  }
}

TEST_F(ModelMatch, ThePicturesTitleNamesTheConstantsItIsDrawnAt) {
  if (std::system("command -v pdftotext > /dev/null") != 0) GTEST_SKIP() << "pdftotext (poppler-utils) not installed";
  ASSERT_EQ(runBatch("--model dec.model --simulate"), 0) << err();
  EXPECT_EQ(pdfTitle(), "P10_5/mmc a = 2.50000 \xC3\x85, c = 4.14000 \xC3\x85 \xCE\xBB = 1.54060 \xC3\x85");
  ASSERT_EQ(runBatch("--model dec.model --simulate --match peaks.txt"), 0) << err();
  std::istringstream match(dir.read("DATA/DEC.match.txt"));
  std::string status, word, a, c, zero, su;
  // The status line is taken whole, since it may have several words. After it come a name, a value
  // and its su for a and for c, then the name and value of zero. They are kept as text, so the
  // title has to show the same digits as the match file.
  std::getline(match, status);
  match >> word >> a >> su >> word >> c >> su >> word >> zero;
  EXPECT_EQ(pdfTitle(), "P10_5/mmc refined a = " + a + " \xC3\x85, c = " + c + " \xC3\x85, zero = " + zero +
                            "\xC2\xB0 \xCE\xBB = 1.54060 \xC3\x85");
}

TEST_F(ModelMatch, AFailedMatchDrawsTheConfiguredConstantsWithoutPeaks) {
  ASSERT_EQ(runBatch("--model dec.model --simulate"), 0) << err();
  const std::string csv = dir.read("DATA/DEC.pattern.csv"), png = dir.read("DATA/DEC.pattern.png");
  // Without the search the constants 2 % off put no class near a peak.
  ASSERT_EQ(runBatch("--model dec.model --simulate --match peaks.txt --search 0"), 1) << err();
  EXPECT_EQ(dir.read("DATA/DEC.match.txt").rfind("status failed: ", 0), 0u);
  EXPECT_NE(err().find("the match failed: simulated pattern at the configured constants"), std::string::npos) << err();
  // The picture of the run without --match: the configured constants, no
  // peaks and no residual strip.
  EXPECT_EQ(dir.read("DATA/DEC.pattern.csv"), csv);
  const std::string failed = dir.read("DATA/DEC.pattern.png");
  // EXPECT_TRUE on the comparison, because EXPECT_EQ would print the bytes of both pictures on
  // failure.
  EXPECT_TRUE(failed == png) << "the picture of a failed match differs from that of no match";
  // No observed marks: the PNG's height (IHDR) is that of a picture without
  // the residual strip.
  ASSERT_GT(failed.size(), 24u);
  // The cast keeps bytes from 128 up from turning negative when they are shifted. A PNG has 8
  // bytes of signature, then length, type and width of 4 bytes each, so the height is in bytes 20
  // to 23, highest first: 0, 0, 2, 18 is 2 * 256 + 18 = 530.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(failed[i]); };
  EXPECT_EQ(byte(20) << 24 | byte(21) << 16 | byte(22) << 8 | byte(23), 530);
}

TEST_F(Model, BadModelsAreRefusedBeforeTheRun) {
  useDecagonal("DEC.DAT");
  writeConfiguration(program.fs, program.params);
  struct Case {
    const char* content;  // nullptr: no file
    int status;
    const char* message;
  };
  const Case cases[] = {
      {nullptr, 66, "m.model: no such model file"},
      {"atom A Qq 0 0 0 0 0 disc 0.3 1 0 0\n", 65, "m.model line 1: unknown element \"Qq\""},
      {"\n# c\natom A Al 0 0 0 0 0 hexagon 0.3 1 0 0\n", 65, "m.model line 3: unknown shape \"hexagon\""},
      {"atom A Al 0 0 0 0 disc 0.3 1 0 0\n", 65, "m.model line 1: 4 coordinates where the run's cell has 5"},
      {"atom A Al 0 0 0 0 0 disc 0.3 1 0\n", 65, "m.model line 1: 3 numbers after \"disc\" where 4 are needed"},
      {"atom A Al 0 0 0 0 0 sphere 0.3 1 0 0\n", 65, "m.model line 1: a sphere needs a six-dimensional cell"},
      {"atom A Al 0 0 0 0 0 disc -1 1 0 0\n", 65, "m.model line 1: negative size -1"},
      {"atom A Al 0 0 0 0 0 disc 0.3 1.01 0 0\n", 65, "m.model line 1: occupancy 1.01 outside 0-1"},
      {"# nothing\n", 65, "m.model: no atomic surface"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fs::remove(dir.path() / "m.model");
    if (c.content) dir.write("m.model", c.content);
    EXPECT_EQ(runBatch("--model m.model --simulate"), c.status);
    EXPECT_NE(err().find(c.message), std::string::npos) << err();
    expectNoRunFiles();
  }
  fs::create_directory(dir.path() / "m.d");
  EXPECT_EQ(runBatch("--model m.d"), 66);
  expectNoRunFiles();
}

TEST_F(Model, OptionsThatDoNotFit) {
  useDecagonal("DEC.DAT");
  writeConfiguration(program.fs, program.params);
  dir.write("dec.model", kDecagonalModel);
  // Each of these has to be refused before the run starts, with status 64 and no result files. The
  // configuration and dec.model are of the kind other tests run with, so it is the options that
  // are refused.
  const char* cases[] = {
      "--simulate",                             // needs --model
      "--model dec.model --step 0.02",          // needs --simulate
      "--model dec.model --simulate --step 0",  // no step
      "--model dec.model --simulate --step=abc",
      "--model dec.model --simulate --fwhm 0,0,0",      // no width at all
      "--model dec.model --simulate --fwhm=0,-1,0.01",  // negative width above 0 degrees
      "--model dec.model --simulate --fwhm 1,2",
      "--model",
  };
  for (const char* arguments : cases) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(runBatch(arguments), 64);
    expectNoRunFiles();
  }
}

// Every file a run wrote into DATA, XYZ and PS that holds "inf" or "nan" as
// a number (a PDF's text as pdftotext gives it; a PNG holds no numbers).
std::vector<std::string> filesWithInfOrNan(const fs::path& root) {
  // The word has to stand free of letters on both sides, so "-inf" or "1,nan,2" is found but
  // "information" is not. The expression is compiled once for all calls.
  static const std::regex kNonFinite("(^|[^a-z])[-+]?(inf|nan)([^a-z]|$)", std::regex::icase);
  std::vector<std::string> found;
  for (const char* folder : {"DATA", "XYZ", "PS"})
    for (const auto& entry : fs::directory_iterator(root / folder)) {
      const fs::path path = entry.path();
      if (path.extension() == ".png") continue;
      std::string text = readFile(path);
      if (path.extension() == ".pdf") {
        const std::string command = "pdftotext -raw '" + path.string() + "' '" + path.string() + ".txt'";
        EXPECT_EQ(std::system(command.c_str()), 0) << path;
        text = readFile(path.string() + ".txt");
        fs::remove(path.string() + ".txt");
      }
      if (std::regex_search(text, kNonFinite)) found.push_back(path.lexically_relative(root).string());
    }
  return found;
}

TEST_F(Model, ExtremeValuesAreRefusedAndNoWrittenFileHoldsInfOrNan) {
  if (std::system("command -v pdftotext > /dev/null") != 0) GTEST_SKIP() << "pdftotext (poppler-utils) not installed";
  struct Case {
    std::function<void(RunParameters&)> configure;
    const char* model;  // nullptr: the two-surface model
    const char* arguments;
    int status;
    const char* message;  // on standard error
  };
  const char* const kSimulate = "--merge --model m.model --simulate";
  // The numbers in the messages follow from the settings. A thetaMax of 1e6 spans 2e6 degrees of
  // 2theta, at 0.01 a step 2e8 points, over the limit of 1e7; 1e30 gives some 2e32, more than a
  // 64-bit integer holds, and has to end in the same message. The FWHM 0.01 is the square root of
  // 0.0001, below the step 0.02. In the last case 11801 points are 11800 steps of 0.01 over 118
  // degrees, with the starting point.
  const Case cases[] = {
      {[](RunParameters& p) { p.latticeA = 0; }, nullptr, kSimulate, 65,
       "SYSTEM/korvale.cfg #4 lattice constant a = 0.00000 must be positive"},
      {[](RunParameters& p) { p.latticeC = 0; }, nullptr, "--merge", 65, "#4 lattice constant c = 0.00000"},
      {[](RunParameters& p) { p.wavelength = -1.5406f; }, nullptr, "--model m.model", 65, "#5 wavelength = -1.54060"},
      {[](RunParameters& p) { p.thetaMax = 1e6f; }, nullptr, kSimulate, 65,
       "--simulate: theta range 0-1000000 in steps of 0.01 degrees 2theta would make more than 10000000 points"},
      {[](RunParameters& p) { p.thetaMax = 1e30f; }, nullptr, kSimulate, 65, "would make more than 10000000 points"},
      {[](RunParameters&) {}, nullptr, "--model m.model --simulate --step 0.02 --fwhm 0,0,0.0001", 65,
       "FWHM 0.01 (at theta 0) is narrower than the step 0.02"},
      {[](RunParameters&) {}, "atom A Al 0 0 0 0 0 polygon 5 0.4 0 1 -50 0\n", kSimulate, 65, "line 1: B_par -50"},
      {[](RunParameters&) {}, "atom A Al 0 0 0 0 0 disc 1e300 1 0 0\n", kSimulate, 65, "line 1: size 1e+300"},
      {[](RunParameters&) {}, "atom A Al 0 0 0 0 0 polygon 5 0.4 1e300 1 0 0\n", kSimulate, 65,
       "line 1: first vertex angle 1e+300"},
      // What is run: the generation alone with a = 0 (as EXECUTE in the
      // window runs it: finite d and theta, or no reflection), a theta range
      // beyond a right angle without a pattern, the values at the ends of the
      // model's ranges.
      {[](RunParameters& p) { p.latticeA = 0; }, nullptr, "", 0, "reflections written"},
      {[](RunParameters& p) { p.thetaMax = 1e6f; }, nullptr, "--model m.model", 0, "reflections written"},
      {[](RunParameters&) {}, "atom A Al 0 0 0 0 0 polygon 5 100 360 1 1000 1000\natom B Al 0 0 0 0 0 disc 0 1 0 0\n",
       kSimulate, 0, "simulated pattern (11801 points)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arguments) + " -> " + c.message);
    // Files of a case that ran to the end would otherwise still be there for the checks of the
    // next.
    for (const char* folder : {"DATA", "XYZ", "PS"})
      for (const auto& entry : fs::directory_iterator(dir.path() / folder)) fs::remove(entry.path());
    useDecagonal("DEC.DAT");
    c.configure(program.params);
    writeConfiguration(program.fs, program.params);
    dir.write("m.model", c.model ? c.model : kDecagonalModel);
    EXPECT_EQ(runBatch(c.arguments), c.status) << err();
    EXPECT_NE(err().find(c.message), std::string::npos) << err();
    if (c.status != 0) expectNoRunFiles();
    EXPECT_EQ(filesWithInfOrNan(dir.path()), std::vector<std::string>{});
  }
}

TEST_F(Model, PatternFileNamesAreNotTheResultTable) {
  // The result table is given the name that --simulate uses for the pattern. One would overwrite
  // the other, so the run has to stop with status 1 before it writes either.
  useDecagonal("DEC.pattern.csv");
  writeConfiguration(program.fs, program.params);
  dir.write("dec.model", kDecagonalModel);
  EXPECT_EQ(runBatch("--model dec.model --simulate"), 1);
  EXPECT_NE(err().find("DATA/DEC.pattern.csv"), std::string::npos) << err();
  expectNoRunFiles();
}

}  // namespace
}  // namespace korvale::testing
