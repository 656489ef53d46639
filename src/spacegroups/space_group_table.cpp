#include "spacegroups/space_group_table.h"

#include <charconv>

#include "platform/runtime_error.h"
#include "text/format.h"

namespace korvale {

namespace {

constexpr std::size_t kEntryLineLength = 80;
constexpr std::size_t kNameColumn = 2;   // columns 3..16, counted from 0
constexpr std::size_t kNameWidth = 14;
constexpr std::size_t kRuleColumn = 15;  // the line without its first 15 characters

// The count as written; an unreadable or negative count means no entries and
// a count above the table's capacity is read as the capacity.
int parseEntryCount(const std::string& token) {
  int value = 0;
  const char* first = token.data();
  const char* last = token.data() + token.size();
  if (first != last && *first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last || value < 0) {
    // A count too large for an int is still "more than the table holds".
    if (ec == std::errc::result_out_of_range && token.front() != '-') return SpaceGroupTable::kCapacity;
    return 0;
  }
  return value > SpaceGroupTable::kCapacity ? SpaceGroupTable::kCapacity : value;
}

}  // namespace

const SpaceGroupEntry& SpaceGroupTable::entry(int number) const {
  static const SpaceGroupEntry kEmpty{};
  return number >= 1 && number <= kCapacity ? entries[number] : kEmpty;
}

bool seekKeywordLine(TextReader& file, std::string_view keyword) {
  file.rewind();
  while (!file.eof()) {
    if (file.readLine(255).find(keyword) != std::string::npos) return true;
  }
  return false;
}

void loadSpaceGroupTable(TextReader& file, SpaceGroupTable& table) {
  if (!seekKeywordLine(file, "number"))
    fail(kReadError, file.name(), "no line contains the keyword \"number\"");
  file.skipLine();
  int count = parseEntryCount(file.readToken());
  file.skipLine();

  if (!seekKeywordLine(file, "No. space group"))
    fail(kReadError, file.name(), "no line contains the keyword \"No. space group\"");
  file.skipLine();

  for (auto& e : table.entries) e = SpaceGroupEntry{};
  for (int i = 1; i <= count; ++i) {
    std::string line = file.readLine(kEntryLineLength);
    std::string name = line.size() > kNameColumn ? line.substr(kNameColumn, kNameWidth) : std::string();
    std::string rules = line.size() > kRuleColumn ? line.substr(kRuleColumn) : std::string();
    table.entries[i].symbol = trimBlanks(name) + " ";
    table.entries[i].ruleText = trimBlanks(rules) + " ";
  }
}

void loadSpaceGroupTable(const DosFileSystem& fs, SpaceGroupTable& table) {
  TextReader file = TextReader::open(fs, kSpaceGroupFile);
  loadSpaceGroupTable(file, table);
}

}  // namespace korvale
