#include "platform/dos_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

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

TEST(TextReader, EndsLinesAsItsLineEndsSay) {
  // The same text read with either setting: a CR alone ends a line only
  // where it is asked to; CR LF is one line end in both; a line is cut only
  // where a length is given.
  const std::string text = "a\r\nb\rc\n\r\n" + std::string(300, 'x') + "\r\rlast\r";
  const std::string longLine(300, 'x');
  struct Case {
    LineEnds ends;
    std::size_t maxLength;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {LineEnds::lfOrCrLf,
       255,
       {
           "a",
           "b\rc",
           "",
           longLine.substr(0, 255),
       }},
      {LineEnds::lfOrCrLf, std::string::npos, {"a", "b\rc", "", longLine + "\r\rlast"}},
      {LineEnds::lfCrLfOrCr, std::string::npos, {"a", "b", "c", "", longLine, "", "last"}},
      {LineEnds::lfCrLfOrCr, 2, {"a", "b", "c", "", "xx", "", "la"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.ends)) + " " + std::to_string(c.maxLength));
    TextReader r(text, "f", c.ends);
    std::vector<std::string> lines;
    while (!r.eof()) lines.push_back(r.readLine(c.maxLength));
    EXPECT_EQ(lines, c.lines);
    // skipLine passes the same lines.
    r.rewind();
    std::size_t skipped = 0;
    for (; !r.eof(); ++skipped) r.skipLine();
    EXPECT_EQ(skipped, c.lines.size());
  }
}

// Text of several blocks: lines of tokens of every length, CR LF and LF line
// ends, empty lines, and one token longer than a block.
std::string blockSpanningText() {
  std::mt19937 rng(17);
  std::string text;
  while (text.size() < 3 * TextStreamReader::kBlockSize) {
    const int tokens = static_cast<int>(rng() % 12);
    for (int t = 0; t < tokens; ++t) {
      text.append(1 + rng() % 3, rng() % 5 ? ' ' : '\t');
      text.append(1 + rng() % 40, static_cast<char>('a' + rng() % 26));
    }
    text += rng() % 2 ? "\r\n" : "\n";
    if (text.size() > TextStreamReader::kBlockSize && text.size() < TextStreamReader::kBlockSize + 100)
      text += std::string(TextStreamReader::kBlockSize + 7, 'L') + "\r\n";
  }
  return text + "end";
}

TEST(TextStreamReader, ReadsInBlocksWhatTextReaderReadsWhole) {
  const std::string text = blockSpanningText();
  TempDir dir;
  dir.write("tmp", text);
  DosFileSystem fs{dir.path()};
  TextReader whole(text, "tmp");
  TextStreamReader fromFile = TextStreamReader::open(fs, "tmp");
  TextStreamReader fromMemory(text, "tmp");
  // The same mixture of reads on all three, step by step.
  std::mt19937 rng(5);
  int64_t steps = 0;
  while (!whole.eof()) {
    ASSERT_FALSE(fromFile.eof());
    ASSERT_FALSE(fromMemory.eof());
    const int op = static_cast<int>(rng() % 10);
    if (op < 7) {
      const std::string expected = whole.readToken();
      ASSERT_EQ(fromFile.readToken(), expected) << "step " << steps;
      ASSERT_EQ(fromMemory.readToken(), expected) << "step " << steps;
    } else if (op < 9) {
      const std::string expected = whole.readLine();
      ASSERT_EQ(fromFile.readLine(), expected) << "step " << steps;
      ASSERT_EQ(fromMemory.readLine(), expected) << "step " << steps;
    } else {
      whole.skipLine();
      fromFile.skipLine();
      fromMemory.skipLine();
    }
    ++steps;
  }
  EXPECT_GT(steps, static_cast<int64_t>(text.size() / 100));  // the reads went through the whole text
  EXPECT_TRUE(fromFile.eof());
  EXPECT_TRUE(fromMemory.eof());
  EXPECT_EQ(fromFile.readToken(), "");
  EXPECT_EQ(fromFile.readLine(), "");
}

TEST(TextStreamReader, ATokenLongerThanABlockComesWhole) {
  const std::string longToken(2 * TextStreamReader::kBlockSize + 3, '7');
  TempDir dir;
  dir.write("tmp", "  1\r\n" + longToken + " 2");
  DosFileSystem fs{dir.path()};
  TextStreamReader r = TextStreamReader::open(fs, "tmp");
  EXPECT_EQ(r.readToken(), "1");
  EXPECT_EQ(r.readToken(), longToken);
  EXPECT_EQ(r.readToken(), "2");
  EXPECT_TRUE(r.eof());
}

