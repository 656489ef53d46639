#include "matrices/matrix_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace korvale {
namespace {

using testing::crlf;

constexpr double kDeg = std::numbers::pi / 180;

using Rows = std::vector<std::vector<double>>;

std::string exampleFile() {
  return testing::readFile(testing::sourceDir() / "tests/fixtures/matrices/qmatrix_example.dat");
}

MatrixLoad load(const std::string& content, int number, SymbolFactors& factors, double a = 1, double c = 1) {
  TextReader file(content, kMatrixFileName);
  return loadBasisMatrix(file, factors, number, a, c);
}

MatrixLoad load(const std::string& content, int number) {
  SymbolFactors factors;
  return load(content, number, factors);
}

// Rows and columns 1..rows.size() as given, every other element of the 6 x 6 zero.
void expectMatrix(const BasisMatrix& m, const Rows& rows, double tolerance = 1e-12) {
  const int n = static_cast<int>(rows.size());
  EXPECT_EQ(m.n, n);
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) {
      const double want = (i <= n && j <= n) ? rows[i - 1][j - 1] : 0.0;
      EXPECT_NEAR(m.e[i][j], want, tolerance) << "element [" << i << "][" << j << "]";
    }
  }
}

std::optional<MatrixHeader> header(const std::string& content, int number) {
  TextReader file(content, kMatrixFileName);
  return readMatrixHeader(file, number);
}

TEST(MatrixFile, ExampleEntryWithSymbols) {
  SymbolFactors factors;
  MatrixLoad m = load(exampleFile(), 7, factors);
  ASSERT_EQ(m.status, MatrixStatus::ok);
  EXPECT_EQ(m.dimension, 5);
  auto c = [](int k) { return std::cos(k * 72 * kDeg); };
  auto s = [](int k) { return std::sin(k * 72 * kDeg); };
  expectMatrix(m.matrix, {{1, c(1), c(2), c(3), 0},
                          {0, s(1), s(2), s(3), 0},
                          {1, c(2), c(4), c(6), 0},
                          {0, s(2), s(4), s(6), 0},
                          {0, 0, 0, 0, 1}});
}

TEST(MatrixFile, ExampleEntryWithNumbers) {
  MatrixLoad m = load(exampleFile(), 8);
  ASSERT_EQ(m.status, MatrixStatus::ok);
  expectMatrix(m.matrix, {{0.5, 0, 0, 0, 0},
                          {0, 0.5, 0, 0, 0},
                          {0, 0, 0.5, 0, 0},
                          {0, 0, 0, 0.5, 0},
                          {0, 0, 0, 0, 0.5}},
               0);
}

// How precisely an entry was typed: the fewest decimals of its numbers;
// whole numbers and symbols are exact.
TEST(MatrixFile, TypedDecimals) {
  struct Case {
    const char* number;
    int decimals;
  };
  const Case cases[] = {{"0.3090", 4},         {"-0.951", 3},          {"+1.0000000000", 10},     {"0.5", 1},
                        {"1.5e-3", 4},         {"15E-1", 1},           {"1.25e2", kExactEntries}, {"1", kExactEntries},
                        {"-2", kExactEntries}, {"3e2", kExactEntries}, {"x", kExactEntries}};
  for (const Case& c : cases) EXPECT_EQ(typedDecimals(c.number), c.decimals) << c.number;

  SymbolFactors factors;
  EXPECT_EQ(load(exampleFile(), 7, factors).matrix.typedDecimals, kExactEntries) << "symbolic";
  TextReader typed("#1 typed\nnumeric\n3 1 0.5\n1 0.25 0\n0 1.125 0\n0 0 1.0\n", "qmatrix.dat");
  MatrixLoad m = loadBasisMatrix(typed, factors, 1, 1, 1);
  ASSERT_EQ(m.status, MatrixStatus::ok);
  EXPECT_EQ(m.matrix.typedDecimals, 1) << "the fewest decimals of the rows; the scale factor does not count";
}

