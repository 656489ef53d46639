// The installation files in data/SYSTEM, read with the program's own readers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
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

DosFileSystem shippedFiles() { return DosFileSystem{sourceDir() / "data"}; }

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
  ASSERT_FALSE(content.empty()) << name;
  EXPECT_EQ(content.substr(content.size() - 2), "\r\n") << name;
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
}

TEST(ShippedData, SpaceGroupTableHoldsTheShippedGroups) {
  SpaceGroupTable table;
  loadSpaceGroupTable(shippedFiles(), table);
  ASSERT_EQ(kShippedGroups.size(), 38u);
  for (int number = 1; number <= 38; ++number) {
    const ShippedGroup& want = kShippedGroups[number - 1];
    const SpaceGroupEntry& got = table.entry(number);
    SCOPED_TRACE("slot " + std::to_string(number) + " " + want.symbol);
    EXPECT_EQ(got.symbol, std::string(want.symbol) + " ");
    EXPECT_EQ(got.ruleText, std::string(want.rules) + " ");
  }
  for (int number = 39; number <= SpaceGroupTable::kCapacity; ++number) {
    EXPECT_EQ(table.entry(number).symbol, "") << "slot " << number;
    EXPECT_EQ(table.entry(number).ruleText, "") << "slot " << number;
  }
}

// The form asks for c only below slot 28, so axial groups must stand there and
// the icosahedral ones above; the symbol alone gives axial order and centring.
TEST(ShippedData, SymbolsGiveAxialOrderAndCentring) {
  SpaceGroupTable table;
  loadSpaceGroupTable(shippedFiles(), table);
  for (int number = 1; number <= 38; ++number) {
    const std::string& symbol = table.entry(number).symbol;
    SCOPED_TRACE("slot " + std::to_string(number) + " '" + symbol + "'");
    const int axial = axialOrderOf(symbol);
    if (number < 28) {
      EXPECT_TRUE(axial == 8 || axial == 10 || axial == 12);
    } else {
      EXPECT_EQ(axial, 1);
    }
    // Exactly one of the order texts, so no later substring test overrides it.
    const int orderTexts = contains(symbol, "8") + contains(symbol, "10") + contains(symbol, "12");
    EXPECT_EQ(orderTexts, number < 28 ? 1 : 0);
    const char lattice = symbol[0];
    EXPECT_TRUE(lattice == 'P' || lattice == 'I' || lattice == 'F');
    EXPECT_EQ(contains(symbol, "I"), lattice == 'I');
    EXPECT_EQ(contains(symbol, "F"), lattice == 'F');
    EXPECT_LE(symbol.size(), 14u);  // column 16 of the table line stays blank
  }
}

std::vector<std::array<double, 6>> reciprocalBasis(int entry) {
  using std::cos;
  using std::sin;
  const double deg = std::numbers::pi / 180;
  std::vector<std::array<double, 6>> rows;
  if (entry == 4) {
    const double st = 2 / std::sqrt(5.0), ct = 1 / std::sqrt(5.0);
    rows.push_back({0, 0, 1, 0, 0, 1});
    for (int i = 2; i <= 6; ++i) {
      rows.push_back({st * cos(72 * i * deg), st * sin(72 * i * deg), ct, st * cos(144 * i * deg),
                      st * sin(144 * i * deg), -ct});
    }
    return rows;
  }
  const double step = entry == 1 ? 72 : entry == 2 ? 45 : 30;
  const double internalStep = entry == 1 ? 216 : entry == 2 ? 135 : 150;
  for (int i = 1; i <= 4; ++i) {
    rows.push_back({cos(step * i * deg), sin(step * i * deg), cos(internalStep * i * deg),
                    sin(internalStep * i * deg), 0, 0});
  }
  rows.push_back({0, 0, 0, 0, 1, 0});
  return rows;
}

TEST(ShippedData, MatricesInvertToThePublishedReciprocalBases) {
  struct Case {
    int entry;
    int dimension;
    int symmetryCode;
  };
  for (const Case c : {Case{1, 5, 10}, Case{2, 5, 8}, Case{3, 5, 12}, Case{4, 6, 1}}) {
    SCOPED_TRACE("matrix #" + std::to_string(c.entry));
    SymbolFactors factors;
    MatrixLoad load = loadBasisMatrix(shippedFiles(), factors, c.entry, 1, 1);
    ASSERT_EQ(load.status, MatrixStatus::ok);
    ASSERT_EQ(load.dimension, c.dimension);
    ASSERT_EQ(load.matrix.n, c.dimension);

    TextReader file = TextReader::open(shippedFiles(), kMatrixFileName);
    std::optional<MatrixHeader> header = readMatrixHeader(file, c.entry);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->symmetryCode, c.symmetryCode);

    BasisMatrix R;
    std::ostringstream messages;
    InversionResult inverted = MATRIXINVERSION(shippedFiles(), factors, c.entry, c.dimension, 1, 1, R, messages);
    ASSERT_FALSE(inverted.singular);
    EXPECT_FALSE(inverted.dimensionMismatch);
    EXPECT_EQ(messages.str(), "");

    const auto expected = reciprocalBasis(c.entry);
    const int n = c.dimension;
    for (int j = 1; j <= n; ++j) {
      for (int i = 1; i <= n; ++i) {
        EXPECT_NEAR(R.at(j, i), expected[j - 1][i - 1], 1e-9) << "a_" << j << "* component " << i;
        // Direct rows against reciprocal rows: d_j . a_i* = delta_ij.
        double dot = 0;
        for (int k = 1; k <= n; ++k) dot += load.matrix.at(j, k) * R.at(i, k);
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-9) << "d_" << j << " . a_" << i << "*";
      }
    }
  }
}

// The default configuration, line for line, built from the values it stands
// for with the program's fixed-point rule (width 8, 5 decimals).
TEST(ShippedData, DefaultConfigurationHasTheStoredForm) {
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
  EXPECT_EQ(readFile(sourceDir() / "data" / "SYSTEM" / "korvale.cfg"), expected);
}

// The default must run at once: a decagonal group with the decagonal matrix.
TEST(ShippedData, DefaultConfigurationPairsADecagonalGroupWithItsMatrix) {
  SpaceGroupTable table;
  loadSpaceGroupTable(shippedFiles(), table);
  TextReader cfg = TextReader::open(shippedFiles(), "SYSTEM\\korvale.cfg");
  cfg.readLine();
  const int group = std::stoi(cfg.readLine());
  cfg.readLine();
  const int matrix = std::stoi(cfg.readLine());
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
