/*
 * Drives the emulated pointer through scripted moves and button events and checks visibility,
 * waiting, press counters, limits, shapes and exit actions. Events reach the kit's pointer state
 * only when the display is serviced or a wait runs, so tests that read the state directly call
 * serviceDisplay or waitMs first. The pointer is laid over the picture in the composed frame and
 * does not alter the framebuffer. Exit actions share one list in the kit, where initPointer has
 * already put the first entry when a driver is present.
 */
#include "screen/pointer_device.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/panels.h"
#include "screen_fixture.h"

namespace korvale {
namespace {

using testing::HeadlessScreen;

TEST(Pointer, HidesNestAndShowsStopAtZero) {
  HeadlessScreen s;
  EXPECT_FALSE(pointerVisible(s.kit));  // hidden after the reset
  showPointer(s.kit);
  EXPECT_TRUE(pointerVisible(s.kit));
  hidePointer(s.kit);
  hidePointer(s.kit);
  // Two hides need two shows, so this one alone leaves the pointer hidden.
  showPointer(s.kit);
  EXPECT_FALSE(pointerVisible(s.kit));
  showPointer(s.kit);
  EXPECT_TRUE(pointerVisible(s.kit));
  showPointer(s.kit);  // no effect: the count stays at 0
  hidePointer(s.kit);
  EXPECT_FALSE(pointerVisible(s.kit));
}

TEST(Pointer, WaitForClickWithAHeldButtonReturnsAtOnce) {
  HeadlessScreen s(InputScript{}.move(200, 300).down(0));
  serviceDisplay(s.kit);
  serviceDisplay(s.kit);  // the button is held across polls
  // The script has run out: any further wait would end the program instead.
  PointerReading r = waitForClick(s.kit);
  EXPECT_EQ(r.buttons, 1);
  EXPECT_EQ(r.x, 200);
  EXPECT_EQ(r.y, 300);
}

TEST(Pointer, WaitForClickSeesAQuickTap) {
  // The button goes down and up with no wait between, so the press must be remembered although it
  // is over when the wait looks. Button 1 is reported as bit 1, value 2.
  HeadlessScreen s(InputScript{}.wait(30).move(50, 60).down(1).up(1));
  PointerReading r = waitForClick(s.kit);
  EXPECT_EQ(r.buttons, 2);
  EXPECT_EQ(r.x, 50);
  // The state read afterwards shows the button released again.
  EXPECT_EQ(readButtonPress(s.kit, 0).buttons, 0);
}

TEST(Pointer, WithoutADriverEveryReadIsZero) {
  // The second argument builds the backend without a pointer. The fixture still calls initPointer,
  // which then registers no exit action.
  HeadlessScreen s(InputScript{}.move(200, 300).down(0).down(1), false);
  serviceDisplay(s.kit);
  showPointer(s.kit);
  EXPECT_FALSE(pointerVisible(s.kit));
  PointerReading r = readPointer(s.kit);
  EXPECT_EQ(r.buttons, 0);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  ButtonPressInfo b = readButtonPress(s.kit, 0);
  EXPECT_EQ(b.buttons, 0);
  EXPECT_EQ(b.presses, 0);
  EXPECT_TRUE(s.kit.exitActions.empty());
  // waitForClick never returns; the end of the script ends the program.
  EXPECT_THROW(waitForClick(s.kit), QuitRequested);
}

TEST(Pointer, PressCountersCountSinceTheLastCall) {
  HeadlessScreen s(InputScript{}.click(10, 20).click(30, 40).click(50, 60, 1));
  // These 200 rounds of 5 ms pass one second of virtual time, enough for all three clicks to be
  // played.
  for (int i = 0; i < 200; ++i) serviceDisplay(s.kit), s.backend.sleepMs(5);
  ButtonPressInfo left = readButtonPress(s.kit, 0);
  EXPECT_EQ(left.presses, 2);
  // The position belongs to the latest press of that button: the second left click, at (30, 40),
  // not the first.
  EXPECT_EQ(left.x, 30);
  EXPECT_EQ(left.y, 40);
  // Reading the counter also resets it, separately for each button.
  EXPECT_EQ(readButtonPress(s.kit, 0).presses, 0);
  ButtonPressInfo right = readButtonPress(s.kit, 1);
  EXPECT_EQ(right.presses, 1);
  EXPECT_EQ(right.x, 50);
}

TEST(Pointer, LimitsKeepThePointerInside) {
  HeadlessScreen s(InputScript{}.move(0, 0).wait(10).move(639, 479));
  // The arguments are both x limits, then both y limits. A move to (0, 0) is therefore held at
  // (10, 200), and one to (639, 479) at (629, 470).
  setPointerLimits(s.kit, 10, 629, 200, 470);
  serviceDisplay(s.kit);
  EXPECT_EQ(readPointer(s.kit).x, 10);
  EXPECT_EQ(readPointer(s.kit).y, 200);
  // The script waits 10 ms before its second move, so 20 ms take in that move.
  waitMs(s.kit, 20);
  EXPECT_EQ(readPointer(s.kit).x, 629);
  EXPECT_EQ(readPointer(s.kit).y, 470);
}

TEST(Pointer, ShapeOneIsTheArrowDrawnOverThePicture) {
  HeadlessScreen s(InputScript{}.move(100, 100));
  clearBar(s.kit, 0, 0, 639, 479);
  showPointer(s.kit);
  serviceDisplay(s.kit);
  const PointerShape& arrow = pointerShape(1);
  EXPECT_EQ(arrow.screenMask[12], 0x10FF);
  EXPECT_EQ(arrow.cursorMask[9], 0x7FC0);
  EXPECT_EQ(arrow.hotX, 0);
  const RgbImage& f = currentFrame(s.kit);
  EXPECT_EQ(f.at(100, 100), kPalette[0]);   // outline at the tip
  EXPECT_EQ(f.at(101, 101), kPalette[15]);  // white body
  EXPECT_EQ(f.at(102, 100), kPalette[8]);   // transparent
  EXPECT_EQ(s.px(100, 100), 8);             // framebuffer untouched
  // Every shape of the table has white pixels and an outline.
  for (int n = 1; n <= 12; ++n) {
    const PointerShape& sh = pointerShape(n);
    int white = 0, black = 0;
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) {
        // Bit 0x8000 is the leftmost column. Where the screen mask is 0, the cursor mask chooses
        // white (1) or black (0); where the screen mask is 1, the pixel is counted as neither.
        bool sm = sh.screenMask[r] & (0x8000 >> c), cm = sh.cursorMask[r] & (0x8000 >> c);
        white += !sm && cm;
        black += !sm && !cm;
      }
    EXPECT_GT(white, 5) << n;
    EXPECT_GT(black, 5) << n;
  }
}

TEST(Pointer, AdaptOnlyForTheMonochromeAdapter) {
  HeadlessScreen s;
  // The pointer's own exit action is already in the list, so only the change in size matters.
  std::size_t actions = s.kit.exitActions.size();
  adaptPointerToDisplay(s.kit, kVgaDriver, 0);
  EXPECT_EQ(s.kit.biosVideoMode, 3);
  EXPECT_EQ(s.kit.exitActions.size(), actions);
  showPointer(s.kit);
  // For this driver the last argument selects the mode: 0 gives 6 and 1 gives 5. The exit action
  // puts mode 3 back.
  adaptPointerToDisplay(s.kit, kHerculesDriver, 0);
  EXPECT_EQ(s.kit.biosVideoMode, 6);
  EXPECT_FALSE(pointerVisible(s.kit));  // reset hides it
  adaptPointerToDisplay(s.kit, kHerculesDriver, 1);
  EXPECT_EQ(s.kit.biosVideoMode, 5);
  EXPECT_EQ(s.kit.exitActions.size(), actions + 1);  // registered once
  runExitActions(s.kit);
  EXPECT_EQ(s.kit.biosVideoMode, 3);
}

TEST(Pointer, ExitActionsRunLastFirstAndOnce) {
  HeadlessScreen s;
  showPointer(s.kit);
  std::string order;
  addExitAction(s.kit, [&] { order += "a"; });
  addExitAction(s.kit, [&] { order += "b"; });
  {
    // The guard runs the actions when the block ends: b, then a, then the one from initPointer.
    ExitActionsGuard guard(s.kit);
  }
  EXPECT_EQ(order, "ba");
  EXPECT_FALSE(pointerVisible(s.kit));  // the first action of initPointer hid it
  // The list is empty by now, so a second run adds nothing to the order.
  runExitActions(s.kit);
  EXPECT_EQ(order, "ba");
}

}  // namespace
}  // namespace korvale
