// The installation files in data/SYSTEM, read with the program's own readers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "matrices/inversion.h"
#include "matrices/matrix_file.h"
#include "text/format.h"
#include "spacegroups/run_preparation.h"
#include "spacegroups/space_group_table.h"
#include "support/test_support.h"

namespace korvale {
namespace {

using korvale::testing::readFile;
using korvale::testing::sourceDir;

// The root is the data directory, so names such as SYSTEM\qspgr.dat are given relative to it.
DosFileSystem shippedFiles() { return DosFileSystem{sourceDir() / "data"}; }

// Both texts are kept without the trailing blank that the loaded table entries carry; the
// comparisons add it.
struct ShippedGroup {
  const char* symbol;
  const char* rules;
};

// Slots 1-16 decagonal, 17-19 dodecagonal, 20-27 octagonal, 28-38 icosahedral.
const std::vector<ShippedGroup> kShippedGroups = {
    {"P10/mmm", "-"},   {"P10/m", "-"},     {"P1022", "-"},     {"P10mm", "-"},      {"P-10m2", "-"},
    {"P-102m", "-"},    {"P-10", "-"},      {"P10", "-"},       {"P10/mcc", "Oab"},  {"P10cc", "Oab"},
    {"P10_5/mmc", "Ob"}, {"P10_5mc", "Ob"}, {"P-102c", "Ob"},   {"P10_5/mcm", "Oa"}, {"P10_5cm", "Oa"},
    {"P-10c2", "Oa"},   {"P12/mmm", "-"},   {"P12mm", "-"},     {"P1222", "-"},      {"P8/mmm", "-"},
    {"P8/mcc", "Oab"},  {"P8_4/mmc", "Ob"}, {"P8_4/mcm", "Oa"}, {"P8/nmm", "Zo"},    {"P8_4/mnm", "Aoa"},
    {"I8/mmm", "-"},    {"I8/mcm", "Oea"},  {"P235", "-"},      {"P2_135", "P235.1"}, {"I235", "-"},
    {"I2_135", "I235.1"}, {"F235", "-"},    {"F2_135", "F235.1"}, {"Pm-3-5", "-"},   {"Pn-3-5", "Pn-3-5"},
    {"Im-3-5", "-"},    {"Fm-3-5", "-"},    {"Fd-3-5", "Fn-3-5"},
};

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Every line of an installation file ends in CR LF, so the files read the same
// wherever they are copied.
void expectCrLfLines(const std::string& content, const std::string& name) {
  // A fatal assertion returns from this helper only, so the calling loop still goes on to the next
  // file. Such assertions also require the helper to return void.
  ASSERT_FALSE(content.empty()) << name;
  EXPECT_EQ(content.substr(content.size() - 2), "\r\n") << name;
  // Both directions are checked: an LF needs a CR before it and a CR needs an LF after it. The
  // index tests come first so that neither end of the text is overrun.
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\n') {
      ASSERT_TRUE(i > 0 && content[i - 1] == '\r') << name << ": bare LF at byte " << i;
    } else if (content[i] == '\r') {
      ASSERT_TRUE(i + 1 < content.size() && content[i + 1] == '\n') << name << ": bare CR at byte " << i;
    }
  }
}

TEST(ShippedData, FilesUseCrLfLineEnds) {
  for (const char* name : {"qspgr.dat", "qmatrix.dat", "korvale.cfg"}) {
    expectCrLfLines(readFile(sourceDir() / "data" / "SYSTEM" / name), name);
  }
  for (const char* name : {"decagonal.dat", "octagonal.dat", "dodecagonal.dat", "icosahedral.dat"}) {
    expectCrLfLines(readFile(sourceDir() / "data" / "tables" / name), name);
  }
}

// The entry lines of a table file as written: number, symbol, rules.
std::vector<std::string> entryLines(const std::string& content) {
  std::vector<std::string> lines;
  std::istringstream in(content);
  std::string line;
  // Reading passes through three states: before the heading, the one line under the heading, and
  // the entries. Anything not blank after that counts as an entry, up to the end of the file.
  bool inEntries = false;
  int skip = 0;
  while (std::getline(in, line)) {
    // getline splits at LF only, so the CR is still at the end and would spoil both the blank test
    // and the comparison.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!inEntries && line.find("No. space group") != std::string::npos) {
      inEntries = true;
      skip = 1;
    } else if (inEntries && skip > 0) {
      --skip;
    } else if (inEntries && !line.empty()) {
      lines.push_back(line);
    }
  }
  return lines;
}

