// korvale-batch --hkl: the listed index vectors' theta, d, qi and extinction
// as the run decides them, and with a model |F| as the merged list gives it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "generation/reflection.h"
#include "params/configuration.h"
#include "support/run_fixture.h"
#include "support/test_support.h"
#include "text/format.h"

namespace korvale::testing {
namespace {

// Runs the program in the test's own directory, where the list files are written as well, so a
// plain name such as list.hkl in the arguments is found. The output files hold only the latest
// run.
class BatchHkl : public RunFixture {
 protected:
  int runBatch(const std::string& arguments) {
    const std::string command =
        "cd '" + dir.path().string() + "' && '" KORVALE_BATCH "' " + arguments + " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string err() { return dir.read("err.txt"); }
};

// getline reports no empty field after a final separator: "a,b," would give two fields. The extra
// push makes it three, so that a row with an empty last column keeps its length. An empty line
// gives no fields.
std::vector<std::string> split(const std::string& line, char by) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, by)) fields.push_back(field);
  if (!line.empty() && line.back() == by) fields.push_back("");
  return fields;
}

// The data rows of a CSV (after its comment lines), keyed by their indices.
std::map<std::string, std::vector<std::string>> csvRows(const std::string& text, int n,
                                                        std::vector<std::string>& header) {
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream in(text);
  bool first = true;
  for (std::string line; std::getline(in, line);) {
    // The rows may end in CR LF and getline removes only the LF; a CR left behind would spoil the
    // comparison of the last column.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields = split(line, ',');
    // The first line that is neither blank nor a comment is the header.
    if (first) {
      header = fields;
      first = false;
      continue;
    }
    // Every index is followed by a blank, as in "1 0 0 0 -1 ". Keys read from the run's table are
    // built the same way, so the two can be looked up in each other.
    std::string key;
    for (int k = 0; k < n; ++k) key += fields[k] + " ";
    // The indices are cut from the rows but not from the header, so row[0] belongs to header[n]. A
    // row needs at least n fields.
    rows[key] = std::vector<std::string>(fields.begin() + n, fields.end());
  }
  return rows;
}