TEST(TextWriter, LargeWritesKeepEveryByteAndAPlainFileKeepsWhatWasWrittenWhenNotClosed) {
  TempDir dir;
  DosFileSystem fs{dir.path()};
  std::string expected;
  {
    TextWriter w = TextWriter::create(fs, "big");
    std::mt19937 rng(3);
    for (int i = 0; i < 5000; ++i) {
      // Pieces of all sizes, one of them larger than a block.
      const std::size_t size = i == 2500 ? TextWriter::kBlockSize + 11 : rng() % 1500;
      const std::string piece(size, static_cast<char>('A' + i % 26));
      w.write(piece);
      expected += piece;
    }
    w.close();
  }
  EXPECT_TRUE(dir.read("big") == expected);
  {
    // The scratch list after ESC: the writer goes without close().
    TextWriter w = TextWriter::create(fs, "tmp");
    w.writeLine("header");
    w.write("row");
  }
  EXPECT_EQ(dir.read("tmp"), "header\r\nrow");
}

TEST(TextWriter, AFullDeviceIsAWriteErrorAtTheBlockOrAtClose) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  DosFileSystem fs{"/dev"};
  for (std::size_t size : {std::size_t{10}, 2 * TextWriter::kBlockSize}) {
    SCOPED_TRACE(size);
    try {
      TextWriter w = TextWriter::create(fs, "full");
      w.write(std::string(size, 'x'));
      w.close();
      FAIL() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code, kWriteError);
      EXPECT_EQ(e.fileName, "full");
    }
  }
}

// Files staged as one set: none is in place before commitAll, which renames
// them in order; a rename that fails (here the target is a folder with a
// file in it) is a write error naming that file, and the files after it
// stay as they were, their temporary files removed.
TEST(StagedFiles, AreRenamedInOrderAndAFailedRenameStopsTheRest) {
  TempDir dir;
  DosFileSystem fs{dir.path()};
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) dir.write(name, "old\r\n");
  StagedFiles staged;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    TextWriter w = TextWriter::createReplacing(fs, name);
    w.writeLine("new");
    StagedFile file = w.closeStaged();
    // b's rename fails: its temporary file is gone when the renames come.
    if (std::string(name) == "b.txt") std::filesystem::remove(file.temporary());
    staged.add(std::move(file));
  }
  EXPECT_EQ(dir.read("a.txt"), "old\r\n") << "in place before the commit";
  try {
    staged.commitAll();
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code, kWriteError);
    EXPECT_EQ(e.fileName, "b.txt");
  }
  EXPECT_EQ(dir.read("a.txt"), "new\r\n");
  EXPECT_EQ(dir.read("c.txt"), "old\r\n");
  staged.discard();
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find('~'), std::string::npos) << entry.path();

  // Dropped without a commit: nothing replaced, nothing left.
  {
    StagedFiles dropped;
    TextWriter w = TextWriter::createReplacing(fs, "c.txt");
    w.writeLine("newer");
    dropped.add(w.closeStaged());
  }
  EXPECT_EQ(dir.read("c.txt"), "old\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 3);
}

// A target that no rename can replace is found before the first rename:
// none of the files is put into place, and no temporary file stays.
TEST(StagedFiles, ATargetThatCannotBeReplacedStopsEveryRename) {
  TempDir dir;
  DosFileSystem fs{dir.path()};
  for (const char* name : {"a.txt", "c.txt"}) dir.write(name, "old\r\n");
  dir.write("b.txt/inside", "x");
  {
    StagedFiles staged;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      TextWriter w = TextWriter::createReplacing(fs, name);
      w.writeLine("new");
      staged.add(w.closeStaged());
    }
    try {
      staged.commitAll();
      FAIL() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code, kWriteError);
      EXPECT_EQ(e.fileName, "b.txt");
    }
  }
  EXPECT_EQ(dir.read("a.txt"), "old\r\n");
  EXPECT_EQ(dir.read("c.txt"), "old\r\n");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find('~'), std::string::npos) << entry.path();
}

TEST(RuntimeError, ReportNamesCodeAndFile) {
  RuntimeError e(106, "SYSTEM\\korvale.cfg", "invalid numeric format: \"1,5\"");
  EXPECT_EQ(runtimeErrorReport(e),
            "Runtime error 106\nSYSTEM\\korvale.cfg: invalid numeric format: \"1,5\"\n");
}

}  // namespace
}  // namespace korvale