std::string entryLine(int number, const ShippedGroup& g) {
  std::string symbol = g.symbol;
  // The number takes two columns and a blank, the symbol 12 columns from column 4, and another
  // blank fills column 16, so the rules begin at column 17. Single-digit numbers get a leading
  // blank.
  symbol.resize(12, ' ');
  return (number < 10 ? " " : "") + std::to_string(number) + " " + symbol + " " + g.rules;
}

// Slots 1-38 keep their groups (a stored configuration keeps meaning the same
// group), line for line; then come the added axial groups and no more than
// the form's 85 slots.
TEST(ShippedData, SpaceGroupTableKeepsItsFirstSlotsAndAddsAxialGroups) {
  SpaceGroupTable table;
  loadSpaceGroupTable(shippedFiles(), table);
  // The file is looked at twice: through the program's loader and as raw lines. The loader's
  // result alone would not show a change in the column layout.
  const std::vector<std::string> lines = entryLines(readFile(sourceDir() / "data" / "SYSTEM" / "qspgr.dat"));
  ASSERT_EQ(kShippedGroups.size(), 38u);
  // These checks are fatal because the loop below indexes both lists up to 38.
  ASSERT_EQ(lines.size(), 85u);
  for (int number = 1; number <= 38; ++number) {
    // Slot numbers start at 1, the list at 0.
    const ShippedGroup& want = kShippedGroups[number - 1];
    const SpaceGroupEntry& got = table.entry(number);
    SCOPED_TRACE("slot " + std::to_string(number) + " " + want.symbol);
    EXPECT_EQ(got.symbol, std::string(want.symbol) + " ");
    EXPECT_EQ(got.ruleText, std::string(want.rules) + " ");
    EXPECT_EQ(lines[number - 1], entryLine(number, want));
  }
  // 39-46: the dodecagonal groups with glides; 47-55: the groups with an N/2
  // screw and no glide, in this order; then further screw groups.
  const std::vector<ShippedGroup> glides = {
      {"P12/mcc", "Oab"}, {"P12cc", "Oab"},    {"P12_6/mmc", "Ob"}, {"P12_6mc", "Ob"},
      {"P-122c", "Ob"},   {"P12_6/mcm", "Oa"}, {"P12_6cm", "Oa"},   {"P-12c2", "Oa"},
  };
  const std::vector<const char*> halfScrews = {"P10_5", "P10_5/m", "P10_522", "P8_4",   "P8_4/m",
                                               "P8_422", "P12_6",   "P12_6/m", "P12_622"};
  // The eight glide groups fill slots 39 to 46, and the nine half-screw groups follow in 47 to 55.
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(table.entry(39 + k).symbol, std::string(glides[k].symbol) + " ") << "slot " << 39 + k;
    EXPECT_EQ(table.entry(39 + k).ruleText, std::string(glides[k].rules) + " ") << "slot " << 39 + k;
  }
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(table.entry(47 + k).symbol, std::string(halfScrews[k]) + " ") << "slot " << 47 + k;
    EXPECT_EQ(table.entry(47 + k).ruleText, "S2 ") << "slot " << 47 + k;
  }
  // For these slots only the form is fixed: a screw mark in the symbol and a rule that starts with
  // S.
  for (int number = 56; number <= 85; ++number) {
    const SpaceGroupEntry& e = table.entry(number);
    EXPECT_NE(e.symbol.find('_'), std::string::npos) << "slot " << number << " " << e.symbol;
    EXPECT_EQ(e.ruleText.substr(0, 1), "S") << "slot " << number << " " << e.symbol;
  }
  // Slots beyond the file's 85 entries must stay empty, up to the table's capacity.
  for (int number = 86; number <= SpaceGroupTable::kCapacity; ++number) {
    EXPECT_EQ(table.entry(number).symbol, "") << "slot " << number;
    EXPECT_EQ(table.entry(number).ruleText, "") << "slot " << number;
  }
}

