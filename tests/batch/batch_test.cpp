// korvale-batch as a user runs it: a working directory, a command, an exit
// status and the result files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "params/configuration.h"
#include "support/run_fixture.h"
#include "support/test_support.h"

namespace korvale::testing {
namespace {

namespace fs = std::filesystem;

// Each call is a separate process that learns the parameters only from the files in the test's
// directory, so a test must call writeConfiguration after changing program.params. Both output
// files are overwritten by the next call, and err() therefore speaks of the latest run.
class Batch : public RunFixture {
 protected:
  // Runs korvale-batch in the working directory; returns its exit status.
  int runBatch(const std::string& arguments = "") {
    // KORVALE_BATCH is a string literal joined to its neighbours at compile time. The arguments
    // stay unquoted so that one string can hold several options; a path inside them needs its own
    // quotes.
    std::string command = "cd '" + dir.path().string() + "' && '" KORVALE_BATCH "' " + arguments + " > out.txt 2> err.txt";
    int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code. -1 matches none of the expected codes,
    // so an abnormal end fails the test.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string err() { return dir.read("err.txt"); }
};

TEST_F(Batch, WritesTheSameFilesAsTheProgram) {
  useDecagonal("DEC.DAT");
  writeConfiguration(program.fs, program.params);
  // Read before the run, to be compared with the file after it.
  const std::string stored = dir.read("SYSTEM/korvale.cfg");
  ASSERT_EQ(runBatch(), 0) << err();
  expectGolden("DATA/DEC.DAT", "DEC.DAT");
  expectGolden("XYZ/DEC.xyz", "DEC.xyz");
  // The plot differs only in its time stamp (the real clock here).
  std::string plot = dir.read("PS/DEC.PS");
  std::string golden = readFile(sourceDir() / "tests/fixtures/run/golden/DEC.PS");
  // Both texts get the same placeholder, so everything outside the stamp must still agree byte for
  // byte. The pattern wants two-digit hours and minutes, two fields of one or two digits and a
  // four-digit year, all in parentheses.
  auto withoutStamp = [](const std::string& text) {
    static const std::regex stamp(R"(\(\d\d:\d\d/\d{1,2}\.\d{1,2}\.\d{4}\))");
    return std::regex_replace(text, stamp, "(time stamp)");
  };
  EXPECT_EQ(withoutStamp(plot), withoutStamp(golden));
  EXPECT_FALSE(dir.exists("tmp"));
  EXPECT_EQ(dir.read("SYSTEM/korvale.cfg"), stored) << "the configuration file is left as it was";
  EXPECT_NE(err().find("reflections written"), std::string::npos) << err();
}

// The shortened loops may only skip vectors that the run would reject anyway, so both ways must
// give the same bytes. Orders of 2 keep the full loops at 5^6 = 15625 vectors.
TEST_F(Batch, ExhaustiveLoopsWriteIdenticalFiles) {
  useIcosahedral("ICO.DAT");
  program.params.maxOrderText = "2 2 2 2 2 2";
  writeConfiguration(program.fs, program.params);
  ASSERT_EQ(runBatch(), 0) << err();
  // Taken before the second run, which writes to the same names.
  std::string table = dir.read("DATA/ICO.DAT"), xyz = dir.read("XYZ/ICO.xyz");
  ASSERT_EQ(runBatch("--exhaustive"), 0) << err();
  EXPECT_EQ(dir.read("DATA/ICO.DAT"), table);
  EXPECT_EQ(dir.read("XYZ/ICO.xyz"), xyz);
}

// The steps build on one another: the directory starts without a configuration, gains one and is
// then damaged bit by bit. Moving a step changes what the later ones meet.
TEST_F(Batch, ExitStatusesSayWhatHappened) {
  EXPECT_EQ(runBatch(), 66) << "no configuration file";
  EXPECT_NE(err().find("SYSTEM/korvale.cfg"), std::string::npos) << err();
  expectNoRunFiles();

  useDecagonal("");
  writeConfiguration(program.fs, program.params);
  EXPECT_EQ(runBatch(), 1) << "a refused run";
  EXPECT_NE(err().find("No data filename given"), std::string::npos) << err();
  expectNoRunFiles();

  useDecagonal("DEC.DAT");
  writeConfiguration(program.fs, program.params);
  // A missing folder is named before the run (BatchInit.*); a file where the
  // folder should be is the run's own error.
  fs::remove(dir.path() / "XYZ");
  dir.write("XYZ", "not a folder");
  EXPECT_EQ(runBatch(), 3) << "a run-time error";
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // the text.
  EXPECT_EQ(err().rfind("Runtime error 3\n", 0), 0u) << err();
  EXPECT_FALSE(dir.exists("DATA/DEC.DAT"));

  // XYZ is still a plain file at this point. Status 66 instead of 3 shows that the missing table
  // is noticed first.
  fs::remove(dir.path() / "SYSTEM/qspgr.dat");
  EXPECT_EQ(runBatch(), 66) << "the space group table missing is named before the run";
  EXPECT_EQ(err().rfind("korvale-batch: SYSTEM/qspgr.dat not found in this directory\n", 0), 0u) << err();

  // Help has to work even in this directory, where the table is missing and XYZ is no folder.
  EXPECT_EQ(runBatch("--help"), 0);
  const std::string help = dir.read("out.txt");
  EXPECT_NE(help.find("usage: korvale-batch"), std::string::npos);
  // The blank after each number and the line start before it keep "1 " from being found in the
  // line for 130.
  for (const char* code : {"0 ", "1 ", "64 ", "66 ", "73 ", "130 "})
    EXPECT_NE(help.find(std::string("\n  ") + code), std::string::npos) << "--help lists exit status " << code;
  for (const char* wrong : {"--bogus", "-x", "exhaustive"}) {
    EXPECT_EQ(runBatch(wrong), 64) << wrong;
    EXPECT_NE(err().find(wrong), std::string::npos) << err();
  }
}

TEST_F(Batch, ProgressEndsAtAHundredPercentAndTheLastLineNamesTheFiles) {
  for (bool plot : {true, false}) {
    SCOPED_TRACE(plot ? "with plot" : "without plot");
    useDecagonal("DEC.DAT");
    program.params.writePs = plot;
    writeConfiguration(program.fs, program.params);
    ASSERT_EQ(runBatch(), 0) << err();
    std::string text = err();
    EXPECT_NE(text.find("100.0 % done"), std::string::npos) << text;
    // The search starts before the final line break and finds the one ahead of the last line. In
    // "a\nbc\n", of size 5, it starts at 3, finds 1 and leaves "bc\n". With a single line, npos +
    // 1 wraps to 0 and the whole text is taken.
    std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    // Only the message is checked: in the second pass the plot of the first still lies in PS.
    std::string files = plot ? "DATA/DEC.DAT, XYZ/DEC.xyz, PS/DEC.PS" : "DATA/DEC.DAT, XYZ/DEC.xyz";
    EXPECT_NE(last.find(" reflections written to " + files + "\n"), std::string::npos) << last;
  }
}

TEST_F(Batch, MissingSubFoldersAndEmptyTableSlotsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::function<void(RunParameters&)> change;
    const char* folderToMake;  // after the case, so that the next one gets further
    std::string message;
  };
  // The order matters: the first three cases use the same file name, and each gets one folder
  // further because the case before it made the missing one. The last three keep the plain name,
  // so only the table slot can stop them.
  const Case cases[] = {
      {"sub-folder under DATA", [](RunParameters& p) { p.dataFileName = "SUB\\X.DAT"; }, "DATA/SUB",
       "Folder DATA\\SUB is missing"},
      {"sub-folder under XYZ", [](RunParameters& p) { p.dataFileName = "SUB\\X.DAT"; }, "XYZ/SUB",
       "Folder XYZ\\SUB is missing"},
      {"sub-folder under PS", [](RunParameters& p) { p.dataFileName = "SUB\\X.DAT"; }, nullptr,
       "Folder PS\\SUB is missing"},
      {"slot past the table's entries", [](RunParameters& p) { p.spaceGroupNumber = 50; }, nullptr,
       "Space group #50 not in QSPGR.DAT"},
      {"slot 0", [](RunParameters& p) { p.spaceGroupNumber = 0; }, nullptr, "Space group #0 not in QSPGR.DAT"},
      {"slot 101", [](RunParameters& p) { p.spaceGroupNumber = 101; }, nullptr,
       "Space group #101 not in QSPGR.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useDecagonal("DEC.DAT");
    c.change(program.params);
    writeConfiguration(program.fs, program.params);
    EXPECT_EQ(runBatch(), 1);
    // The next line finds this very text in the output, so the length limit holds for the
    // program's message too.
    EXPECT_LE(c.message.size(), 48u);
    EXPECT_NE(err().find("run refused: " + c.message + "\n"), std::string::npos) << err();
    // Sub-folders made by earlier cases are allowed, hence the recursive look that objects only to
    // entries that are not directories.
    for (const char* folder : {"DATA", "XYZ", "PS"})
      for (const auto& entry : fs::recursive_directory_iterator(dir.path() / folder))
        EXPECT_TRUE(entry.is_directory()) << entry.path() << " written";
    EXPECT_FALSE(dir.exists("tmp"));
    if (c.folderToMake) fs::create_directory(dir.path() / c.folderToMake);
  }
  // The one folder that no case makes. With it in place, the name refused above must run and put
  // its three files into the sub-folders.
  fs::create_directory(dir.path() / "PS/SUB");
  useDecagonal("SUB\\X.DAT");
  writeConfiguration(program.fs, program.params);
  EXPECT_EQ(runBatch(), 0) << err();
  for (const char* file : {"DATA/SUB/X.DAT", "XYZ/SUB/X.xyz", "PS/SUB/X.PS"}) EXPECT_TRUE(dir.exists(file)) << file;
}

// A basis of another system than the group is refused before anything is
// written, naming both; one that only lacks some of the group's symmetry
// runs with a warning that counts no more operations than the Laue class has.
TEST_F(Batch, AMatrixOfAnotherSystemIsRefusedAndAPoorerOneRunsWithAWarning) {
  // Adds a diagonal basis as entry 10. Its first two entries are equal, which leaves a 4-fold
  // axis, as the refusal below names it.
  dir.write("SYSTEM/qmatrix.dat", dir.read("SYSTEM/qmatrix.dat") +
                                      "#10 a square plane\r\nnumeric\r\n5 8 1.0\r\n1 0 0 0 0\r\n0 1 0 0 0\r\n"
                                      "0 0 1 0 0\r\n0 0 0 1.3 0\r\n0 0 0 0 2\r\n");
  struct Case {
    const char* what;
    int slot;
    int matrix;
    int status;
    std::string line;  // of standard error
  };
  // Matrix 10 appears under two groups. A 4-fold axis does not fit a decagonal group, but it is
  // part of an 8-fold one: 4/mmm has 16 of the 32 operations of 8/mmm, so that run goes ahead. It
  // stands last because its files would remain for a refused case after it.
  const Case cases[] = {
      {"decagonal matrix, octagonal group", 6, 1, 1, "run refused: Matrix #1: 10-fold axis, I8/mcm is octagonal"},
      {"square plane, decagonal group", 2, 10, 1, "run refused: Matrix #10: 4-fold axis, P10/mmm is decagonal"},
      {"square plane, octagonal group", 6, 10, 0,
       "warning: the basis has 16 of the 32 operations of 8/mmm: extinctions on the representative axes only, "
       "classes by d and qi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useDecagonal("SYS.DAT");
    program.params.spaceGroupNumber = static_cast<int16_t>(c.slot);
    program.params.matrixNumber = static_cast<int16_t>(c.matrix);
    writeConfiguration(program.fs, program.params);
    EXPECT_EQ(runBatch(), c.status) << err();
    // The line break put in front lets the message match on the first line of the output too,
    // while still asking for a whole line.
    EXPECT_NE(("\n" + err()).find("\nkorvale-batch: " + c.line + "\n"), std::string::npos) << err();
    if (c.status != 0) expectNoRunFiles();
  }
}

// Unlike ESC in the window, Ctrl-C leaves no scratch list behind.
TEST_F(Batch, CtrlCEndsTheRunLikeEscAndRemovesTheScratchList) {
  useIcosahedral("LONG.DAT");
  program.params.maxOrderText = "12 12 12 12 12 12";  // minutes with the plain loops
  writeConfiguration(program.fs, program.params);
  // runBatch waits for the end and gives no process id, so the child is started by hand to be
  // signalled in the middle of its run. The orders of 12 give 25^6, about 244 million vectors,
  // which leaves time for that.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so that it does not flush the test program's copied buffers or
  // run its exit handlers. 99 and 98 differ from the expected 130 and tell a failed chdir from a
  // failed execl.
  if (child == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(99);
    freopen("/dev/null", "w", stderr);
    execl(KORVALE_BATCH, KORVALE_BATCH, "--exhaustive", static_cast<char*>(nullptr));
    _exit(98);
  }
  // Wait until the enumeration has begun (the scratch list exists).
  for (int i = 0; i < 500 && !dir.exists("tmp"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop waits at most 500 times 10 ms, about 5 seconds. A signal sent before the program has
  // taken over SIGINT would simply kill the child.
  ASSERT_TRUE(dir.exists("tmp"));
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  // Death by the signal itself would not count as an exit, so this demands that the program
  // handles SIGINT and ends on its own.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  expectNoRunFiles();
}

// Works without the fixture and writes no configuration, so the shipped one is what gets tested.
TEST(BatchInstalled, DefaultConfigurationRunsInAFreshlyPreparedDirectory) {
  // The working directory as scripts/run.sh prepares it.
  TempDir dir;
  // Without options, fs::copy takes the files of a directory but not its sub-folders.
  fs::copy(sourceDir() / "data/SYSTEM", dir.path() / "SYSTEM");
  for (const char* folder : {"DATA", "XYZ", "PS"}) fs::create_directory(dir.path() / folder);
  std::string command = "cd '" + dir.path().string() + "' && '" KORVALE_BATCH "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(dir.exists("DATA/DECAGON.DAT"));
  EXPECT_TRUE(dir.exists("XYZ/DECAGON.xyz"));
  EXPECT_TRUE(dir.exists("PS/DECAGON.PS"));
  // Ghostscript interprets every page and draws nothing. Its messages go to the log, so an empty
  // log means it had nothing to report about the plot. The gs command must be on the path.
  std::string render = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage '" + (dir.path() / "PS/DECAGON.PS").string() +
                       "' > '" + (dir.path() / "gs.log").string() + "' 2>&1";
  EXPECT_EQ(std::system(render.c_str()), 0) << dir.read("gs.log");
  EXPECT_EQ(dir.read("gs.log"), "");
}

}  // namespace
}  // namespace korvale::testing
