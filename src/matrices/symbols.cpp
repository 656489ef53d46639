/*
 * Turns the text entries of a matrix into numbers. An entry without symbols is read as a plain
 * real; one with symbols is worked off by a fixed table of checks, each cutting its symbol out of
 * the token and changing a running value. The order of that table is the grammar: symbols that set
 * the value come first, then factors and divisors, then the subtraction and the sign. Entries that
 * need a step angle fail when the symmetry code has none, and that failure ends the whole matrix.
 */
#include "matrices/symbols.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

namespace korvale {

namespace {

constexpr std::size_t kMaxText = 255;

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Length of the run of digits at text[pos...].
std::size_t digitRun(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && isDigit(text[end])) ++end;
  return end - pos;
}

// What one check does to the value once its symbol has been taken.
enum class Action { setTau, setZero, setOne, stepSin, stepCos, divSt, divCt, mulSt, mulCt, divA, mulC, minusOne, negate };

struct Check {
  std::string symbol;
  Action action;
  int k = 0;
};

// The checks in the order they run; each takes its symbol at most once.
// "s1"/"c1" come after "s10".."s15"/"c10".."c15" so that "s12" is one symbol,
// the "/" forms before the plain ones, every "c<digit>" and "ct" before the
// lone "c", and "-1" before "-".
std::vector<Check> makeChecks() {
  std::vector<Check> checks;
  checks.push_back({"tau", Action::setTau});
  checks.push_back({"s0", Action::setZero});
  // For "s12" the search for "s2" fails and k = 12 takes the symbol whole. Were "s1" tried first,
  // it would match too, leave a stray "2" and give the sine of one step instead of twelve.
  for (int k = 2; k <= 15; ++k) checks.push_back({"s" + std::to_string(k), Action::stepSin, k});
  checks.push_back({"s1", Action::stepSin, 1});
  checks.push_back({"c0", Action::setOne});
  for (int k = 2; k <= 15; ++k) checks.push_back({"c" + std::to_string(k), Action::stepCos, k});
  checks.push_back({"c1", Action::stepCos, 1});
  checks.push_back({"/st", Action::divSt});
  checks.push_back({"/ct", Action::divCt});
  checks.push_back({"st", Action::mulSt});
  checks.push_back({"ct", Action::mulCt});
  checks.push_back({"/a", Action::divA});
  checks.push_back({"c", Action::mulC});
  checks.push_back({"-1", Action::minusOne});
  checks.push_back({"-", Action::negate});
  return checks;
}

const std::vector<Check>& checks() {
  // Built at the first call and shared by all later ones, so the strings are not assembled again
  // for each token.
  static const std::vector<Check> table = makeChecks();
  return table;
}

}  // namespace

std::optional<double> stepAngle(int symmetryCode) {
  switch (symmetryCode) {
    case 1:
    case 10:
      return 2 * std::numbers::pi / 5;
    case 8:
      return std::numbers::pi / 4;
    case 12:
      return std::numbers::pi / 6;
    default:
      return std::nullopt;
  }
}

std::optional<double> stepCos(int k, int symmetryCode) {
  auto phi = stepAngle(symmetryCode);
  if (!phi) return std::nullopt;
  return std::cos(k * *phi);
}

std::optional<double> stepSin(int k, int symmetryCode) {
  auto phi = stepAngle(symmetryCode);
  if (!phi) return std::nullopt;
  return std::sin(k * *phi);
}

bool takeSymbol(std::string_view symbol, std::string& token) {
  std::size_t pos = token.find(symbol);
  if (pos == std::string::npos) return false;
  // What stands before and after the symbol closes up and stays for later checks: "-tau" becomes
  // "-", which then negates.
  token.erase(pos, symbol.size());
  return true;
}

std::string removeSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text)
    if (ch != ' ') out += ch;
  return out;
}

std::string leftTrimAndPad(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  std::string out = first == std::string_view::npos ? std::string() : std::string(text.substr(first));
  out += ' ';
  // The space is appended before the cut, so a trimmed text of 254 characters keeps it and one of
  // 255 or more loses it.
  if (out.size() > kMaxText) out.resize(kMaxText);
  return out;
}

double parseRealOrZero(std::string_view raw) {
  const std::string text = removeSpaces(raw);
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  const std::size_t start = pos;
  std::size_t run = digitRun(text, pos);
  if (run == 0) return 0;
  pos += run;
  if (pos < text.size() && text[pos] == '.') {
    run = digitRun(text, pos + 1);
    // Digits are required on both sides of the point, so "0.5" is read but ".5" and "5." give 0.
    if (run == 0) return 0;
    pos += 1 + run;
  }
  if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
    std::size_t exp = pos + 1;
    if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) ++exp;
    run = digitRun(text, exp);
    if (run == 0) return 0;
    pos = exp + run;
  }
  if (pos != text.size()) return 0;
  // Checked above, so from_chars sees exactly the number's digits (no locale).
  double value = 0;
  // Starts behind the sign, because from_chars does not accept a leading "+"; the sign is put back
  // on return.
  auto res = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (res.ec != std::errc()) return 0;
  return negative ? -value : value;
}

std::optional<double> evaluateToken(std::string token, int symmetryCode, const SymbolFactors& factors) {
  // Decides what "-1" means: alone it is the number minus one, while in "tau-1" it subtracts one
  // and gives 0.61803399.
  const bool symbolic = token.find_first_of("cs") != std::string::npos || token.find("tau") != std::string::npos;
  if (!symbolic) return parseRealOrZero(token);

  // Starting at 1 lets a lone factor stand for itself: "/st" gives 1 / kSt. In "-c2/st" the cosine
  // replaces the 1, is then divided by kSt and is negated last.
  double v = 1;
  for (const Check& check : checks()) {
    if (!takeSymbol(check.symbol, token)) continue;
    switch (check.action) {
      case Action::setTau: v = kTau; break;
      case Action::setZero: v = 0; break;
      case Action::setOne: v = 1; break;
      case Action::stepSin: {
        auto s = stepSin(check.k, symmetryCode);
        if (!s) return std::nullopt;
        v = *s;
        break;
      }
      case Action::stepCos: {
        auto c = stepCos(check.k, symmetryCode);
        if (!c) return std::nullopt;
        v = *c;
        break;
      }
      case Action::divSt: v = v / kSt; break;
      case Action::divCt: v = v / kCt; break;
      case Action::mulSt: v = v * kSt; break;
      case Action::mulCt: v = v * kCt; break;
      case Action::divA: v = v / factors.overA; break;
      case Action::mulC: v = v * factors.c; break;
      case Action::minusOne: v = v - 1; break;
      case Action::negate: v = -v; break;
    }
  }
  return v;
}

bool evaluateSymbolicMatrix(int n, TokenTable& tokens, WorkMatrix& working, int symmetryCode,
                            double scaleFactor, const SymbolFactors& factors) {
  // The tables have seven slots per side with index 0 unused, so 6 is the largest usable
  // dimension; zero or less evaluates nothing and succeeds.
  if (n < 0) n = 0;
  if (n > 6) n = 6;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      auto value = evaluateToken(std::move(tokens[i][j]), symmetryCode, factors);
      // A moved-from string has an unspecified content, so it is emptied explicitly, also when the
      // evaluation failed.
      tokens[i][j].clear();
      if (!value) return false;
      working[i][j] = *value;
    }
  }
  // Scaling waits until all tokens have a value; after a failure working holds a mix of new
  // unscaled and old entries.
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) working[i][j] = working[i][j] * scaleFactor;
  return true;
}

}  // namespace korvale
