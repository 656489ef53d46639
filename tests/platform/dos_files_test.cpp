#include "platform/dos_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/runtime_error.h"
#include "support/test_support.h"

namespace korvale {
namespace {

using korvale::testing::TempDir;

TEST(DosFileSystem, MapsBackslashesAndFindsExistingNamesInAnyCase) {
  TempDir dir;
  dir.write("system/QSPGR.DAT", "x");
  DosFileSystem fs{dir.path()};
  EXPECT_EQ(fs.resolve("SYSTEM\\qspgr.dat"), dir.path() / "system" / "QSPGR.DAT");
  EXPECT_TRUE(fs.exists("SYSTEM\\qspgr.dat"));
  // A new file keeps the name as given, inside the existing folder.
  EXPECT_EQ(fs.resolve("SYSTEM\\korvale.cfg"), dir.path() / "system" / "korvale.cfg");
  EXPECT_EQ(fs.resolve("tmp"), dir.path() / "tmp");
}

TEST(TextWriter, WritesCrLfAndReplacesAtomically) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "DATA");
  DosFileSystem fs{dir.path()};
  {
    TextWriter w = TextWriter::create(fs, "DATA\\out.dat");
    w.writeLine("one");
    w.write("two");
    w.writeLine();
    w.close();
  }
  EXPECT_EQ(dir.read("DATA/out.dat"), "one\r\ntwo\r\n");

  dir.write("SYSTEM/korvale.cfg", "old\r\n");
  {
    TextWriter w = TextWriter::createReplacing(fs, "SYSTEM\\korvale.cfg");
    w.writeLine("new");
    // Not closed: the old file must survive untouched and no temporary stays.
  }
  EXPECT_EQ(dir.read("SYSTEM/korvale.cfg"), "old\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "SYSTEM"),
                          std::filesystem::directory_iterator()),
            1);
  {
    TextWriter w = TextWriter::createReplacing(fs, "SYSTEM\\korvale.cfg");
    w.writeLine("new");
    w.close();
  }
  EXPECT_EQ(dir.read("SYSTEM/korvale.cfg"), "new\r\n");
}

TEST(TextWriter, MissingDirectoryIsPathNotFoundNamingTheFile) {
  TempDir dir;
  DosFileSystem fs{dir.path()};
  try {
    TextWriter::create(fs, "XYZ\\run.xyz");
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code, kPathNotFound);
    EXPECT_EQ(e.fileName, "XYZ\\run.xyz");
  }
}

TEST(TextReader, OpenErrorsCarryTheDosCode) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "SYSTEM");
  DosFileSystem fs{dir.path()};
  struct Case {
    const char* name;
    int code;
  } cases[] = {{"SYSTEM\\qspgr.dat", kFileNotFound}, {"NOWHERE\\qspgr.dat", kPathNotFound}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      TextReader::open(fs, c.name);
      FAIL() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.fileName, c.name);
    }
    EXPECT_FALSE(TextReader::tryOpen(fs, c.name).has_value());
  }
}

TEST(TextReader, ReadsLinesAndTokensLikeATextFile) {
  TextReader r(std::string("first\r\nsecond line\n\n  12  -3\r\n") + std::string(300, 'x') + "\nlast", "f");
  EXPECT_EQ(r.readLine(), "first");
  EXPECT_EQ(r.readLine(), "second line");
  EXPECT_EQ(r.readToken(), "12");  // skips the empty line and the blanks
  EXPECT_EQ(r.readToken(), "-3");
  r.skipLine();
  EXPECT_EQ(r.readLine().size(), 255u);  // cut at 255, the rest of the line skipped
  EXPECT_EQ(r.readLine(), "last");
  EXPECT_TRUE(r.eof());
  EXPECT_EQ(r.readLine(), "");
  EXPECT_EQ(r.readToken(), "");
  r.rewind();
  EXPECT_EQ(r.readLine(3), "fir");
  EXPECT_EQ(r.readLine(), "second line");
}

TEST(RuntimeError, ReportNamesCodeAndFile) {
  RuntimeError e(106, "SYSTEM\\korvale.cfg", "invalid numeric format: \"1,5\"");
  EXPECT_EQ(runtimeErrorReport(e),
            "Runtime error 106\nSYSTEM\\korvale.cfg: invalid numeric format: \"1,5\"\n");
}

}  // namespace
}  // namespace korvale
