// Symbolic matrix tokens ("tau", "c2", "/st", "-1" ...) and the small text
// operations that the matrix file reader shares with them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace korvale {

// The values of the symbols "/a" and "c". They outlive a single load: only a
// five-dimensional symbolic load sets them. They start at 1 so that "/a" in any
// other entry is a plain no-op instead of a division by zero.
struct SymbolFactors {
  double overA = 1;
  double c = 1;
};

// Working storage of one load, 1-based like BasisMatrix (index 0 unused).
using WorkMatrix = std::array<std::array<double, 7>, 7>;
using TokenTable = std::array<std::array<std::string, 7>, 7>;

// Fixed constants of the token language: decimal values as written, not the
// exact irrationals, so that matrices come out the same everywhere.
inline constexpr double kTau = 1.61803399;
inline constexpr double kSt = 0.894427191;    // 2/sqrt(5)
inline constexpr double kCt = 0.4472135955;   // 1/sqrt(5)

// The step angle of "s1".."s15" and "c1".."c15" for a symmetry code
// (1 and 10: 72 degrees, 8: 45, 12: 30); nothing for any other code.
std::optional<double> stepAngle(int symmetryCode);
// cos(k * step) and sin(k * step); nothing when the code has no step angle.
std::optional<double> stepCos(int k, int symmetryCode);
std::optional<double> stepSin(int k, int symmetryCode);

// Cuts the first occurrence of symbol out of token; false (token unchanged)
// when it does not occur.
bool takeSymbol(std::string_view symbol, std::string& token);

// Deletes every space (code 32 only; a tab stays).
std::string removeSpaces(std::string_view text);
// Deletes the leading spaces and appends one; at most 255 characters.
std::string leftTrimAndPad(std::string_view text);
// The text without its spaces read as [+-]digits[.digits][(E|e)[+-]digits];
// anything else, the empty text and a value out of the range of a double give 0.
double parseRealOrZero(std::string_view text);

// The value of one token before scaling. Nothing when the token needs a step
// angle that the symmetry code does not have.
std::optional<double> evaluateToken(std::string token, int symmetryCode, const SymbolFactors& factors);

// Sets working[i][j], i, j = 1..n, to the value of tokens[i][j] times the
// scale factor; the tokens are consumed. False when some token needs a step
// angle the symmetry code does not have; working must then be discarded.
bool evaluateSymbolicMatrix(int n, TokenTable& tokens, WorkMatrix& working, int symmetryCode,
                            double scaleFactor, const SymbolFactors& factors);

}  // namespace korvale
