/*
 * The tests feed the loader short texts and check the stored entries by number. The loader finds
 * the first line holding "number", takes the count two lines below it, and reads that many entry
 * lines, starting two lines below "No. space group". Stored text ends in one blank, so a field
 * that was read but empty gives " ", while a slot never filled gives "".
 */
#include "spacegroups/space_group_table.h"

#include <gtest/gtest.h>

#include "platform/runtime_error.h"
#include "support/test_support.h"

namespace korvale {
namespace {

using korvale::testing::TempDir;

// The name given to the reader is the one a RuntimeError must carry, which the missing-keyword
// test checks.
SpaceGroupTable loadFrom(const std::string& content) {
  TextReader reader(content, "SYSTEM\\qspgr.dat");
  SpaceGroupTable table;
  loadSpaceGroupTable(reader, table);
  return table;
}

const char* const kEntries =
    "No. space group  rules\r\n"
    "-- ------------- -----\r\n"
    "  P10/mmm        -\r\n"
    "    P10_5/mmc    Ob\r\n"
    "  I8/mcm         Oea Zo\r\n";

TEST(SpaceGroupTable, ReadsCountAndEntriesInEitherOrder) {
  // The keyword may stand inside a longer line, and text after the count is ignored.
  const std::string count = "total number of groups\r\n=====\r\n3  (entries below)\r\n";
  // Either block may come first, so the search for one keyword must not depend on where the other
  // was found.
  for (const std::string& file : {count + kEntries, std::string(kEntries) + count}) {
    SpaceGroupTable t = loadFrom(file);
    EXPECT_EQ(t.entry(1).symbol, "P10/mmm ");
    EXPECT_EQ(t.entry(1).ruleText, "- ");
    EXPECT_EQ(t.entry(2).symbol, "P10_5/mmc ");
    EXPECT_EQ(t.entry(2).ruleText, "Ob ");
    EXPECT_EQ(t.entry(3).ruleText, "Oea Zo ");
    // Numbers past the count, and 0, give empty text and no error.
    EXPECT_EQ(t.entry(4).symbol, "");
    EXPECT_EQ(t.entry(4).ruleText, "");
    EXPECT_EQ(t.entry(100).symbol, "");
    EXPECT_EQ(t.entry(0).symbol, "");
  }
}

TEST(SpaceGroupTable, CountIsTakenBelowTheFirstNumberLineOnly) {
  SpaceGroupTable t = loadFrom(
      "number\r\nskip\r\n1\r\n"
      "another number line\r\nskip\r\n3\r\n" +
      std::string(kEntries));
  EXPECT_EQ(t.entry(1).symbol, "P10/mmm ");
  EXPECT_EQ(t.entry(2).symbol, "");  // only one entry was counted
}

TEST(SpaceGroupTable, EntryLineEdgeCases) {
  // The first part is 19 characters long and 62 blanks follow, so Ob starts in column 82.
  std::string longLine = "  P8/mmm        Oa " + std::string(62, ' ') + "Ob";  // Ob beyond column 80
  // Seven entries are counted but only six lines follow. The name is read from columns 3 to 16 and
  // the rule from columns 16 to 80.
  SpaceGroupTable t = loadFrom(
      "number\n-\n7\nNo. space group\n-\n"
      "  ABCDEFGHIJKLMNOP Zo\n"  // name fills 14 columns: column 16 read into both
      "     -  \n"
      "  P10     \t -   \n" +
      longLine + "\n" +
      "\n"
      "x\n");
  EXPECT_EQ(t.entry(1).symbol, "ABCDEFGHIJKLMN ");
  EXPECT_EQ(t.entry(1).ruleText, "NOP Zo ");
  EXPECT_EQ(t.entry(2).symbol, "- ");  // short line: name field holds the mark
  EXPECT_EQ(t.entry(2).ruleText, " ");
  EXPECT_EQ(t.entry(3).symbol, "P10     \t - ");  // a tab is not a blank
  EXPECT_EQ(t.entry(3).ruleText, " ");
  EXPECT_EQ(t.entry(4).ruleText, "Oa ");  // cut at column 80
  EXPECT_EQ(t.entry(5).symbol, " ");      // empty line
  EXPECT_EQ(t.entry(6).symbol, " ");      // ends before column 3
  EXPECT_EQ(t.entry(7).symbol, " ");      // missing line at the end of the file
  EXPECT_EQ(t.entry(7).ruleText, " ");
}

TEST(SpaceGroupTable, RuleMarkWithBlanksAroundIt) {
  // The skipped lines may be empty. The mark stands in column 21, and the blanks on both sides of
  // it are dropped.
  SpaceGroupTable t = loadFrom("number\n\n1\nNo. space group\n\n  P235              -      \n");
  EXPECT_EQ(t.entry(1).ruleText, "- ");
}

TEST(SpaceGroupTable, CountBeyondCapacityOrUnreadable) {
  std::string entries = "No. space group\n-\n";
  for (int i = 1; i <= 150; ++i) entries += "  G" + std::to_string(i) + "\n";
  // The table holds 100 entries, so a count of 150 fills it and the rest are dropped.
  SpaceGroupTable big = loadFrom("number\n-\n150\n" + entries);
  EXPECT_EQ(big.entry(100).symbol, "G100 ");
  EXPECT_EQ(big.entry(101).symbol, "");
  // A negative or non-numeric count loads nothing, while one too large for a 64-bit integer is
  // capped like 150.
  for (const char* bad : {"-5", "x12", "", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    SpaceGroupTable t = loadFrom(std::string("number\n-\n") + bad + "\n" + entries);
    if (std::string(bad) == "99999999999999999999") {
      EXPECT_EQ(t.entry(100).symbol, "G100 ");
    } else if (std::string(bad).empty()) {
      // An empty count line lets the number search run on into the next line.
      EXPECT_EQ(t.entry(1).symbol, "");
    } else {
      EXPECT_EQ(t.entry(1).symbol, "");
    }
  }
}

TEST(SpaceGroupTable, MissingKeywordOrFileEndsWithRuntimeError) {
  struct Case {
    const char* content;
    // The second text has a valid count, so only the search for the entries can fail there.
    const char* keyword;
  } cases[] = {{"no keyword at all\n", "\"number\""}, {"number\n-\n2\nentries\n", "\"No. space group\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    try {
      loadFrom(c.content);
      FAIL() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code, kReadError);
      EXPECT_EQ(e.fileName, "SYSTEM\\qspgr.dat");
      EXPECT_NE(e.reason.find(c.keyword), std::string::npos) << e.reason;
    }
  }

  TempDir dir;
  // This puts the SYSTEM directory in place, so that only the table file itself is absent.
  dir.write("SYSTEM/readme", "");
  SpaceGroupTable table;
  try {
    loadSpaceGroupTable(DosFileSystem{dir.path()}, table);
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code, kFileNotFound);
    EXPECT_EQ(e.fileName, "SYSTEM\\qspgr.dat");
  }
}

}  // namespace
}  // namespace korvale