TEST(MatrixFile, FiveDimensionalSymbolicLoadSetsTheFactorsAndScalesByA) {
  SymbolFactors factors;
  MatrixLoad m = load(exampleFile(), 7, factors, 2.0, 3.0);
  ASSERT_EQ(m.status, MatrixStatus::ok);
  EXPECT_EQ(factors.overA, 2.0);
  EXPECT_EQ(factors.c, 3.0);
  EXPECT_NEAR(m.matrix.e[1][2], 2 * std::cos(72 * kDeg), 1e-12);
  EXPECT_NEAR(m.matrix.e[5][5], 2 * (3.0 / 2.0), 1e-12);  // a x (c/a)
  // A numeric load multiplies by a and leaves the factors alone.
  MatrixLoad numeric = load(exampleFile(), 8, factors, 4.0, 9.0);
  EXPECT_EQ(numeric.matrix.e[3][3], 2.0);
  EXPECT_EQ(factors.overA, 2.0);
  EXPECT_EQ(factors.c, 3.0);
}

// Fresh factors are 1, so "/a" outside a five-dimensional entry divides by 1;
// after a five-dimensional load it divides by that load's a.
TEST(MatrixFile, FactorsStartAtOneAndOutliveALoad) {
  const std::string file = exampleFile() + crlf({"#3 three", "symbolic", "3 10 1", "c/a 0 0", "0 /a 0", "0 0 tau/a"});
  SymbolFactors factors;
  MatrixLoad before = load(file, 3, factors);
  ASSERT_EQ(before.status, MatrixStatus::ok);
  expectMatrix(before.matrix, {{1, 0, 0}, {0, 0, 0}, {0, 0, 1.61803399}});

  ASSERT_EQ(load(file, 7, factors, 2.0, 5.0).status, MatrixStatus::ok);
  MatrixLoad after = load(file, 3, factors);
  expectMatrix(after.matrix, {{2.5, 0, 0}, {0, 0, 0}, {0, 0, 1.61803399 / 2}});
}

TEST(MatrixFile, HeaderKey) {
  struct Case {
    std::string name;
    std::string content;
    int number;
    bool found;
    int n;  // dimension of the entry found, told apart by it
  };
  const std::vector<Case> cases = {
      {"#10 and #12 never match #1", crlf({"#10 x", "k", "4 1 1", "#12 y", "k", "5 1 1", "#1 z", "k", "3 1 1"}), 1,
       true, 3},
      {"#1 does not match #10", crlf({"#1 z", "k", "3 1 1", "#10 x", "k", "4 1 1"}), 10, true, 4},
      {"no space after the number", crlf({"#1", "k", "3 1 1"}), 1, false, 0},
      {"number followed by text", crlf({"#1x", "k", "3 1 1"}), 1, false, 0},
      {"key not at the start", crlf({" #1 x", "k", "3 1 1"}), 1, false, 0},
      {"first of two equal numbers", crlf({"#4 first", "k", "5 1 1", "#4 second", "k", "6 1 1"}), 4, true, 5},
      {"LF line ends", "#2 lf\nk\n6 8 1\n", 2, true, 6},
      {"empty file", "", 2, false, 0},
      {"key behind a line cut at 255", std::string(255, 'x') + "#5 hidden\r\nk\r\n4 1 1\r\n", 5, false, 0},
      {"key on the line after a long one", std::string(300, 'x') + "\r\n#5 x\r\nk\r\n4 1 1\r\n", 5, true, 4},
      {"zero", crlf({"#0 x", "k", "3 1 1"}), 0, true, 3},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto h = header(tc.content, tc.number);
    ASSERT_EQ(h.has_value(), tc.found);
    if (h) {
      EXPECT_EQ(h->number, tc.number);
      EXPECT_EQ(h->n, tc.n);
    }
  }
}

TEST(MatrixFile, ListOfEntries) {
  struct Case {
    std::string name;
    std::string content;
    std::vector<MatrixEntry> entries;
  };
  const std::vector<Case> cases = {
      {"title, dimension, file order",
       crlf({"intro #1 not a key", "#10   ten  ", "k", "6 1 1", "#2 two", "numeric", "5 10 1.0"}),
       {{10, "ten", 6}, {2, "two", 5}}},
      {"the first of two equal numbers",
       crlf({"#4 first", "k", "5 1 1", "#4 second", "k", "6 1 1"}),
       {{4, "first", 5}}},
      {"keys a load never finds", crlf({"#1", "#1x y", "#01 y", "#+1 y", "# 1 y", " #1 y", "#1.5 y"}), {}},
      {"negative and zero numbers",
       crlf({"#-3 minus", "k", "5 1 1", "#0 zero", "k", "6 1 1"}),
       {{-3, "minus", 5}, {0, "zero", 6}}},
      {"an entry without its size line", "#7 cut\r\n", {{7, "cut", 0}}},
      {"empty file", "", {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TextReader file(tc.content, "SYSTEM\\qmatrix.dat");
    const std::vector<MatrixEntry> entries = listMatrixEntries(file);
    ASSERT_EQ(entries.size(), tc.entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].number, tc.entries[i].number) << i;
      EXPECT_EQ(entries[i].title, tc.entries[i].title) << i;
      EXPECT_EQ(entries[i].n, tc.entries[i].n) << i;
    }
  }
}

