/*
 * Checks how short symbolic tokens such as "-tau/st" or "c3" become numbers, and how a table of
 * them becomes a matrix. evaluateToken looks for known symbols, cuts them out through takeSymbol
 * and combines their values; a token without symbols goes through as a plain number, where
 * unreadable text counts as zero. The symmetry code picks the step angle behind c1 to c15 and s1
 * to s15, and a code without one makes such a token, and the matrix holding it, fail. The text
 * helpers for trimming and number reading are tested at the end.
 */
#include "matrices/symbols.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace korvale {
namespace {

// Turns degrees into radians: the tests state step angles in degrees, but std::cos and std::sin
// take radians.
constexpr double kDeg = std::numbers::pi / 180;

// A token without a value is reported here and then comes back as NaN, which also fails the
// caller's EXPECT_NEAR. The test goes on to its next case.
double tokenValue(const std::string& token, int code, const SymbolFactors& factors = {}) {
  auto v = evaluateToken(token, code, factors);
  EXPECT_TRUE(v.has_value()) << "token '" << token << "' code " << code;
  return v.value_or(std::nan(""));
}

struct TokenCase {
  std::string token;
  double expected;
};

// Code 10 has a step of 72 degrees, so "c1" is cos 72 = 0.309017. The table also fixes some
// unusual readings: "-1/st" is 1/st less one, 1.118034 - 1 = 0.118034; "-tau-1" is -(tau - 1); and
// the digit in "2tau" has no effect.
TEST(SymbolicToken, ValueTableAtTenFold) {
  const std::vector<TokenCase> cases = {
      {"tau", 1.618034},   {"-tau", -1.618034}, {"tau-1", 0.618034}, {"-tau-1", -0.618034},
      {"c0", 1},           {"s0", 0},           {"c1", 0.309017},    {"s1", 0.951057},
      {"c2", -0.809017},   {"-s2", -0.587785},  {"/st", 1.118034},   {"/ct", 2.236068},
      {"c1/st", 0.345492}, {"tau/st", 1.809017}, {"-1/st", 0.118034}, {"st", 0.894427},
      {"ct/st", 0.5},      {"s", 1},            {"2tau", 1.618034},  {"-1", -1},
      {"0.5", 0.5},
  };
  for (const auto& tc : cases) {
    // Tokens arrive from the row splitter ending in one space.
    for (const std::string& form : {tc.token, tc.token + " "}) {
      SCOPED_TRACE("token '" + form + "'");
      // Half a unit in the sixth decimal, the precision of the table's values.
      EXPECT_NEAR(tokenValue(form, 10), tc.expected, 5e-7);
    }
  }
}

TEST(SymbolicToken, StepAngleFollowsTheSymmetryCode) {
  struct Case {
    std::string token;
    int code;
    double expected;
  };
  // The step is 45 degrees for code 8, 30 for code 12 and 72 for codes 1 and 10. "c12" at code 12
  // is a full turn and gives 1; taken as "c1" with a digit left over it would give 0.866025.
  const std::vector<Case> cases = {
      {"c1", 8, 0.707107},  {"c1", 12, 0.866025}, {"s1", 12, 0.5},       {"c1", 1, 0.309017},
      {"s3", 8, 0.707107},  {"c12", 12, 1.0},     {"s12", 10, std::sin(12 * 72 * kDeg)},
      {"c15", 10, 1.0},     {"s15", 8, std::sin(15 * 45 * kDeg)},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE("token '" + tc.token + "' code " + std::to_string(tc.code));
    EXPECT_NEAR(tokenValue(tc.token, tc.code), tc.expected, 5e-7);
  }
}

TEST(SymbolicToken, EveryStepSymbolAtEveryCode) {
  const std::vector<std::pair<int, double>> codes = {{1, 72}, {8, 45}, {10, 72}, {12, 30}};
  for (auto [code, stepDeg] : codes) {
    // From k = 10 on, the symbols begin like c1 or s1, so the longer name has to be recognised
    // first. At code 8, c10 is cos 450 = 0, whereas c1 is 0.707107.
    for (int k = 1; k <= 15; ++k) {
      SCOPED_TRACE("code " + std::to_string(code) + " k " + std::to_string(k));
      EXPECT_NEAR(tokenValue("c" + std::to_string(k), code), std::cos(k * stepDeg * kDeg), 1e-12);
      EXPECT_NEAR(tokenValue("s" + std::to_string(k), code), std::sin(k * stepDeg * kDeg), 1e-12);
    }
  }
}

TEST(SymbolicToken, SymbolsTakenOnceAndInOrder) {
  // The first factor is the divisor for "/a" and the second the multiplier for "c", so "c/a" gives
  // 3 / 4.
  SymbolFactors factors{4.0, 3.0};
  struct Case {
    std::string token;
    double expected;
  };
  // Symbols are case-sensitive, so "TAU" and "C2" are read as numbers and give zero. A minus sign
  // negates even at the end of the token, as in "ct-".
  const std::vector<Case> cases = {
      // The second c2 is no symbol; its letter c is, and multiplies by the factor of "c".
      {"c2c2", std::cos(144 * kDeg) * 3.0},
      {"c/a", 3.0 / 4.0},
      {"/a", 0.0},  // no c, s or tau: read as a number
      {"tau/a", 1.61803399 / 4.0},
      // Replacing symbols: the last one in check order wins (c1 is checked after c2).
      {"c1c2", std::cos(72 * kDeg)},
      {"s2tau", std::sin(144 * kDeg)},
      {"TAU", 0.0},
      {"C2", 0.0},
      {"ct-", -0.4472135955},
      {"c", 3.0},
      {"abc", 3.0},  // a stray letter c is the symbol "c"
      {"", 0.0},
      {" ", 0.0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE("token '" + tc.token + "'");
    // Tight enough to tell tau as 1.61803399 from the unrounded golden ratio, which differs by
    // about 1e-9.
    EXPECT_NEAR(tokenValue(tc.token, 10, factors), tc.expected, 1e-12);
  }
}

TEST(SymbolicToken, StepSymbolWithoutStepAngleGivesNothing) {
  for (const std::string token : {"c1", "s15", "-c3/st", "tauc2"}) {
    SCOPED_TRACE(token);
    EXPECT_FALSE(evaluateToken(token, 7, {}).has_value());
  }
  // Symbols that need no step angle work with any code.
  EXPECT_NEAR(tokenValue("c0", 7), 1.0, 0);
  EXPECT_NEAR(tokenValue("s0", 0), 0.0, 0);
  EXPECT_NEAR(tokenValue("-tau", 3), -1.61803399, 0);
  EXPECT_FALSE(stepCos(1, 5).has_value());
  EXPECT_FALSE(stepSin(1, 0).has_value());
}

TEST(SymbolicToken, TakeSymbolCutsTheFirstOccurrenceOnly) {
  std::string token = "c2xc2 ";
  EXPECT_TRUE(takeSymbol("c2", token));
  EXPECT_EQ(token, "xc2 ");
  // A symbol that is not found must leave the token untouched.
  EXPECT_FALSE(takeSymbol("tau", token));
  EXPECT_EQ(token, "xc2 ");
}

TEST(SymbolicMatrix, ScaleFactorAppliesToNumericTokensToo) {
  TokenTable tokens;
  WorkMatrix working{};
  const std::vector<std::string> row1 = {"tau ", "2 ", "-1 "};
  const std::vector<std::string> row2 = {"c1 ", "xyz ", " "};
  const std::vector<std::string> row3 = {"s0 ", "0.5 ", "c/a "};
  const std::vector<std::vector<std::string>> rows = {row1, row2, row3};
  // Tokens and results are indexed from 1, the literal rows from 0. With a scale of 0.5, "c/a"
  // becomes 6 / 2 * 0.5 = 1.5, and "xyz" and the blank token become 0.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) tokens[i][j] = rows[i - 1][j - 1];
  ASSERT_TRUE(evaluateSymbolicMatrix(3, tokens, working, 10, 0.5, SymbolFactors{2.0, 6.0}));
  const double expected[3][3] = {{1.61803399 / 2, 1.0, -0.5},
                                 {std::cos(72 * kDeg) / 2, 0.0, 0.0},
                                 {0.0, 0.25, 1.5}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(working[i][j], expected[i - 1][j - 1], 1e-12) << i << "," << j;
}

TEST(SymbolicMatrix, MissingStepAngleIsReported) {
  TokenTable tokens;
  WorkMatrix working{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) tokens[i][j] = "1 ";
  // One token that needs a step angle is enough to fail the whole matrix. It is neither first nor
  // last, so valid tokens on either side must not hide the failure.
  tokens[3][2] = "s1 ";
  EXPECT_FALSE(evaluateSymbolicMatrix(3, tokens, working, 9, 1.0, {}));
}

// Spaces are dropped wherever they stand, so "1 0" is 10, but a tab makes the text invalid. A
// decimal point needs digits on both sides and an exponent needs at least one digit. Text that
// breaks these rules, or overflows like "1e999", gives 0 and no error.
TEST(ParseRealOrZero, Table) {
  struct Case {
    std::string text;
    double expected;
  };
  const std::vector<Case> cases = {
      {"2", 2},        {" 2 ", 2},        {"-1.5", -1.5},  {"+3", 3},     {"1.0", 1},
      {"0.5e1", 5},    {"2E-2", 0.02},    {"1e+2", 100},   {"1 0", 10},   {"- 4", -4},
      {"", 0},         {"   ", 0},        {"abc", 0},      {"1.", 0},     {".5", 0},
      {"1e", 0},       {"1e+", 0},        {"--1", 0},      {"+-1", 0},    {"1x", 0},
      {"1\t", 0},      {"0x10", 0},       {"1e999", 0},    {"inf", 0},    {"nan", 0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE("text '" + tc.text + "'");
    EXPECT_DOUBLE_EQ(parseRealOrZero(tc.text), tc.expected);
  }
}

// Both helpers treat only the space character as blank and leave tabs alone. leftTrimAndPad adds
// one trailing space as long as the result fits into 255 characters: 254 characters grow to 255,
// and 255 stay as they are.
TEST(TextHelpers, RemoveSpacesAndLeftTrimAndPad) {
  EXPECT_EQ(removeSpaces(" a b\tc "), "ab\tc");
  EXPECT_EQ(removeSpaces(""), "");
  EXPECT_EQ(leftTrimAndPad("   ab c "), "ab c  ");
  EXPECT_EQ(leftTrimAndPad(""), " ");
  EXPECT_EQ(leftTrimAndPad("\tx"), "\tx ");
  const std::string full(255, 'x');
  EXPECT_EQ(leftTrimAndPad(full), full);
  EXPECT_EQ(leftTrimAndPad(std::string(254, 'y')), std::string(254, 'y') + " ");
}

}  // namespace
}  // namespace korvale