// Checks the list against the run's own table in both directions: a vector missing from the table
// must be forbidden or outside the limits, one present must carry the same values, and the table
// may hold nothing that the list lacks.
TEST_F(BatchHkl, EveryVectorInsideTheOrdersIsListedWithTheRunsExtinctionAndValues) {
  struct Case {
    const char* name;
    void (*setUp)(RunParameters&);
    int n;
  };
  const Case cases[] = {
      {"decagonal P10_5/mmc",
       [](RunParameters& p) {
         p = decagonalTestRun("DEC.DAT");
         p.maxOrderText = "2 2 1 1 3";
       },
       5},
      {"icosahedral Pn-3-5", [](RunParameters& p) { p = icosahedralTestRun("ICO.DAT"); }, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp(program.params);
    writeConfiguration(program.fs, program.params);
    // The name up to its first dot, DEC for DEC.DAT, from which the names of both result files are
    // made.
    const std::string base = program.params.dataFileName.substr(0, program.params.dataFileName.find('.'));
    // Every vector within the orders, with comment and blank lines between.
    std::vector<int> orders;
    std::istringstream in(program.params.maxOrderText);
    for (int k; in >> k;) orders.push_back(k);
    std::string list = "# every vector within the orders\n\n";
    std::vector<int> h(c.n);
    for (int k = 0; k < c.n; ++k) h[k] = -orders[k];
    // Counts like an odometer with the last index fastest, from all lowest to all highest. Orders
    // 2 2 1 1 3 give 5 * 5 * 3 * 3 * 7 = 1575 vectors, 1574 of them without the zero vector.
    for (;;) {
      bool zero = true;
      for (int k = 0; k < c.n; ++k) zero = zero && h[k] == 0;
      // A list with the zero vector is refused as a whole, so it must be left out.
      if (!zero) {
        for (int k = 0; k < c.n; ++k) list += std::to_string(h[k]) + (k + 1 < c.n ? " " : "\n");
      }
      // Indices at their maximum fall back to their minimum, and the next one to the left goes up
      // by one. When none is left, k reaches -1 and the count is complete.
      int k = c.n - 1;
      while (k >= 0 && h[k] == orders[k]) h[k] = -orders[k], --k;
      if (k < 0) break;
      ++h[k];
    }
    dir.write("list.hkl", list);
    ASSERT_EQ(runBatch("--hkl list.hkl"), 0) << err();
    std::vector<std::string> header;
    const auto listed = csvRows(dir.read("DATA/" + base + ".hkl.csv"), c.n, header);
    // Without a model the extinction column is the last one; a model adds columns after it.
    ASSERT_EQ(header.back(), "forbidden");
    ASSERT_EQ(header[c.n], "theta");
    // The run's table: exactly the listed vectors allowed and inside the limits.
    std::map<std::string, std::vector<std::string>> table;
    std::istringstream dat(dir.read("DATA/" + base + ".DAT"));
    int dashes = 0;
    for (std::string line; std::getline(dat, line);) {
      if (line.rfind("-----", 0) == 0) {
        ++dashes;
        continue;
      }
      // The rows of the table lie between the second and the third dashed line; headings before
      // and text after are passed over.
      if (dashes != 2) continue;
      std::istringstream fields(line);
      std::string key, field;
      for (int k = 0; k < c.n && fields >> field; ++k) key += field + " ";
      std::vector<std::string> values;
      while (fields >> field) values.push_back(field);
      table[key] = values;
    }
    // A table read wrongly would come out empty and let the comparisons below pass with nothing to
    // compare.
    ASSERT_GT(table.size(), 20u);
    int forbidden = 0, outside = 0;
    const AcceptanceLimits limits = acceptanceLimits(program.params);
    for (const auto& [key, row] : listed) {
      SCOPED_TRACE(key);
      // The columns after the indices are theta, 2theta, d, qi and the extinction mark.
      const bool isForbidden = row[4] == "1";
      forbidden += isForbidden;
      // theta can be empty, and std::stod would throw on that, so the empty test must come first;
      // such a vector counts as outside. The small margins allow for printed values rounded across
      // a limit.
      const bool inside = !row[0].empty() && std::stod(row[0]) >= limits.thetaMinDeg - 1e-4 &&
                          std::stod(row[0]) <= limits.thetaMaxDeg + 1e-4 && std::stod(row[3]) <= limits.qiMax + 1e-5;
      outside += !inside;
      auto found = table.find(key);
      if (found == table.end()) {
        // Whatever the run left out needs one of these two reasons.
        EXPECT_TRUE(isForbidden || !inside) << "allowed and inside the limits, but not in the run's table";
        continue;
      }
      EXPECT_FALSE(isForbidden) << "in the run's table but listed as forbidden";
      // Compared as text, so the list and the table must also round alike.
      EXPECT_EQ(row[0], found->second[0]) << "theta";
      EXPECT_EQ(row[2], found->second[1]) << "d";
      EXPECT_EQ(row[3], found->second[2]) << "qi";
      // A theta of 10.00004 prints as 10.0000 and its double as 20.0001, one unit of 1e-4 apart.
      // Rounding cannot make it two units, and the extra 0.01e-4 covers the binary error of the
      // subtraction.
      EXPECT_NEAR(std::stod(row[1]), 2 * std::stod(row[0]), 1.01e-4) << "2theta, both rounded to four decimals";
    }
    // Shows that the vectors really include both kinds of left-out reflection; otherwise those
    // branches would go untested.
    EXPECT_GT(forbidden, 0) << "the group forbids some of them";
    EXPECT_GT(outside, 0);
    // The other direction: each reflection of the run must be among the listed vectors.
    for (const auto& [key, row] : table) EXPECT_TRUE(listed.count(key)) << key;
  }
}

TEST_F(BatchHkl, WithAModelAbsFIsTheMergedListsAndTheStrongestIsAHundred) {
  useDecagonal("DEC.DAT");
  program.params.spaceGroupNumber = 2;  // P10/mmm: no extinctions
  writeConfiguration(program.fs, program.params);
  const std::string model = (sourceDir() / "data/models/decagonal-penrose.model").string();
  // Indices may be separated by blanks or by commas, and the last line tries the commas.
  dir.write("list.hkl", "1 0 0 0 0\n0 0 0 0 1\n1 1 0 0 0\n1,1,1,1,0\n");
  // One run writes both files, so they rest on the same model and parameters. The model's path has
  // quotes of its own because runBatch passes the arguments to the shell as they are.
  ASSERT_EQ(runBatch("--merge --hkl list.hkl --model '" + model + "'"), 0) << err();
  std::vector<std::string> header, mergedHeader;
  const auto listed = csvRows(dir.read("DATA/DEC.hkl.csv"), 5, header);
  const auto merged = csvRows(dir.read("DATA/DEC.merged.csv"), 5, mergedHeader);
  ASSERT_EQ(header.back(), "intensity");
  ASSERT_EQ(listed.size(), 4u);
  int compared = 0;
  double strongest = 0;
  for (const auto& [key, row] : listed) {
    strongest = std::max(strongest, std::stod(row[6]));
    auto found = merged.find(key);
    // A listed vector need not be the one that the merged list shows for its class, so a miss is
    // skipped; the count below makes sure that some were compared.
    if (found == merged.end()) continue;
    // Both files have abs_F at place 5, but after different columns: here it follows the
    // extinction mark, while the merged list starts with the multiplicity.
    EXPECT_EQ(row[5], found->second[5]) << key << " abs_F";  // after multiplicity, theta, 2theta, d, qi
    ++compared;
  }
  EXPECT_GT(compared, 0);
  // The scale is set by the strongest of the listed vectors.
  EXPECT_EQ(formatFixed(strongest, 0, 4), "100.0000");
}

TEST_F(BatchHkl, ABadLineIsNamedAndNothingIsWritten) {
  useDecagonal("DEC.DAT");
  writeConfiguration(program.fs, program.params);
  struct Case {
    const char* text;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"1 0 0 0 0\n1 2 3\n", 65, "korvale-batch: list.hkl: line 2: 3 indices where the run has 5\n"},
      {"# x\n1 0 0 0 x\n", 65, "korvale-batch: list.hkl: line 2: \"x\" is not a whole number\n"},
      {"1.5 0 0 0 0\n", 65, "korvale-batch: list.hkl: line 1: \"1.5\" is not a whole number\n"},
      {"0 0 0 0 0\n", 65, "korvale-batch: list.hkl: line 1: the zero vector has no reflection\n"},
      {"40000 0 0 0 0\n", 65, "korvale-batch: list.hkl: line 1: index 40000 is beyond +-32767\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    dir.write("list.hkl", c.text);
    EXPECT_EQ(runBatch("--hkl list.hkl"), c.status);
    // The whole error output has to be this one message, so no progress may have been printed
    // before the list was refused.
    EXPECT_EQ(err(), c.message);
    expectNoRunFiles();
  }
  // A list that is not there gives 66, unlike one with bad content, which gives 65.
  EXPECT_EQ(runBatch("--hkl missing.hkl"), 66);
  expectNoRunFiles();
  // The data file name may not be the list's own file.
  program.params.dataFileName = "DEC.hkl.csv";
  writeConfiguration(program.fs, program.params);
  dir.write("list.hkl", "1 0 0 0 0\n");
  // The base name ends at the first dot, so DEC.hkl.csv gives DEC, and the list's file would be
  // the data file itself.
  EXPECT_EQ(runBatch("--hkl list.hkl"), 1);
  EXPECT_NE(err().find("is the name of the run's powder file DATA/DEC.hkl.csv"), std::string::npos) << err();
  expectNoRunFiles();
}

// README's example: the shipped directory, the parameters as options, the
// configuration file left as it is; the lines and the CSV are what README shows.
TEST_F(BatchHkl, TheReadmeExampleIsWhatTheProgramWrites) {
  // The fixture's folders go first, so that --init sets up the shipped directory and not the
  // test's tables.
  for (const char* folder : {"SYSTEM", "DATA", "XYZ", "PS"}) std::filesystem::remove_all(dir.path() / folder);
  ASSERT_EQ(runBatch("--init"), 0);
  const std::string shipped = dir.read("SYSTEM/korvale.cfg");
  const std::string list =
      "# the strongest lines, and one the group forbids\n1 1 1 1 0\n0 0 0 0 2\n1 0 0 0 0\n0 0 0 0 1\n1 1 0 0 1\n";
  dir.write("lines.hkl", list);
  // The same string is run and quoted in the expected README text, so the two cannot drift apart.
  const std::string command =
      "--group p10_5/mmc -a 2.4536 -c 4.0921 --wavelength CuKa --output AlCoNi.DAT --no-ps --hkl lines.hkl";
  ASSERT_EQ(runBatch(command), 0) << err();
  const std::string messages = err();
  // The terminal shows the progress line's last state, then the rest.
  const std::size_t progress = messages.find('\n') + 1;  // after the wavelength's line
  // Everything between the first line and this one is progress output. It is replaced below by its
  // final state, as the count of reflections is the next line to stay.
  const std::size_t rest = messages.find("korvale-batch: 172 reflections");
  ASSERT_NE(rest, std::string::npos) << messages;
  std::string csv = dir.read("DATA/AlCoNi.hkl.csv");
  // The file has CR LF line ends, while the README text is compared with plain LF.
  std::erase(csv, '\r');
  const std::string shown = "$ cat lines.hkl\n" + list + "$ korvale-batch " + command + "\n" +
                            messages.substr(0, progress) + "korvale-batch: 100.0 % done\n" + messages.substr(rest) +
                            "$ cat DATA/AlCoNi.hkl.csv\n" + csv;
  const std::string readme = readFile(sourceDir() / "README.md");
  // The block must stand in README exactly, fences included. On failure the message prints the
  // text to put there.
  EXPECT_NE(readme.find("```\n" + shown + "```\n"), std::string::npos) << "README should show\n" << shown;
  EXPECT_EQ(dir.read("SYSTEM/korvale.cfg"), shipped);
  // --no-ps must keep the plot from being written.
  EXPECT_FALSE(dir.exists("PS/AlCoNi.PS"));
}

}  // namespace
}  // namespace korvale::testing