TEST(MatrixFile, KindLine) {
  struct Case {
    std::string kind;
    bool symbolic;
  };
  const std::vector<Case> cases = {
      {"symbolic", true},  {"SYMBOLIC", true},      {"Symbolic", false},
      {"numeric", false},  {"", false},             {"this is symbolic, ten-fold", true},
      {"xSYMBOLICx", true}, {"sym bolic", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE("kind line '" + tc.kind + "'");
    auto h = header(crlf({"#1 x", tc.kind, "5 10 1"}), 1);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->symbolic, tc.symbolic);
  }
}

TEST(MatrixFile, SizeLineAndFactorText) {
  struct Case {
    std::string sizeLine;
    int n;
    int code;
    double scale;
  };
  const std::vector<Case> cases = {
      {"5 10 st", 5, 10, 0.894427191},
      {"5 10 /st", 5, 10, 0.894427191},
      {"5 10 1/st", 5, 10, 0.894427191},
      {"5 10 ct st", 5, 10, 0.894427191},  // "st" is tested first
      {"5 10 ct", 5, 10, 0.4472135955},
      {"5 10 2", 5, 10, 2},
      {"5 10  2 ", 5, 10, 2},
      {"5 10", 5, 10, 0},
      {"5 10 abc", 5, 10, 0},
      {"5 10 0.5", 5, 10, 0.5},
      {"5 10 1 0", 5, 10, 10},  // spaces are removed before reading
      {"6\t12 1.0", 6, 12, 1},
      {"6 12\t1.0", 6, 12, 0},  // only spaces are removed from the factor text, a tab stays
      {"x 10 1", 0, 10, 1},   // a malformed integer reads as 0
      {"5 1x 1", 5, 0, 1},
      {"-3 8 1", -3, 8, 1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE("size line '" + tc.sizeLine + "'");
    auto h = header(crlf({"#1 x", "k", tc.sizeLine}), 1);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->n, tc.n);
    EXPECT_EQ(h->symmetryCode, tc.code);
    EXPECT_DOUBLE_EQ(h->scaleFactor, tc.scale);
  }
}

TEST(MatrixFile, SizeValuesMaySpreadOverLines) {
  auto h = header(crlf({"#1 x", "k", "", "  5", "8 0.5", "1 0 0 0 0"}), 1);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->n, 5);
  EXPECT_EQ(h->symmetryCode, 8);
  EXPECT_DOUBLE_EQ(h->scaleFactor, 0.5);
}

