/*
 * Finds the table slot that a typed group symbol means, or builds a hint for the error message.
 * findGroupSymbol tries an exact match first, then one that ignores capitals if just one slot has
 * it, and last ranks the entries by edit distance. The table is only read, and an empty symbol
 * gives slot 0 with no hint.
 */
#include "spacegroups/group_symbol.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "text/format.h"

namespace korvale {

namespace {

std::string lowered(std::string_view text) {
  std::string out;
  // tolower is undefined for negative values other than EOF, so the char goes through unsigned
  // char.
  for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A symbol as near misses are measured: capitals as small letters, no blanks.
std::string comparable(std::string_view symbol) {
  std::string out;
  for (char c : lowered(symbol))
    if (c != ' ' && c != '\t') out += c;
  return out;
}

// The number of one-character edits from x to y.
std::size_t editDistance(const std::string& x, const std::string& y) {
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  // One row serves for the whole distance table: row[j] is the distance from the first i
  // characters of x to the first j of y, and diagonal keeps the value overwritten one step
  // earlier. For "ab" and "b" the row goes 0 1, then 1 1, then 2 1, giving 1.
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

}  // namespace

std::string groupSlotText(const SpaceGroupTable& table, int slot) {
  return trimBlanks(table.entry(slot).symbol) + " (slot " + std::to_string(slot) + ")";
}

GroupSymbolLookup findGroupSymbol(const SpaceGroupTable& table, std::string_view given) {
  const std::string symbol = trimBlanks(given);
  std::vector<int> sameButCapitals;
  for (int slot = 1; slot <= SpaceGroupTable::kCapacity && !symbol.empty(); ++slot) {
    const std::string entry = trimBlanks(table.entry(slot).symbol);
    if (entry.empty()) continue;
    // An exact match returns at once, even when earlier slots matched but for capitals.
    if (entry == symbol) return {slot, ""};
    if (lowered(entry) == lowered(symbol)) sameButCapitals.push_back(slot);
  }
  if (sameButCapitals.size() == 1) return {sameButCapitals.front(), ""};
  GroupSymbolLookup miss;
  if (sameButCapitals.size() > 1) {
    miss.hint = "; it differs only in capitals from ";
    for (std::size_t k = 0; k < sameButCapitals.size(); ++k)
      miss.hint +=
          (k > 0 ? (k + 1 == sameButCapitals.size() ? " and " : ", ") : "") + groupSlotText(table, sameButCapitals[k]);
    return miss;
  }
  // Near misses: the closest symbols first, at most three.
  std::vector<std::pair<std::size_t, int>> near;
  for (int slot = 1; slot <= SpaceGroupTable::kCapacity && !symbol.empty(); ++slot) {
    const std::string entry = trimBlanks(table.entry(slot).symbol);
    if (entry.empty()) continue;
    // Blanks inside a symbol are ignored here but not above, so "P 8mm" is at distance 0 from
    // "P8mm" and is suggested, not accepted.
    const std::size_t distance = editDistance(comparable(entry), comparable(symbol));
    if (distance <= 2) near.emplace_back(distance, slot);
  }
  // The sort is stable, so symbols at equal distance stay in slot order when the list is cut to
  // three.
  std::stable_sort(near.begin(), near.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  if (near.size() > 3) near.resize(3);
  for (std::size_t k = 0; k < near.size(); ++k)
    miss.hint += (k == 0                 ? "; did you mean "
                  : k + 1 == near.size() ? " or "
                                         : ", ") +
                 groupSlotText(table, near[k].second);
  if (!near.empty()) miss.hint += "?";
  return miss;
}

}  // namespace korvale
