// The whole program driven through the headless display: scripted clicks
// and keys, the screen read back from its pixels, the files it leaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "display/png_image.h"
#include "frame/frame_support.h"
#include "frame/parameter_form.h"
#include "generation/generation_run.h"
#include "platform/directory_lock.h"
#include "screen/panels.h"
#include "screen/pointer_device.h"

namespace korvale::testing {
namespace {

namespace fs = std::filesystem;

// Plans a session as a script, runs it to its end and then looks at what it left behind. A test
// sets up a fresh ProgramWorld, usually stores a configuration in it, builds an InputScript and
// hands it to run, which returns the exit code. Snapshots are taken at their place in the script,
// so their files can be loaded once run has returned. The waits matter: presses made while the
// program is busy are dropped, so a script must leave time before a click that should count.
// Parameters are compared through their configuration text, pictures through text and palette
// indices.
TEST(Program, StartsWithTitleBarAndFormShowingTheStoredValues) {
  ProgramWorld w;
  w.store(ProgramWorld::decagonal());
  // This picture goes to the build's folder instead of the world's own directory, so it can be
  // looked at after the test.
  fs::path snapshot = binaryDir() / "snapshots" / "form.png";
  fs::create_directories(snapshot.parent_path());
  InputScript s;
  s.wait(100).snapshot(snapshot);
  expectEndedByQuit(w, w.run(quit(s)));

  RgbImage form = loadSnapshot(snapshot);
  ASSERT_EQ(form.width, 640);
  EXPECT_EQ(readText(form, 293, 4, 15, 7), "KORVALE");
  EXPECT_EQ(readText(form, 547, 4, 2, 11), "version 1.0");
  // The two points of index 2 span x 0 to 539 and y 0 to 15; two pixels lower the index must
  // already be 0, so a bar drawn too high fails here.
  EXPECT_EQ(paletteIndex(form, 0, 0), 2);
  EXPECT_EQ(paletteIndex(form, 539, 15), 2);
  EXPECT_EQ(paletteIndex(form, 300, 17), 0);
  // Counts the pixels of index 1 to 14 in an area of 437 by 13. Index 15, in which the title is
  // read above, is left out, so the letters of the title cannot make up the number.
  int dots = 0;
  for (int y = 1; y <= 13; ++y)
    for (int x = 101; x <= 537; ++x) {
      int c = paletteIndex(form, x, y);
      dots += c >= 1 && c <= 14;
    }
  EXPECT_GT(dots, 100) << "the dot field";

  // Slots lie 10 pixels apart, 17 to a column, with columns 120 pixels apart. Slot 7 is at y 30 +
  // 7 * 10 = 100; slot 19 is the second of column two, so x 143, y 50; slot 85 ends column five at
  // x 503, y 200. Slot 6, an octagonal group beside a decagonal matrix, is read in colour 3, the
  // others here in colour 11.
  EXPECT_EQ(readText(form, 23, 100, 11, 11), " 7 P10/mcc ");
  EXPECT_EQ(readText(form, 23, 90, 3, 10), " 6 I8/mcm ");
  EXPECT_EQ(readText(form, 23, 110, 11, 5), " 8   ") << "slots past the table's entries show only their number";
  EXPECT_EQ(readText(form, 143, 50, 11, 5), "19   ");
  EXPECT_EQ(readText(form, 503, 200, 11, 3), "85 ");
  EXPECT_EQ(readText(form, 30, valueTextY(5) - 1, 7, 32), "lattice constants  a,c      [\x8F] ");
  EXPECT_EQ(shownValue(form, 2, 2), "1 ");
  EXPECT_EQ(shownValue(form, 5, 17), "2.4500    4.0800 ");
  EXPECT_EQ(shownValue(form, 9, 7), "DEC.DAT");
  EXPECT_EQ(shownValue(form, 12, 11), "Y  0. layer");
}

// One edit described twice: as keys typed into the row's editor, and as a direct change to a copy
// of the stored parameters. The test demands that both lead to the same configuration.
struct EditCase {
  int row;
  // A carriage return ends one entry, so the rows with two values need two. Empty for rows 11 and
  // 12, where the click alone switches Y to N.
  std::string keys;
  std::function<void(RunParameters&)> change;  // applied to the stored values
  std::string shown;                          // the row's value afterwards
};

// Gives each case a world of its own, so that one edit cannot hide or cause the effect of another.
// The cases also cover a leading plus sign, a comma as decimal point and a file name typed in
// small letters that is kept in capitals.
TEST(Program, EachRowsEditorChangesItsField) {
  const EditCase cases[] = {
      {2, "5\r", [](RunParameters& p) { p.spaceGroupNumber = 5; }, "5 "},
      {3, "+2\r", [](RunParameters& p) { p.matrixNumber = 2; }, "2 "},
      {4, "2 2 2 2 1\r", [](RunParameters& p) { p.maxOrderText = "2 2 2 2 1"; }, "2 2 2 2 1"},
      {5, "3.5\r6.25\r", [](RunParameters& p) { p.latticeA = 3.5f, p.latticeC = 6.25f; }, "3.5000    6.2500 "},
      {6, "1.79\r", [](RunParameters& p) { p.wavelength = 1.79f; }, "1.7900 "},
      {6, "1,54\r", [](RunParameters& p) { p.wavelength = 1.54f; }, "1.5400 "},  // a comma is the point
      {7, "5\r40\r", [](RunParameters& p) { p.thetaMin = 5, p.thetaMax = 40; }, "5.0000    40.0000 "},
      {8, "2.5\r", [](RunParameters& p) { p.qiMax = 2.5f; }, "2.5000 "},
      {9, "new.dat\r", [](RunParameters& p) { p.dataFileName = "NEW.DAT"; }, "NEW.DAT"},
      {11, "", [](RunParameters& p) { p.writeXyz = false; }, "N"},
      {12, "", [](RunParameters& p) { p.writePs = false; }, "N  0. layer"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row) + ", keys \"" + c.keys + "\"");
    ProgramWorld w;
    w.store(ProgramWorld::decagonal());
    InputScript s;
    // The last wait lets the editor finish and the form wait for clicks again. Without it the
    // press on QUIT could come while the program is busy and be dropped.
    s.wait(100).click(kRowClickX, rowClickY(c.row)).type(c.keys).wait(1500);
    expectEndedByQuit(w, w.run(quit(s)));
    RunParameters expected = ProgramWorld::decagonal();
    c.change(expected);
    // Comparing the whole configuration text also catches an editor that changes some other field
    // besides its own.
    EXPECT_EQ(configurationText(w.program.params), configurationText(expected));
    EXPECT_EQ(shownValue(w.picture(), c.row, c.shown.size()), c.shown);
  }
}

// Covers the rows that open an editor on the stored values. Rows 5 and 7 ask for two values and so
// get two returns; with a single one the second prompt would still be open when QUIT is pressed.
TEST(Program, AnEmptyEntryKeepsTheField) {
  const std::pair<int, const char*> cases[] = {{2, "\r"}, {3, "\r"}, {4, "\r"},  {5, "\r\r"},
                                               {6, "\r"}, {7, "\r\r"}, {8, "\r"}, {9, "\r"}};
  for (const auto& [row, keys] : cases) {
    SCOPED_TRACE("row " + std::to_string(row));
    ProgramWorld w;
    w.store(ProgramWorld::decagonal());
    InputScript s;
    s.wait(100).click(kRowClickX, rowClickY(row)).type(keys).wait(1500);
    expectEndedByQuit(w, w.run(quit(s)));
    EXPECT_EQ(configurationText(w.program.params), configurationText(ProgramWorld::decagonal()));
    // The expected text comes from rowValueText, so this checks that the row still shows the
    // stored value. The format itself is pinned by the literal strings of the test above.
    std::string shown = rowValueText(row, ProgramWorld::decagonal());
    EXPECT_EQ(shownValue(w.picture(), row, shown.size()), shown);
  }
}

// With the shipped table: the axial groups (8, 10 or 12 in the symbol) ask
// for a and c, the icosahedral ones for a alone and copy it to c. Slots 1-27
// and 28-38 behave as they always did; the axial groups from slot 39 on ask
// for c too.
TEST(Program, LatticeRowAsksForCExactlyForAxialGroups) {
  // The groups sit on both sides of each change: 27 and 28, where c stops being asked for, and 38
  // and 39, where it starts again. Slots 1 and 85 are the two ends of the table.
  const std::pair<int, bool> cases[] = {{1, true},  {27, true},  {28, false}, {30, false},
                                        {38, false}, {39, true}, {71, true},  {85, true}};
  for (const auto& [group, asksForC] : cases) {
    SCOPED_TRACE("space group " + std::to_string(group));
    ProgramWorld w;
    // The world comes with a shorter table of its own, which ends before slot 8. The overwrite
    // option is needed because copy_file reports an error when the target exists.
    fs::copy_file(sourceDir() / "data/SYSTEM/qspgr.dat", w.dir.path() / "SYSTEM/qspgr.dat",
                  fs::copy_options::overwrite_existing);
    RunParameters stored = ProgramWorld::decagonal();
    stored.spaceGroupNumber = static_cast<int16_t>(group);
    w.store(stored);
    fs::path first = w.dir.path() / "first.png", second = w.dir.path() / "second.png";
    InputScript s;
    // The first picture is taken with the prompt for a open, the second after a has been entered.
    // By then either the prompt for c is there or the editor has closed.
    s.wait(100).click(kRowClickX, rowClickY(5)).wait(100).snapshot(first).type("3.5\r").wait(700).snapshot(second);
    // The keys for c are typed just when a prompt for them is expected; otherwise they would go to
    // the form instead of an editor.
    if (asksForC) s.type("6.25\r").wait(1000);
    expectEndedByQuit(w, w.run(quit(s)));
    EXPECT_EQ(readText(loadSnapshot(first), kPromptX, kPromptY, 13, 4), "a : ");
    EXPECT_EQ(w.program.params.latticeA, 3.5f);
    if (asksForC) {
      EXPECT_EQ(readText(loadSnapshot(second), kPromptX, kPromptY, 13, 4), "c : ");
      EXPECT_EQ(w.program.params.latticeC, 6.25f);
    } else {
      EXPECT_NE(readText(loadSnapshot(second), kPromptX, kPromptY, 13, 4), "c : ") << "no editor for c";
      // The stored c is 4.08, so 3.5 here shows that the value typed for a was copied and not that
      // c was left alone.
      EXPECT_EQ(w.program.params.latticeC, 3.5f);
    }
  }
}

// Goes through both directions in one session: the first click switches PS on and opens the layer
// editor, the second switches it off at once. The layer typed in between must outlive the
// switching off, so the row ends as N with layer 2.
TEST(Program, SwitchingPsOnAsksForTheLayerAndOffAsksNothing) {
  ProgramWorld w;
  RunParameters stored = ProgramWorld::decagonal();
  // The decagonal parameters have PS switched on, so it is turned off first to make the first
  // click the one that asks.
  stored.writePs = false;
  w.store(stored);
  fs::path editor = w.dir.path() / "layer.png";
  InputScript s;
  s.wait(100).click(kRowClickX, rowClickY(12)).wait(100).snapshot(editor).type("2\r").wait(1500);
  s.click(kRowClickX, rowClickY(12)).wait(600);  // off again: no editor, so QUIT below is seen
  expectEndedByQuit(w, w.run(quit(s)));
  std::string prompt = "layer level=h5/h6 [0]: ";
  EXPECT_EQ(readText(loadSnapshot(editor), kPromptX, kPromptY, 13, static_cast<int>(prompt.size())), prompt);
  EXPECT_FALSE(w.program.params.writePs);
  EXPECT_EQ(w.program.params.layerLevel, 2);
  EXPECT_EQ(shownValue(w.picture(), 12, 11), "N  2. layer");
}

TEST(Program, ClicksOnBordersTheBlankRowAndTheStripBelowDoNothing) {
  ProgramWorld w;
  w.store(ProgramWorld::decagonal());
  // Kept to show afterwards that the file was not rewritten. Together with the empty DATA folder
  // this proves that no click was taken for EXECUTE.
  std::string storedText = w.dir.read("SYSTEM/korvale.cfg");
  const std::pair<int, int> points[] = {{kRowClickX, rowClickY(10)}, {kRowClickX, 447}, {20, 300}, {590, 300},
                                        {155, 460},                  {100, 450},        {400, 460}};
  InputScript s;
  s.wait(100);
  for (auto [x, y] : points) s.click(x, y).wait(600);
  expectEndedByQuit(w, w.run(quit(s)));
  EXPECT_EQ(configurationText(w.program.params), configurationText(ProgramWorld::decagonal()));
  EXPECT_EQ(w.dir.read("SYSTEM/korvale.cfg"), storedText);
  EXPECT_TRUE(fs::is_empty(w.dir.path() / "DATA"));
}

// Follows a first start from end to end. The message is answered by a click, the form comes up
// with zero and blank values, and EXECUTE saves these before the run is refused for its empty data
// file name.
TEST(Program, MissingConfigurationIsReportedAndTheFirstExecuteWritesIt) {
  ProgramWorld w;
  ASSERT_FALSE(w.dir.exists("SYSTEM/korvale.cfg"));
  fs::path missing = w.dir.path() / "missing.png", form = w.dir.path() / "form.png";
  fs::path refused = w.dir.path() / "refused.png";
  InputScript s;
  // Each picture of a message must come before the click that answers it, and the form can be
  // pictured only after that click.
  s.wait(200).snapshot(missing).wait(400).click(300, 300).wait(600).snapshot(form);
  s.click(kExecuteX, kButtonY).wait(200).snapshot(refused).wait(400).click(300, 300).wait(600);
  expectEndedByQuit(w, w.run(quit(s)));

  std::string message(kConfigurationMissingMessage);
  EXPECT_EQ(readText(loadSnapshot(missing), messageX(message), kMessageY, 11, static_cast<int>(message.size())),
            message);
  RgbImage zero = loadSnapshot(form);
  EXPECT_EQ(shownValue(zero, 2, 2), "0 ");
  EXPECT_EQ(shownValue(zero, 6, 7), "0.0000 ");
  EXPECT_EQ(shownValue(zero, 9, 4), "    ");
  EXPECT_EQ(shownValue(zero, 11, 2), "N ");
  EXPECT_EQ(shownValue(zero, 12, 11), "N  0. layer");

  ASSERT_TRUE(w.dir.exists("SYSTEM/korvale.cfg"));
  // The refusal does not undo the saving: the file holds the default parameters although no run
  // took place. A directory locked by another run is treated differently, there nothing is saved.
  EXPECT_EQ(w.dir.read("SYSTEM/korvale.cfg"), configurationText(RunParameters{}));
  std::string refusal = dataFileNameProblem("");
  EXPECT_EQ(readText(loadSnapshot(refused), messageX(refusal), kMessageY, 11, static_cast<int>(refusal.size())),
            refusal);
  EXPECT_TRUE(fs::is_empty(w.dir.path() / "DATA"));
}

// Differs from the missing file in that the path exists. A directory of that name makes the
// reading fail whatever rights the test runs with, and the user must get the other message.
TEST(Program, AConfigurationThatCannotBeReadIsReportedSo) {
  ProgramWorld w;
  fs::create_directory(w.dir.path() / "SYSTEM/korvale.cfg");  // there, and no file to read
  const fs::path shot = w.dir.path() / "unreadable.png";
  InputScript s;
  s.wait(200).snapshot(shot).wait(400).click(300, 300).wait(600);
  expectEndedByQuit(w, w.run(quit(s)));
  const std::string message(kConfigurationUnreadableMessage);
  EXPECT_EQ(readText(loadSnapshot(shot), messageX(message), kMessageY, 11, static_cast<int>(message.size())), message);
}

// A group of another system than the matrix: EXECUTE shows why in a message
// box and runs nothing.
TEST(Program, AGroupOfAnotherSystemThanTheMatrixIsRefusedInAMessageBox) {
  ProgramWorld w;
  RunParameters p = ProgramWorld::decagonal();
  p.spaceGroupNumber = 6;  // I8/mcm, octagonal; matrix #1 is decagonal
  w.store(p);
  const fs::path refused = w.dir.path() / "refused.png";
  InputScript s;
  // The click at 300, 300 answers the message box. Without it the box would still be waiting when
  // the script goes on to QUIT.
  s.wait(100).click(kExecuteX, kButtonY).wait(200).snapshot(refused).wait(400).click(300, 300).wait(600);
  expectEndedByQuit(w, w.run(quit(s)));

  const std::string message = "Matrix #1: 10-fold axis, I8/mcm is octagonal";
  EXPECT_EQ(readText(loadSnapshot(refused), messageX(message), kMessageY, 11, static_cast<int>(message.size())),
            message);
  for (const char* folder : {"DATA", "XYZ", "PS"}) EXPECT_TRUE(fs::is_empty(w.dir.path() / folder)) << folder;
  // The scratch list tmp stays behind when a run is broken off, so its absence shows that none was
  // begun.
  EXPECT_FALSE(w.dir.exists("tmp"));
}

TEST(Program, ExecuteStoresTheParametersAndWritesTheResultFiles) {
  ProgramWorld w;
  w.store(ProgramWorld::decagonal());
  fs::remove(w.dir.path() / "SYSTEM/korvale.cfg");
  // Stores a name other than the one typed below. DEC.DAT in the saved file and in the results can
  // then come only from the edit on the form, not from what was read at the start.
  w.store([] {
    RunParameters p = ProgramWorld::decagonal();
    p.dataFileName = "OLD.DAT";
    return p;
  }());
  InputScript s;
  s.wait(100).click(kRowClickX, rowClickY(9)).type("dec.dat\r").wait(1500);
  tap(s, kExecuteX, kButtonY);
  expectEndedByQuit(w, w.run(quit(s)));

  // The saved theta minimum is still 0 although the form shows 1 at the end: the configuration is
  // written with the values as entered, before the run raises them.
  EXPECT_EQ(w.dir.read("SYSTEM/korvale.cfg"), configurationText(ProgramWorld::decagonal()));
  const fs::path golden = sourceDir() / "tests/fixtures/run/golden";
  // The three results must match the golden files byte for byte, so an intended change of any
  // output format needs new golden files too.
  EXPECT_EQ(w.dir.read("DATA/DEC.DAT"), readFile(golden / "DEC.DAT"));
  EXPECT_EQ(w.dir.read("XYZ/DEC.xyz"), readFile(golden / "DEC.xyz"));
  EXPECT_EQ(w.dir.read("PS/DEC.PS"), readFile(golden / "DEC.PS"));
  EXPECT_FALSE(w.dir.exists("tmp"));
  EXPECT_FALSE(w.dir.exists("DATA/OLD.DAT"));
  // The run raises theta minimum 0 to 1; the form shows it afterwards.
  EXPECT_EQ(shownValue(w.picture(), 7, 18), "1.0000    60.0000 ");
}

// Another run holds the working directory (korvale-batch, or a second
// window): EXECUTE says so and runs nothing, not even the saving of the
// configuration the other run may be reading.
TEST(Program, ExecuteWhileAnotherRunWritesHereSaysSoAndRunsNothing) {
  ProgramWorld w;
  RunParameters stored = ProgramWorld::decagonal();
  w.store(stored);
  const std::string before = w.dir.read("SYSTEM/korvale.cfg");
  // The test itself plays the other run. The lock has to be held until the session is over, which
  // the local variable ensures by living to the end of the test.
  DirectoryLock other = DirectoryLock::tryLock(w.dir.path());
  ASSERT_EQ(other.state(), DirectoryLock::State::held);
  const fs::path shot = w.dir.path() / "busy.png";
  InputScript s;
  // Changes a parameter in memory first. If EXECUTE saved in spite of the lock, the file would
  // then differ from the text read before.
  s.wait(100).click(kRowClickX, rowClickY(9)).wait(100).type("NEW.DAT\r").wait(1500);
  tap(s, kExecuteX, kButtonY).wait(600).snapshot(shot).click(300, 300).wait(600);
  expectEndedByQuit(w, w.run(quit(s)));
  // The process named is the holder of the lock, and that is this test process, hence getpid.
  const std::string message = "Another run (process " + std::to_string(getpid()) + ") writes here";
  EXPECT_EQ(readText(loadSnapshot(shot), messageX(message), kMessageY, 11, static_cast<int>(message.size())), message);
  EXPECT_FALSE(w.dir.exists("DATA/NEW.DAT"));
  EXPECT_FALSE(w.dir.exists("tmp"));
  EXPECT_EQ(w.dir.read("SYSTEM/korvale.cfg"), before);
}

// Two runs in one session: the first leaves its count and file name beside the buttons, the second
// is refused and must leave that area blank, with neither the loop total nor the first run's lines
// remaining.
TEST(Program, AFinishedRunSaysSoAndARefusedRunLeavesNothingBesideTheButtons) {
  ProgramWorld w;
  RunParameters p = ProgramWorld::decagonal();
  p.dataFileName = "LONG_NAME_FOR_THE_TABLE_2026.DAT";  // with "DATA\\" longer than 33 characters
  w.store(p);
  fs::path done = w.dir.path() / "done.png", refused = w.dir.path() / "refused.png";
  InputScript s;
  s.wait(100);
  tap(s, kExecuteX, kButtonY).wait(600).snapshot(done);
  // The 6-dimensional matrix with a decagonal group: refused after the loop
  // total was shown.
  s.click(kRowClickX, rowClickY(3)).wait(100).type("2\r").wait(1500);
  tap(s, kExecuteX, kButtonY).wait(600).click(300, 300).wait(600).snapshot(refused);
  expectEndedByQuit(w, w.run(quit(s)));

  const std::string table = w.dir.read("DATA/" + p.dataFileName);
  // The table's own summary line supplies the expected count, so no number is fixed here. The two
  // leading spaces of the phrase keep the padding out of the count. Should the phrase stand on the
  // first line, rfind gives npos, and adding 1 wraps it to 0, the start of the text.
  const std::size_t summary = table.find("  reflections created");
  ASSERT_NE(summary, std::string::npos);
  const std::size_t lineStart = table.rfind('\n', summary) + 1;
  const std::string count = table.substr(lineStart, summary - lineStart);
  const std::string written = count + " reflections written";
  RgbImage shown = loadSnapshot(done);
  EXPECT_EQ(readText(shown, 330, 450, 7, static_cast<int>(written.size())), written);
  // The full name has 5 + 32 = 37 characters and is cut to 33, which drops the ending. At 8 pixels
  // each, 33 characters from x 330 end at 594; a 34th would pass 600. The space read last shows
  // that nothing follows.
  EXPECT_EQ(readText(shown, 330, 462, 7, 34), "DATA\\LONG_NAME_FOR_THE_TABLE_2026 ");

  RgbImage after = loadSnapshot(refused);
  for (int y = 445; y <= 475; ++y)
    for (int x = 330; x <= 600; ++x) ASSERT_EQ(paletteIndex(after, x, y), 8) << "left at " << x << "," << y;
  // The refusal rejects the run and not the edit: the matrix chosen on the form stays.
  EXPECT_EQ(w.program.params.matrixNumber, 2);
}

// A run that writes no reflection says why beside the buttons, in the two
// lines there, without running past the area's right edge (x 600).
TEST(Program, ARunThatWritesNoReflectionSaysWhy) {
  // Pairs a change that leaves no reflection to write with the two lines expected for it. The
  // longest line here has 33 characters, the most that fit between x 330 and 600.
  struct Case {
    const char* what;
    std::function<void(RunParameters&)> change;
    std::string first, second;
    const char* snapshot;  // left in the build's snapshots folder to look at
  };
  // By Bragg's law the sine of theta is the wavelength over 2d, so a wavelength of 154 needs a d
  // of at least 77 Angstrom before any angle exists at all.
  const Case cases[] = {
      // 154 for 1.54 Angstrom: no d is long enough for it.
      {"nothing inside the limits", [](RunParameters& p) { p.wavelength = 154; },
       "0 reflections written: none in", "theta range, wavelength, qi limit", "no-reflection-in-limits.png"},
      // (0 0 0 0 +-1) lie inside the limits; the 10_5 screw axis forbids both.
      {"everything inside the limits extinct", [](RunParameters& p) { p.maxOrderText = "0 0 0 0 1"; },
       "0 reflections written: those in", "the limits are all extinct", "no-reflection-all-extinct.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramWorld w;
    RunParameters p = ProgramWorld::decagonal();
    c.change(p);
    w.store(p);
    const fs::path done = binaryDir() / "snapshots" / c.snapshot;
    fs::create_directories(done.parent_path());
    // This folder outlives the test, so a picture from an earlier run must go first; otherwise it
    // could be read in place of one that was not taken.
    fs::remove(done);
    InputScript s;
    s.wait(100);
    tap(s, kExecuteX, kButtonY).wait(600).snapshot(done);
    expectEndedByQuit(w, w.run(quit(s)));
    ASSERT_TRUE(w.dir.exists("DATA/DEC.DAT")) << "the run was done";
    const RgbImage shown = loadSnapshot(done);
    // One character more than the text is read, to make sure that nothing stands directly after
    // it.
    EXPECT_EQ(readText(shown, 330, 450, 7, static_cast<int>(c.first.size()) + 1), c.first + " ");
    EXPECT_EQ(readText(shown, 330, 462, 7, static_cast<int>(c.second.size()) + 1), c.second + " ");
    for (int y = 445; y < 480; ++y)
      for (int x = 597; x < 640; ++x) ASSERT_EQ(paletteIndex(shown, x, y), 8) << "drawn at " << x << "," << y;
  }
}

// Clicks made during the run must have no effect once it is over. If they were kept, the one on
// row 2 would open an editor and the second EXECUTE would start another run. The pointer resting
// on QUIT must not count as a press either.
TEST(Program, PressesMadeWhileBusyAreDroppedWhenTheWaitBegins) {
  ProgramWorld w;
  w.store(ProgramWorld::decagonal());
  InputScript s;
  // The wait is very short so that the steps after it arrive while the run is still going on.
  s.wait(100).move(kExecuteX, kButtonY).down().up().wait(2);
  // While the run goes on: a click on row 2, a second EXECUTE, and the
  // pointer comes to rest on QUIT.
  s.move(kRowClickX, rowClickY(2)).down().up().move(kExecuteX, kButtonY).down().up().move(kQuitX, kButtonY);
  s.wait(1000);
  tap(s, kRowClickX, rowClickY(11)).wait(600);  // made while the program waits: it counts
  expectEndedByQuit(w, w.run(quit(s)));
  EXPECT_EQ(w.backend.tonesPlayed(), 3) << "one run, three beeps";
  EXPECT_FALSE(w.program.params.writeXyz) << "the click on row 11 after the run was acted on";
  EXPECT_TRUE(w.dir.exists("DATA/DEC.DAT"));
}

// An ESC typed while the form waits must be used up there. Left in the queue, it would be read by
// the run started next and end it, with tmp left behind and no table written.
TEST(Program, AKeyTypedOnTheFormDoesNotReachTheNextRun) {
  ProgramWorld w;
  w.store(ProgramWorld::decagonal());
  InputScript s;
  s.wait(100).key(27).wait(100);
  tap(s, kExecuteX, kButtonY);
  expectEndedByQuit(w, w.run(quit(s)));
  EXPECT_TRUE(w.dir.exists("DATA/DEC.DAT"));
  EXPECT_FALSE(w.dir.exists("tmp"));
}

// A run long enough for scripted keys to arrive while it enumerates.
RunParameters longRun() {
  // Orders up to 5 give 11 values for each of five indices, so 11 to the fifth power, 161051
  // vectors. Shorter limits might let the run finish before the key is seen.
  RunParameters p = ProgramWorld::decagonal();
  p.maxOrderText = "5 5 5 5 5";
  p.thetaMax = 90;
  p.qiMax = 3;
  return p;
}

TEST(Program, EscDuringARunEndsAtOnceWithExitZero) {
  ProgramWorld w;
  w.store(longRun());
  w.program.boundedEnumeration = false;  // every vector polls the keyboard
  InputScript s;
  // The run starts on the press, so ESC comes 20 into it with the button still down. The release
  // and the QUIT that follow are there to be left over: input that is not exhausted shows that the
  // program stopped at ESC.
  s.wait(100).move(kExecuteX, kButtonY).down().wait(20).key(27).wait(50).up().wait(50);
  int code = w.run(quit(s));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(w.backend.graphicsMode()) << "the graphics screen is not closed on ESC";
  EXPECT_FALSE(w.backend.inputExhausted()) << "the program went on after ESC";
  EXPECT_LT(w.kit.input.pointer.visibility, 0) << "the exit action hides the pointer";
  EXPECT_TRUE(w.dir.exists("tmp")) << "the scratch list stays as far as written";
  EXPECT_FALSE(w.dir.exists("DATA/DEC.DAT"));
  EXPECT_TRUE(w.dir.exists("SYSTEM/korvale.cfg"));
}

// Closing must end the program from the form as well as from an open editor. In the editor a 7 is
// typed without a return, and the group must stay 1, so an unfinished entry is discarded.
TEST(Program, ClosingTheWindowIsQuit) {
  for (bool inEditor : {false, true}) {
    SCOPED_TRACE(inEditor ? "in an editor" : "waiting for a click");
    ProgramWorld w;
    w.store(ProgramWorld::decagonal());
    InputScript s;
    s.wait(100);
    if (inEditor) s.click(kRowClickX, rowClickY(2)).wait(600).type("7");
    s.key(kCloseWindowKey).wait(10);
    // No QUIT is added to the script, so the closing key alone has to end the program.
    EXPECT_EQ(w.run(s), 0);
    EXPECT_FALSE(w.backend.graphicsMode());
    EXPECT_FALSE(w.backend.inputExhausted());
    EXPECT_LT(w.kit.input.pointer.visibility, 0);
    EXPECT_EQ(w.program.params.spaceGroupNumber, 1) << "an editor left by closing changes nothing";
  }
}

// During a run the closing key takes the way of ESC and not that of QUIT: exit code 0, but the
// graphics screen stays open and the scratch list remains.
TEST(Program, ClosingTheWindowDuringARunEndsLikeEsc) {
  ProgramWorld w;
  w.store(longRun());
  w.program.boundedEnumeration = false;
  InputScript s;
  s.wait(100).move(kExecuteX, kButtonY).down().wait(20).key(kCloseWindowKey).wait(50).up().wait(50);
  EXPECT_EQ(w.run(quit(s)), 0);
  EXPECT_TRUE(w.backend.graphicsMode()) << "ended as ESC does, without closing the screen";
  EXPECT_TRUE(w.dir.exists("tmp"));
  EXPECT_FALSE(w.dir.exists("DATA/DEC.DAT"));
  EXPECT_LT(w.kit.input.pointer.visibility, 0);
}

TEST(Program, StandardOutputIsDrawnOnTheScreenWhileTheProgramRuns) {
  ProgramWorld w;
  w.store(ProgramWorld::decagonal());
  bool written = false;
  // The run reads the clock once, while the screen is open.
  w.program.clock = [&] {
    // The stream is looked up through program.console at the moment of the call, because the
    // pointer is exchanged while the screen is open. A reference taken before the run would miss
    // the screen.
    if (!written) *w.program.console << "Error in MATRIXINVERSION: dimension incorrect !!" << std::endl;
    written = true;
    return LocalTime{9, 5, 3, 7, 1996};
  };
  InputScript s;
  s.wait(100);
  tap(s, kExecuteX, kButtonY);
  expectEndedByQuit(w, w.run(quit(s)));
  ASSERT_TRUE(written);
  // The text has 48 characters and starts in the top left corner, over the title bar.
  EXPECT_EQ(readText(w.picture(), 0, 0, 7, 48), "Error in MATRIXINVERSION: dimension incorrect !!");
  EXPECT_EQ(w.out.str(), "") << "nothing goes to the terminal while the screen is open";
  EXPECT_EQ(w.program.console, &std::cout) << "the program's own stream is put back at the end";
}

// Breaks one thing in each world, lets the program fail and checks the box against the report on
// the error stream. The answers differ on purpose: a key, a click and closing the window must each
// end the program with the error's code.
TEST(Program, RuntimeErrorIsShownInABoxUntilAnsweredAndEndsWithItsCode) {
  // The spoiling step runs after the configuration is stored, since one case replaces that file.
  // The execute flag is set where the fault shows up in a run and not at the start.
  struct Case {
    const char* what;
    std::function<void(ProgramWorld&)> spoil;
    bool execute;
    std::function<void(InputScript&)> answer;
    int code;
  };
  const Case cases[] = {
      {"space group table missing, a key", [](ProgramWorld& w) { fs::remove(w.dir.path() / "SYSTEM/qspgr.dat"); },
       false, [](InputScript& s) { s.key('x'); }, 2},
      {"invalid number in the configuration, a click",
       [](ProgramWorld& w) {
         std::string text = configurationText(ProgramWorld::decagonal());
         // Turns the first line that holds just 1 into 1x; the 5 is the length of that line with
         // both line ends. If there were no such line, replace would throw and the test would
         // fail.
         text.replace(text.find("\r\n1\r\n"), 5, "\r\n1x\r\n");
         w.dir.write("SYSTEM/korvale.cfg", text);
       },
       false, [](InputScript& s) { s.click(300, 300); }, 106},
      {"XYZ missing at EXECUTE, the window closed", [](ProgramWorld& w) { fs::remove(w.dir.path() / "XYZ"); },
       true, [](InputScript& s) { s.key(kCloseWindowKey); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramWorld w;
    w.store(ProgramWorld::decagonal());
    c.spoil(w);
    fs::path box = w.dir.path() / "box.png";
    InputScript s;
    s.wait(100);
    if (c.execute) s.click(kExecuteX, kButtonY);  // still held when the box shows: no answer
    s.wait(600).snapshot(box);
    c.answer(s);
    s.wait(10);
    EXPECT_EQ(w.run(s), c.code);
    EXPECT_FALSE(w.backend.inputExhausted()) << "the box waits for its answer and ends there";
    std::string heading = "Runtime error " + std::to_string(c.code);
    std::string report = w.err.str();
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // report begins with the heading.
    ASSERT_EQ(report.rfind(heading + "\n", 0), 0u) << report;
    std::string reason = report.substr(heading.size() + 1);
    // The reason is the report's second line, cut to the 72 characters compared with the box.
    // Without a line end, find gives npos and the limit of 72 applies alone.
    reason = reason.substr(0, std::min<std::size_t>(reason.find('\n'), 72));
    ASSERT_FALSE(reason.empty());
    RgbImage shown = loadSnapshot(box);
    // Characters are 8 pixels wide, so half a text is 4 pixels per character: a heading of 15
    // characters starts at 321 - 60 = 261, one of 17 at 253.
    auto centredX = [](const std::string& text) { return 321 - 4 * static_cast<int>(text.size()); };
    EXPECT_EQ(readText(shown, centredX(heading), 322, 14, static_cast<int>(heading.size())), heading);
    EXPECT_EQ(readText(shown, centredX(reason), 338, 11, static_cast<int>(reason.size())), reason);
    EXPECT_LT(w.kit.input.pointer.visibility, 0) << "the exit action hides the pointer";
    // An empty list shows that the exit actions were taken off as they ran, so none is left to run
    // again.
    EXPECT_TRUE(w.kit.exitActions.empty());
  }
}

}  // namespace
}  // namespace korvale::testing
