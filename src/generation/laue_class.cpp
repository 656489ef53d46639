/*
 * Turns a space group symbol into its Laue class in one left-to-right scan. The lattice letter is
 * dropped, the remainder is tried as an icosahedral symbol, and otherwise a main axis is parsed
 * from it. A symbol that fits neither form yields the default result, kind none.
 */
#include "generation/laue_class.h"

#include <cctype>

namespace korvale {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string withoutBlanks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (!isBlank(c)) out += c;
  return out;
}

// "2" / "2_1" or a letter, then "3" and "5", each optionally barred.
bool isIcosahedralRest(const std::string& r) {
  // The index moves only past accepted characters, so the final size test rejects trailing text:
  // "2353" stops at 3 of 4.
  std::size_t i = 0;
  if (i < r.size() && r[i] == '2') {
    ++i;
    if (i + 1 < r.size() && r[i] == '_' && r[i + 1] == '1') i += 2;
  } else if (i < r.size() && isLower(r[i])) {
    ++i;
  } else {
    return false;
  }
  for (char axis : {'3', '5'}) {
    if (i < r.size() && r[i] == '-') ++i;
    if (i >= r.size() || r[i] != axis) return false;
    ++i;
  }
  return i == r.size();
}

}  // namespace

LaueClass laueClassOf(std::string_view symbol) {
  std::size_t i = 0;
  while (i < symbol.size() && isBlank(symbol[i])) ++i;
  if (i >= symbol.size() || !std::isupper(static_cast<unsigned char>(symbol[i]))) return {};
  ++i;  // the lattice letter
  const std::string_view rest = symbol.substr(i);

  // Blanks are stripped only for this test; the axial parse below keeps them, since a blank ends
  // the main axis.
  if (isIcosahedralRest(withoutBlanks(rest))) return {LaueKind::icosahedral, 1, "m-3-5"};

  // The main axis: [-] N [_k] [/x].
  std::size_t p = 0;
  while (p < rest.size() && isBlank(rest[p])) ++p;
  // The bar is not recorded: for these even orders, N and -N give the same class once the
  // inversion is added.
  if (p < rest.size() && rest[p] == '-') ++p;
  int order = 0;
  for (int candidate : {12, 10, 8}) {
    const std::string digits = std::to_string(candidate);
    if (rest.substr(p, digits.size()) == digits) {
      order = candidate;
      p += digits.size();
      break;
    }
  }
  if (order == 0) return {};
  if (p < rest.size() && rest[p] == '_') {
    ++p;
    // The subscript is below N, so "10_522" is 10_5 followed by 22.
    int k = 0;
    std::size_t digits = 0;
    // With order 12, "_1122" reads 1, then 11, and stops before 112, leaving "22".
    while (p < rest.size() && isDigit(rest[p]) && k * 10 + (rest[p] - '0') < order) {
      k = k * 10 + (rest[p] - '0');
      ++p;
      ++digits;
    }
    if (digits == 0 || k == 0) return {};
  }
  if (p < rest.size() && rest[p] == '/') {
    ++p;
    if (p >= rest.size() || !isLower(rest[p])) return {};
    ++p;
  }
  while (p < rest.size() && isBlank(rest[p])) ++p;
  const std::string n = std::to_string(order);
  if (p == rest.size()) return {LaueKind::axialRotations, order, n + "/m"};
  return {LaueKind::axialFull, order, n + "/mmm"};
}

}  // namespace korvale
