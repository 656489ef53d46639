/*
 * Checks the screen kit's basic services on a headless backend: opening and closing graphics,
 * pauses, the beep, the key queue, console output and snapshots. Input comes from an InputScript
 * and time from the backend's own clock, so the results do not depend on a person or a real
 * display. Script keys reach the queue only when the display is serviced, either by serviceDisplay
 * or now and then by pollKey itself.
 */
#include "screen/screen_kit.h"

#include <gtest/gtest.h>

#include <sstream>

#include "display/font.h"
#include "screen/editors.h"
#include "screen/panels.h"
#include "screen_fixture.h"
#include "support/test_support.h"

namespace korvale {
namespace {

using testing::HeadlessScreen;

TEST(Kit, OpenGraphicsGivesABlackScreenAndTheArrow) {
  HeadlessScreen s;
  // Colours a corner and shrinks the drawing area first, so the checks below can pass only if
  // openGraphics really resets both.
  setFillColour(s.kit.gfx, 4);
  bar(s.kit.gfx, 0, 0, 10, 10);
  setDrawingArea(s.kit.gfx, 0, 25, 639, 479);
  openGraphics(s.kit);
  EXPECT_EQ(s.px(5, 5), 0);
  EXPECT_EQ(s.kit.gfx.area.y1, 0);
  EXPECT_TRUE(s.kit.graphicsOpen);
  EXPECT_TRUE(s.backend.graphicsMode());
  EXPECT_EQ(s.kit.input.pointer.shape.cursorMask, pointerShape(1).cursorMask);
  closeGraphics(s.kit);
  EXPECT_FALSE(s.backend.graphicsMode());
}

TEST(Kit, PausesTakeVirtualTime) {
  HeadlessScreen s;
  uint64_t t0 = s.backend.nowMs();
  shortPause(s.kit);
  uint64_t t = s.backend.nowMs() - t0;
  EXPECT_GE(t, 400u);
  EXPECT_LT(t, 420u);
}

TEST(Kit, BeepSoundsAndStops) {
  HeadlessScreen s;
  beep(s.kit);
  EXPECT_EQ(s.backend.tonesPlayed(), 1);
  EXPECT_EQ(s.backend.lastToneHz(), 5000);
}

TEST(Kit, PollKeyReadsTheQueue) {
  HeadlessScreen s(InputScript{}.type("Ab").key(0).key(27));
  // Moves the script's keys into the queue, so that the polls below find them at once.
  serviceDisplay(s.kit);
  EXPECT_EQ(pollKey(s.kit), 'A');
  EXPECT_EQ(pollKey(s.kit), 'b');
  // The same 0 is returned for an empty queue, so only keyWaiting can tell the two apart.
  EXPECT_EQ(pollKey(s.kit), 0);  // a cursor key: taken, no character
  EXPECT_TRUE(keyWaiting(s.kit));
  EXPECT_EQ(pollKey(s.kit), 27);
  EXPECT_EQ(pollKey(s.kit), 0);
  EXPECT_FALSE(keyWaiting(s.kit));
}

TEST(Kit, PollKeyPumpsNowAndThen) {
  HeadlessScreen s(InputScript{}.key(27));
  // Nothing services the display here, so pollKey has to do it. The cap of 100000 turns a key that
  // never arrives into a failure, not an endless loop.
  int polls = 0, key = 0;
  while (key == 0 && polls < 100000) key = pollKey(s.kit), ++polls;
  EXPECT_EQ(key, 27);
  EXPECT_GT(polls, 1);  // not on every poll
}

TEST(Kit, PollKeyEndsTheRunWhenTheWindowIsClosed) {
  HeadlessScreen s;
  s.kit.input.quitRequested = true;
  EXPECT_THROW(
      for (int i = 0; i < 100000; ++i) pollKey(s.kit), QuitRequested);
}

TEST(Kit, AScriptThatRunsOutWhileWaitingEndsTheProgram) {
  // Two digits and no Enter: the editor is still waiting when the script is used up.
  HeadlessScreen s(InputScript{}.type("12"));
  EXPECT_THROW(editIntField(s.kit, "n : ", 5), QuitRequested);
  // Pauses alone never end it.
  HeadlessScreen quiet;
  EXPECT_NO_THROW(shortPause(quiet.kit));
}

TEST(Kit, OutputLinesAreDrawnAtTheTextCursor) {
  HeadlessScreen s;
  writeConsoleLine(s.kit, "Error in MATRIXINVERSION: dimension incorrect !!", std::cout);
  ConsoleStream out(s.kit, std::cout);
  out << "Runtime error " << 106 << '\n';
  const unsigned char* e = glyphRows('E');
  const unsigned char* r = glyphRows('R');
  // Characters are 8 pixels high: the first line fills pixel rows 0 to 7 and the stream's line
  // rows 8 to 15, which leaves the cursor on text row 2.
  for (int row = 0; row < 8; ++row)
    for (int c = 0; c < 8; ++c) {
      EXPECT_EQ(s.px(c, row) != 0, bool(e[row] & (0x80 >> c))) << row << "," << c;
      EXPECT_EQ(s.px(c, 8 + row) != 0, bool(r[row] & (0x80 >> c))) << row << "," << c;
    }
  EXPECT_EQ(s.kit.textRow, 2);
}

TEST(Kit, OutputScrollsAtTheBottom) {
  HeadlessScreen s;
  // 480 / 8 gives 60 text rows, 0 to 59. The 61 lines must scroll the X off row 0, while the
  // cursor stays on the last row.
  for (int i = 0; i < 61; ++i) writeConsoleLine(s.kit, i == 0 ? "X" : "", std::cout);
  EXPECT_EQ(s.kit.textRow, 59);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(s.px(x, y), 0) << x << "," << y;  // "X" scrolled away
}

TEST(Kit, OutputGoesToTheFallbackWhenTheScreenIsClosed) {
  HeadlessScreen s;
  closeGraphics(s.kit);
  std::ostringstream text;
  ConsoleStream out(s.kit, text);
  out << "Error in MATRIXINVERSION: dimension incorrect !!" << '\n';
  EXPECT_EQ(text.str(), "Error in MATRIXINVERSION: dimension incorrect !!\n");
}

TEST(Kit, SnapshotShowsThePointerWhereTheScriptPutIt) {
  korvale::testing::TempDir dir;
  auto path = dir.path() / "form.png";
  // The snapshot is taken while the message waits, and key 13 then closes it; without that key the
  // script would run out.
  HeadlessScreen s(InputScript{}.move(300, 200).snapshot(path).key(13));
  clearBar(s.kit, 0, 0, 639, 479);
  showPointer(s.kit);
  showMessage(s.kit, "hello");
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(s.backend.failedSnapshots().empty());
  // One pixel right of and below the scripted position, so the arrow itself has to be in the saved
  // frame there.
  EXPECT_EQ(s.backend.lastFrame().at(301, 201), kPalette[15]);
}

}  // namespace
}  // namespace korvale
