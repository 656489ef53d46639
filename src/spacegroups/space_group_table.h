// The table of quasicrystal space groups, read once at start-up.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/dos_files.h"

namespace korvale {

struct SpaceGroupEntry {
  std::string symbol;    // name field trimmed, one blank appended (" " for an empty field)
  std::string ruleText;  // rule field trimmed, one blank appended; "- " marks no rule
};

struct SpaceGroupTable {
  static constexpr int kCapacity = 100;
  std::array<SpaceGroupEntry, kCapacity + 1> entries{};  // 1..100; index 0 unused

  // The entry of a space group number; numbers outside 1..100 give an empty entry.
  const SpaceGroupEntry& entry(int number) const;
};

inline constexpr std::string_view kSpaceGroupFile = "SYSTEM\\qspgr.dat";

// Reads SYSTEM\qspgr.dat. A missing file ends the program with run-time error 2,
// a keyword that never occurs with run-time error 100.
void loadSpaceGroupTable(const DosFileSystem& fs, SpaceGroupTable& table);
// The same from a reader positioned anywhere (fuzzing, tests).
void loadSpaceGroupTable(TextReader& file, SpaceGroupTable& table);

// Positions the reader at the line after the first line containing keyword.
// Returns false (reader at the end) when no line contains it.
bool seekKeywordLine(TextReader& file, std::string_view keyword);

}  // namespace korvale