// Every shipped table: the symbol alone gives axial order, list colour and
// centring. The order is the last of "8", "10", "12" found, the colour darker
// for "12" or "8" without "10": they must agree (a "12" in a decagonal symbol
// would make it dodecagonal, a "10" in a dodecagonal one decagonal-coloured).
TEST(ShippedData, SymbolsGiveAxialOrderColourAndCentring) {
  const char* files[] = {"SYSTEM\\qspgr.dat", "tables\\decagonal.dat", "tables\\octagonal.dat",
                         "tables\\dodecagonal.dat", "tables\\icosahedral.dat"};
  for (const char* name : files) {
    SpaceGroupTable table;
    TextReader file = TextReader::open(shippedFiles(), name);
    loadSpaceGroupTable(file, table);
    // Duplicates are looked for within one table; the same group may well appear in another.
    std::set<std::string> seen;
    int count = 0;
    // The number is tested against the capacity before the entry is read. The first empty symbol
    // ends the table.
    for (int number = 1; number <= SpaceGroupTable::kCapacity && !table.entry(number).symbol.empty(); ++number) {
      ++count;
      const std::string& symbol = table.entry(number).symbol;
      SCOPED_TRACE(std::string(name) + " slot " + std::to_string(number) + " '" + symbol + "'");
      EXPECT_TRUE(seen.insert(symbol).second) << "listed twice";
      const int axial = axialOrderOf(symbol);
      // Icosahedral symbols carry "35", as in P235 or I2_135, or "-3-5", as in Pm-3-5. These must
      // be exactly the ones for which no axial order is found.
      const bool sixDimensional = contains(symbol, "35") || contains(symbol, "-3-5");
      EXPECT_EQ(axial == 1, sixDimensional);
      // For P12/mcc the "12" makes the colour darker and the order is 12, so the two agree. A
      // symbol holding both "8" and "10" would not be darker.
      const bool darker = (contains(symbol, "12") || contains(symbol, "8")) && !contains(symbol, "10");
      EXPECT_EQ(darker, axial == 8 || axial == 12);
      const char lattice = symbol[0];
      EXPECT_TRUE(lattice == 'P' || lattice == 'I' || lattice == 'F');
      EXPECT_EQ(contains(symbol, "I"), lattice == 'I');
      EXPECT_EQ(contains(symbol, "F"), lattice == 'F');
      EXPECT_LE(symbol.size(), 13u);  // column 16 of the table line stays blank
    }
    EXPECT_GT(count, 0) << name;
    EXPECT_LE(count, 85) << name << ": more than the form shows";
  }
}

// Builds the expected reciprocal vectors from angles alone, independently of the data file. Each
// row has six components; the five-dimensional entries leave the last at 0.
std::vector<std::array<double, 6>> reciprocalBasis(int entry) {
  using std::cos;
  using std::sin;
  const double deg = std::numbers::pi / 180;
  std::vector<std::array<double, 6>> rows;
  if (entry == 4) {
    // These are the sine and cosine of the angle between the first vector and the five around it:
    // 4/5 + 1/5 = 1, so each half of a row has length 1. The second half doubles the angle in the
    // plane and turns the sign of the axial part.
    const double st = 2 / std::sqrt(5.0), ct = 1 / std::sqrt(5.0);
    rows.push_back({0, 0, 1, 0, 0, 1});
    // Starting at 2 puts the first of the five at 144 degrees; i = 6 gives 432, which is 72 again.
    for (int i = 2; i <= 6; ++i) {
      rows.push_back({st * cos(72 * i * deg), st * sin(72 * i * deg), ct, st * cos(144 * i * deg),
                      st * sin(144 * i * deg), -ct});
    }
    return rows;
  }
  const double step = entry == 1 ? 72 : entry == 2 ? 45 : 30;
  // The internal angle is a multiple of the external one: 3 * 72 = 216, 3 * 45 = 135 and 5 * 30 =
  // 150.
  const double internalStep = entry == 1 ? 216 : entry == 2 ? 135 : 150;
  for (int i = 1; i <= 4; ++i) {
    rows.push_back({cos(step * i * deg), sin(step * i * deg), cos(internalStep * i * deg),
                    sin(internalStep * i * deg), 0, 0});
  }
  // The fifth vector is the periodic axis, with its own component apart from the two planes.
  rows.push_back({0, 0, 0, 0, 1, 0});
  return rows;
}

