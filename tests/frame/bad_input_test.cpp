// Bad files and values, each with its defined outcome, and never a result
// file of the run that met them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "frame/frame_support.h"

namespace korvale::testing {
namespace {

namespace fs = std::filesystem;

// Runs the whole program on a headless display against one spoiled file or value at a time. Each
// case gets a new working directory with a good configuration, is spoiled, and is then driven by
// scripted clicks on EXECUTE and QUIT; its Outcome selects the checks on exit code, error report
// and files left. A directory that cannot be written has a test of its own, because it must be
// locked before the run and unlocked again afterwards.
enum class Outcome {
  refused,   // a message box, then back to the form; QUIT ends with 0
  completed, // the run writes its files; QUIT ends with 0
  runtimeError,
};

// The last two members are looked at only for runtimeError, so the other cases leave them out and
// keep the defaults.
struct BadInput {
  const char* what;
  std::function<void(ProgramWorld&)> spoil;
  Outcome outcome;
  int code = 0;             // exit code of a run-time error
  const char* named = "";   // what the run-time error report names
};

// Changes the first occurrence only. A text that is not found fails the test, so a case cannot
// pass unnoticed on a configuration it never spoiled; the second check keeps replace from throwing
// on npos.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Starts again from the decagonal run and overwrites the stored configuration, so the case differs
// from a good run in the given change alone.
void storeWith(ProgramWorld& w, const std::function<void(RunParameters&)>& change) {
  RunParameters p = ProgramWorld::decagonal();
  change(p);
  w.store(p);
}

// The count is written as given and not derived from the entries, which lets a case announce 150
// groups and supply one.
std::string table(int count, const std::string& entries) {
  return "number of groups\r\n--\r\n" + std::to_string(count) + "\r\nNo. space group\r\n--\r\n" + entries;
}

// Any entry in one of the three folders counts, whatever its name. Some cases remove a folder, so
// a missing one is passed over as holding nothing.
bool resultFilesExist(const ProgramWorld& w) {
  for (const char* folder : {"DATA", "XYZ", "PS"}) {
    std::error_code ec;
    if (fs::is_directory(w.dir.path() / folder, ec) && !fs::is_empty(w.dir.path() / folder)) return true;
  }
  return false;
}

TEST(BadInput, EachHasItsDefinedOutcomeAndLeavesNoResultFile) {
  const std::string config = configurationText(ProgramWorld::decagonal());
  // The matrix and space group numbers below pick entries of the fixture's SYSTEM files, which
  // ProgramWorld copies; renumbering those entries changes what the cases test.
  const BadInput cases[] = {
      {"space group table missing", [](ProgramWorld& w) { fs::remove(w.dir.path() / "SYSTEM/qspgr.dat"); },
       Outcome::runtimeError, 2, "SYSTEM\\qspgr.dat"},
      {"keyword missing in the table",
       [](ProgramWorld& w) { w.dir.write("SYSTEM/qspgr.dat", "groups\r\n--\r\n2\r\n"); }, Outcome::runtimeError,
       100, "SYSTEM\\qspgr.dat"},
      {"count 150 in the table",
       [](ProgramWorld& w) { w.dir.write("SYSTEM/qspgr.dat", table(150, "   P10_5/mmc    Ob\r\n")); },
       Outcome::completed},
      {"entry line of 300 characters",
       [](ProgramWorld& w) {
         // The text before the filler has 19 characters, and 19 + 281 = 300, not counting the line
         // end.
         w.dir.write("SYSTEM/qspgr.dat", table(1, "   P10_5/mmc    Ob " + std::string(281, 'x') + "\r\n"));
       },
       Outcome::completed},
      {"matrix file missing", [](ProgramWorld& w) { fs::remove(w.dir.path() / "SYSTEM/qmatrix.dat"); },
       Outcome::refused},
      {"matrix entry not found", [](ProgramWorld& w) { storeWith(w, [](RunParameters& p) { p.matrixNumber = 42; }); },
       Outcome::refused},
      {"dimension 2", [](ProgramWorld& w) { storeWith(w, [](RunParameters& p) { p.matrixNumber = 6; }); },
       Outcome::refused},
      {"dimension 7", [](ProgramWorld& w) { storeWith(w, [](RunParameters& p) { p.matrixNumber = 7; }); },
       Outcome::refused},
      {"symmetry code 7 with c1", [](ProgramWorld& w) { storeWith(w, [](RunParameters& p) { p.matrixNumber = 5; }); },
       Outcome::refused},
      {"singular matrix", [](ProgramWorld& w) { storeWith(w, [](RunParameters& p) { p.matrixNumber = 3; }); },
       Outcome::refused},
      {"five-dimensional matrix, icosahedral group",
       [](ProgramWorld& w) { storeWith(w, [](RunParameters& p) { p.spaceGroupNumber = 3; }); }, Outcome::refused},
      {"six-dimensional matrix, decagonal group",
       [](ProgramWorld& w) { storeWith(w, [](RunParameters& p) { p.matrixNumber = 2; }); }, Outcome::refused},
      {"configuration marker missing",
       [&config](ProgramWorld& w) {
         // Without "#5 " the wavelength and everything after it keep their
         // start values: no data file name, so the run is refused.
         w.dir.write("SYSTEM/korvale.cfg", replaced(config, "[#5 ", "[# 5 "));
       },
       Outcome::refused},
      {"invalid number in the configuration",
       [&config](ProgramWorld& w) { w.dir.write("SYSTEM/korvale.cfg", replaced(config, " 1.54060", " 1,5406")); },
       Outcome::runtimeError, 106, "SYSTEM\\korvale.cfg"},
      {"configuration line of 10,000 characters",
       [&config](ProgramWorld& w) {
         // The line end belongs to the text searched for, so the new text must bring its own or
         // the next line would be joined to the digits.
         w.dir.write("SYSTEM/korvale.cfg", replaced(config, "1 1 1 1 1\r\n", std::string(10000, '1') + "\r\n"));
       },
       Outcome::completed},
      {"configuration value missing at the end",
       [&config](ProgramWorld& w) {
         // Cuts the text at the last marker used here and puts back the marker line alone, so the
         // file ends where a value is due.
         w.dir.write("SYSTEM/korvale.cfg", config.substr(0, config.find("[#11")) + "[#11 layer]\r\n");
       },
       Outcome::runtimeError, 100, "SYSTEM\\korvale.cfg"},
      {"data file name with ..",
       [](ProgramWorld& w) { storeWith(w, [](RunParameters& p) { p.dataFileName = "..\\DEC.DAT"; }); },
       Outcome::refused},
      {"absolute data file name",
       [](ProgramWorld& w) { storeWith(w, [](RunParameters& p) { p.dataFileName = "\\TMP\\DEC.DAT"; }); },
       Outcome::refused},
      {"empty data file name",
       [](ProgramWorld& w) { storeWith(w, [](RunParameters& p) { p.dataFileName = ""; }); }, Outcome::refused},
      {"DATA missing", [](ProgramWorld& w) { fs::remove(w.dir.path() / "DATA"); }, Outcome::runtimeError, 3,
       "DATA\\"},
      {"XYZ missing", [](ProgramWorld& w) { fs::remove(w.dir.path() / "XYZ"); }, Outcome::runtimeError, 3,
       "XYZ\\"},
      {"PS missing", [](ProgramWorld& w) { fs::remove(w.dir.path() / "PS"); }, Outcome::runtimeError, 3, "PS\\"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramWorld w;
    // Stored before spoil runs: a case that harms another file still has a good configuration, and
    // one that writes its own is not overwritten.
    w.store(ProgramWorld::decagonal());
    c.spoil(w);
    InputScript s;
    // Dismiss anything at start-up, EXECUTE, dismiss a refusal, QUIT; the
    // dismissing clicks land left of the rows, where a click does nothing.
    s.wait(100).click(15, 300).wait(600).click(kExecuteX, kButtonY).wait(600).click(15, 300).wait(600);
    s.click(kQuitX, kButtonY).wait(10);
    int code = w.run(s);
    switch (c.outcome) {
      case Outcome::refused:
        EXPECT_EQ(code, 0) << w.err.str();
        EXPECT_FALSE(resultFilesExist(w));
        // The scratch list lives in tmp, so a refused run must not leave one either.
        EXPECT_FALSE(w.dir.exists("tmp"));
        break;
      case Outcome::completed:
        EXPECT_EQ(code, 0) << w.err.str();
        // The directory is new for this case, so the table can only come from this run.
        EXPECT_TRUE(w.dir.exists("DATA/DEC.DAT"));
        EXPECT_FALSE(w.dir.exists("tmp"));
        break;
      case Outcome::runtimeError:
        EXPECT_EQ(code, c.code);
        // The report must begin with this line; the newline after the code keeps a 10 from
        // matching 100.
        EXPECT_EQ(w.err.str().rfind("Runtime error " + std::to_string(c.code) + "\n", 0), 0u) << w.err.str();
        // Names are given with the backslashes the program reports, not as the paths on disk.
        EXPECT_NE(w.err.str().find(c.named), std::string::npos) << w.err.str();
        EXPECT_FALSE(resultFilesExist(w));
        break;
    }
    // Unless the case spoiled it, the configuration file is complete and readable.
    if (std::string(c.what).find("configuration") == std::string::npos) {
      RunParameters back;
      EXPECT_TRUE(readConfiguration(w.program.fs, back));
    }
  }
}

// A DATA directory the program may not write into: the run ends with
// run-time error 5 naming the result table, and no result file appears.
TEST(BadInput, ReadOnlyDataDirectory) {
  ProgramWorld w;
  w.store(ProgramWorld::decagonal());
  fs::path data = w.dir.path() / "DATA";
  bool locked = false;
  if (geteuid() != 0) {
    // Without the write permission no file can be created inside, while the directory can still be
    // listed and entered.
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
    locked = true;
  } else {
    // Root ignores permissions; the immutable attribute holds for root too.
    std::string command = "chattr +i '" + data.string() + "' 2>/dev/null";
    // chattr fails where the file system lacks the attribute or the tool is not installed; the
    // test is then skipped, since root could write there and no error would come.
    locked = std::system(command.c_str()) == 0;
  }
  if (!locked) GTEST_SKIP() << "this file system cannot make a directory read-only for root";
  InputScript s;
  s.wait(100).click(kExecuteX, kButtonY).wait(600).click(kQuitX, kButtonY).wait(10);
  int code = w.run(s);
  // The attribute goes first, because the permissions of an immutable directory cannot be changed.
  // Both are undone before the checks, so a failed check leaves no locked directory behind.
  if (geteuid() == 0) std::system(("chattr -i '" + data.string() + "'").c_str());
  fs::permissions(data, fs::perms::owner_all);
  EXPECT_EQ(code, 5) << w.err.str();
  EXPECT_NE(w.err.str().find("DATA\\DEC.DAT"), std::string::npos) << w.err.str();
  EXPECT_FALSE(resultFilesExist(w));
}

}  // namespace
}  // namespace korvale::testing