TEST(MatrixFile, NumericRows) {
  struct Case {
    std::string name;
    std::vector<std::string> rows;
    Rows expected;
  };
  const std::vector<Case> cases = {
      {"plain", {"1 2 3", "4 5 6", "7 8 9"}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
      {"free text after each row", {"1 2 3 first row", "4 5 6\tsecond 99", "7 8 9 10 11"},
       {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
      {"row split over two lines", {"1 2", "3", "4 5 6", "7", "", "8 9"}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
      {"malformed numbers read as 0", {"1 abc 3", "4 5. 6", "-7 8e0 +9"}, {{1, 0, 3}, {4, 0, 6}, {-7, 8, 9}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::string content = crlf({"#3 numeric", "entry", "3 1 2"});
    for (const auto& row : tc.rows) content += row + "\r\n";
    content += crlf({"#4 next", "entry", "3 1 1", "9 9 9", "9 9 9", "9 9 9"});
    MatrixLoad m = load(content, 3);
    ASSERT_EQ(m.status, MatrixStatus::ok);
    Rows scaled = tc.expected;
    for (auto& row : scaled)
      for (double& x : row) x *= 2;
    expectMatrix(m.matrix, scaled, 0);
  }
}

TEST(MatrixFile, NumbersMissingAtTheEndOfTheFileReadAsZero) {
  MatrixLoad m = load(crlf({"#3 numeric", "entry", "3 1 1", "1 2 3", "4"}), 3);
  ASSERT_EQ(m.status, MatrixStatus::ok);
  expectMatrix(m.matrix, {{1, 2, 3}, {4, 0, 0}, {0, 0, 0}}, 0);
}

TEST(MatrixFile, SymbolicRows) {
  struct Case {
    std::string name;
    std::vector<std::string> rows;
    Rows expected;
  };
  const Rows unit = {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}};
  const std::vector<std::string> unitRows = {"1 0 0 0 0", "0 1 0 0 0", "0 0 1 0 0", "0 0 0 1 0", "0 0 0 0 1"};
  auto withRow1 = [&](const std::string& row1) {
    auto rows = unitRows;
    rows[0] = row1;
    return rows;
  };
  auto withExpected1 = [&](const std::vector<double>& row1) {
    Rows rows = unit;
    rows[0] = row1;
    return rows;
  };
  const double tau = 1.61803399;
  const std::vector<Case> cases = {
      {"four tokens", withRow1("tau 2 3 4"), withExpected1({tau, 2, 3, 4, 0})},
      {"six tokens", withRow1("1 2 3 4 5 tau"), withExpected1({1, 2, 3, 4, 5})},
      {"tab joins two tokens", withRow1("1\t2 3 4 5 6"), withExpected1({0, 3, 4, 5, 6})},
      {"tab joins symbols", withRow1("tau\t-1 0 0 0 0"), withExpected1({tau - 1, 0, 0, 0, 0})},
      {"leading and repeated spaces", withRow1("   tau     -tau  0   0 7   "), withExpected1({tau, -tau, 0, 0, 7})},
      {"empty row", withRow1(""), withExpected1({0, 0, 0, 0, 0})},
      {"capital symbols", withRow1("TAU C1 1 1 1"), withExpected1({0, 0, 1, 1, 1})},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::string content = crlf({"#5 symbolic", "symbolic", "5 10 1"});
    for (const auto& row : tc.rows) content += row + "\r\n";
    MatrixLoad m = load(content, 5);
    ASSERT_EQ(m.status, MatrixStatus::ok);
    expectMatrix(m.matrix, tc.expected, 1e-15);
  }
}

TEST(MatrixFile, SymbolicRowsMissingAtEndOfFileReadAsZero) {
  MatrixLoad m = load(crlf({"#5 s", "symbolic", "3 12 1", "s1 c1"}), 5);
  ASSERT_EQ(m.status, MatrixStatus::ok);
  expectMatrix(m.matrix, {{0.5, std::cos(30 * kDeg), 0}, {0, 0, 0}, {0, 0, 0}});
}

TEST(MatrixFile, SymbolicScaleAndA) {
  SymbolFactors factors;
  MatrixLoad m = load(crlf({"#6 s", "SYMBOLIC", "4 8 0.5", "c1 s1 1 -1", "c0 s0 ct st", "2 tau 0 0", "0 0 0 c"}),
                      6, factors, 3.0, 7.0);
  ASSERT_EQ(m.status, MatrixStatus::ok);
  const double r = std::sqrt(0.5);
  auto x = [](double v) { return 3.0 * (v * 0.5); };
  expectMatrix(m.matrix, {{x(r), x(r), x(1), x(-1)},
                          {x(1), x(0), x(0.4472135955), x(0.894427191)},
                          {x(2), x(1.61803399), 0, 0},
                          {0, 0, 0, x(1)}});
  // Dimension 4 leaves the factors alone.
  EXPECT_EQ(factors.overA, 1.0);
  EXPECT_EQ(factors.c, 1.0);
}

TEST(MatrixFile, DimensionThreeIsPaddedWithZeros) {
  MatrixLoad m = load(crlf({"#9 three", "numbers", "3 1 1", "1 2 3", "4 5 6", "7 8 9", "10 11 12"}), 9);
  ASSERT_EQ(m.status, MatrixStatus::ok);
  EXPECT_EQ(m.dimension, 3);
  expectMatrix(m.matrix, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 0);
}

TEST(MatrixFile, SixDimensionalSymbolic) {
  std::string content = crlf({"#11 icosahedral", "symbolic", "6 1 st"});
  for (int i = 0; i < 6; ++i) content += "1 1 1 1 1 1 junk\r\n";
  MatrixLoad m = load(content, 11);
  ASSERT_EQ(m.status, MatrixStatus::ok);
  Rows all(6, std::vector<double>(6, 0.894427191));
  expectMatrix(m.matrix, all, 0);
}

TEST(MatrixFile, Statuses) {
  struct Case {
    std::string name;
    std::string content;
    int number;
    MatrixStatus status;
    int dimension;
  };
  const std::string rows = crlf({"1 1 1 1 1 1 1", "1 1 1 1 1 1 1"});
  const std::vector<Case> cases = {
      {"no such entry", exampleFile(), 9, MatrixStatus::entryNotFound, 0},
      {"dimension 7", crlf({"#1 x", "k", "7 1 1"}) + rows, 1, MatrixStatus::badDimension, 7},
      {"dimension 2", crlf({"#1 x", "k", "2 1 1"}) + rows, 1, MatrixStatus::badDimension, 2},
      {"dimension 0 from a malformed size", crlf({"#1 x", "symbolic", "five 1 1"}) + rows, 1,
       MatrixStatus::badDimension, 0},
      {"symbolic dimension -1", crlf({"#1 x", "symbolic", "-1 1 1"}) + rows, 1, MatrixStatus::badDimension, -1},
      {"step symbol without step angle", crlf({"#1 x", "symbolic", "3 7 1", "1 0 0", "0 c1 0", "0 0 1"}), 1,
       MatrixStatus::noStepAngle, 3},
      {"no step symbol, any code", crlf({"#1 x", "symbolic", "3 7 1", "c0 0 0", "0 tau 0", "0 0 s0"}), 1,
       MatrixStatus::ok, 3},
      {"numeric entry ignores the code", crlf({"#1 x", "k", "3 7 1", "1 0 0", "0 1 0", "0 0 1"}), 1,
       MatrixStatus::ok, 3},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    MatrixLoad m = load(tc.content, tc.number);
    EXPECT_EQ(m.status, tc.status);
    EXPECT_EQ(m.dimension, tc.dimension);
    if (m.status != MatrixStatus::ok) expectMatrix(m.matrix, {}, 0);  // all zero, n = 0
  }
}

TEST(MatrixFile, LoadsThroughTheFileSystem) {
  testing::TempDir dir;
  DosFileSystem fs{dir.path()};
  SymbolFactors factors;
  EXPECT_EQ(loadBasisMatrix(fs, factors, 8, 1, 1).status, MatrixStatus::fileMissing);

  dir.write("system/QMATRIX.DAT", exampleFile());
  MatrixLoad m = loadBasisMatrix(fs, factors, 8, 1, 1);
  ASSERT_EQ(m.status, MatrixStatus::ok);
  EXPECT_EQ(m.matrix.n, 5);
  EXPECT_EQ(m.matrix.e[5][5], 0.5);
  EXPECT_EQ(loadBasisMatrix(fs, factors, 77, 1, 1).status, MatrixStatus::entryNotFound);
}

TEST(MatrixFile, ReaderStopsAfterTheSizeLine) {
  TextReader file(crlf({"#1 x", "k", "5 8 2 tail", "next line"}), kMatrixFileName);
  ASSERT_TRUE(readMatrixHeader(file, 1).has_value());
  EXPECT_EQ(file.readLine(), "next line");
}

// Arbitrary bytes built around real keys: every load ends in a defined
// status, and only an ok load hands out a nonzero matrix or an n to index with.
TEST(MatrixFile, ArbitraryBytesGiveADefinedOutcome) {
  const std::vector<std::string> pieces = {"#1 ", "#2 x", "symbolic", "SYMBOLIC", "\r\n", "\n", " ", "\t",
                                           "5", "6", "3", "-1", "99999999999", "10", "12", "7", "st", "ct",
                                           "c1", "s15", "tau", "/a", "c", "-", "1e5", "0.5", std::string(1, '\0'),
                                           "\xff",
                                           std::string(300, 'q')};
  std::mt19937 gen(20240611u);
  for (int round = 0; round < 400; ++round) {
    std::string content;
    const int count = static_cast<int>(gen() % 60);
    for (int k = 0; k < count; ++k) content += pieces[gen() % pieces.size()];
    for (int number : {1, 2}) {
      SymbolFactors factors;
      MatrixLoad m = load(content, number, factors);
      SCOPED_TRACE("round " + std::to_string(round) + " number " + std::to_string(number));
      if (m.status == MatrixStatus::ok) {
        ASSERT_GE(m.matrix.n, 3);
        ASSERT_LE(m.matrix.n, 6);
        ASSERT_EQ(m.dimension, m.matrix.n);
      } else {
        ASSERT_EQ(m.matrix.n, 0);
        for (const auto& row : m.matrix.e)
          for (double x : row) ASSERT_EQ(x, 0.0);
      }
    }
  }
}

}  // namespace
}  // namespace korvale