TEST(ShippedData, MatricesInvertToThePublishedReciprocalBases) {
  struct Case {
    int entry;
    int dimension;
    int symmetryCode;
  };
  // The columns are the entry in the matrix file, the dimension and the symmetry code. The code
  // equals the axial order, with 1 for the icosahedral entry.
  for (const Case c : {Case{1, 5, 10}, Case{2, 5, 8}, Case{3, 5, 12}, Case{4, 6, 1}}) {
    SCOPED_TRACE("matrix #" + std::to_string(c.entry));
    SymbolFactors factors;
    MatrixLoad load = loadBasisMatrix(shippedFiles(), factors, c.entry, 1, 1);
    // Fatal, because the matrix is used below and means something only after a successful load.
    ASSERT_EQ(load.status, MatrixStatus::ok);
    ASSERT_EQ(load.dimension, c.dimension);
    ASSERT_EQ(load.matrix.n, c.dimension);

    // The header is read separately through a fresh reader, to compare the symmetry code stored
    // with the entry.
    TextReader file = TextReader::open(shippedFiles(), kMatrixFileName);
    std::optional<MatrixHeader> header = readMatrixHeader(file, c.entry);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->symmetryCode, c.symmetryCode);

    BasisMatrix R;
    std::ostringstream messages;
    // The inversion gets the same entry and numeric arguments as the load above, so the two
    // results belong to one basis and can be multiplied below. Errors would be written to the
    // stream, which must stay empty.
    InversionResult inverted = MATRIXINVERSION(shippedFiles(), factors, c.entry, c.dimension, 1, 1, R, messages);
    ASSERT_FALSE(inverted.singular);
    EXPECT_FALSE(inverted.dimensionMismatch);
    EXPECT_EQ(messages.str(), "");

    const auto expected = reciprocalBasis(c.entry);
    const int n = c.dimension;
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) {
        // The matrix counts from 1 and the expected rows from 0.
        EXPECT_NEAR(R.at(j, i), expected[j - 1][i - 1], 1e-9) << "a_" << j << "* component " << i;
        // Direct rows against reciprocal rows: d_j . a_i* = delta_ij.
        double dot = 0;
        // Rows are multiplied by rows, so R holds the transpose of the ordinary inverse: each of
        // its rows is one reciprocal vector.
        for (int k = 1; k <= n; ++k) dot += load.matrix.at(j, k) * R.at(i, k);
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-9) << "d_" << j << " . a_" << i << "*";
      }
    }
  }
}

// The default configuration, line for line, built from the values it stands
// for with the program's fixed-point rule (width 8, 5 decimals).
TEST(ShippedData, DefaultConfigurationHasTheStoredForm) {
  // 60 becomes 60.00000, which fills the width of 8 exactly.
  auto real = [](float v) { return formatFixed(v, 8, 5); };
  const std::string expected = korvale::testing::crlf({
      "[#1 spacegroup number]", "11",
      "[#2 number of matrix in \"qmatrix.dat\" {direct lattice}]", "1",
      "[#3 maximum order for reflections]", "4 4 4 4 3",
      "[#4 lattice constants a,c]", real(2.45f) + "  " + real(4.08f),
      "[#5 wavelength of X-ray radiation]", real(1.5406f),
      "[#6 theta range  {th_min th_max}]", real(1.0f) + "   " + real(60.0f),
      "[#7 maximum internal space component {qi_max}]", real(1.0f),
      "[#8 data filename]", "DECAGON.DAT",
      "[#9 generate file with cartesian components {xyz}]", "1",
      "[#10 generate file for PostScript]", "1",
      "[#11 layer level for PostScript (h5/h6)]", "0",
      "",
  });
  // The comparison covers the whole content, so the number of blanks between two values and the
  // line ends count as well.
  EXPECT_EQ(readFile(sourceDir() / "data" / "SYSTEM" / "korvale.cfg"), expected);
}

// The default must run at once: a decagonal group with the decagonal matrix.
TEST(ShippedData, DefaultConfigurationPairsADecagonalGroupWithItsMatrix) {
  SpaceGroupTable table;
  loadSpaceGroupTable(shippedFiles(), table);
  TextReader cfg = TextReader::open(shippedFiles(), "SYSTEM\\korvale.cfg");
  // Headings and values alternate, so one line is skipped before each number is read.
  cfg.readLine();
  const int group = std::stoi(cfg.readLine());
  cfg.readLine();
  const int matrix = std::stoi(cfg.readLine());
  // The stored group is slot 11, P10_5/mmc, with the rule Ob; the stored matrix is entry 1, which
  // has dimension 5 and code 10.
  EXPECT_EQ(axialOrderOf(table.entry(group).symbol), 10) << table.entry(group).symbol;
  EXPECT_NE(table.entry(group).ruleText, "- ") << "the default should show extinctions";
  TextReader file = TextReader::open(shippedFiles(), kMatrixFileName);
  std::optional<MatrixHeader> header = readMatrixHeader(file, matrix);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->n, 5);
  EXPECT_EQ(header->symmetryCode, 10);
}

}  // namespace
}  // namespace korvale
