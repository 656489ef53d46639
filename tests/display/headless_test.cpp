/*
 * Tests the input state, the scripted headless backend and the composing of frames. Input runs
 * from an InputScript through pumpEvents into an InputState; pictures run the other way, from
 * Graphics and PointerDriver through composeFrame to present. The two meet in snapshot steps,
 * which pumpEvents carries out on a picture that has been presented. Waits in a script run out as
 * sleepMs advances a virtual clock, so the tests need no real time.
 */
#include "display/headless_backend.h"

#include <gtest/gtest.h>

#include "display/png_image.h"
#include "support/test_support.h"

namespace korvale {
namespace {

TEST(Input, ATapBetweenTwoPollsIsSeenOnce) {
  InputState in;
  in.pointer.installed = true;
  buttonDown(in, 1);
  buttonUp(in, 1);
  // Button 1 is bit 1, hence 2. The press is kept until a poll has taken it, so a click shorter
  // than the polling interval is not lost, and the next poll finds it gone.
  EXPECT_EQ(takeButtonState(in.pointer), 2);
  EXPECT_EQ(takeButtonState(in.pointer), 0);
  buttonDown(in, 0);
  EXPECT_EQ(takeButtonState(in.pointer), 1);
  EXPECT_EQ(takeButtonState(in.pointer), 1);  // still held
  buttonUp(in, 0);
  EXPECT_EQ(takeButtonState(in.pointer), 0);
  EXPECT_EQ(in.pointer.presses[0], 1);
  EXPECT_EQ(in.pointer.presses[1], 1);
}

TEST(Input, MovesAreClampedToTheLimits) {
  InputState in;
  in.pointer.installed = true;
  in.pointer.xMin = 10;
  in.pointer.xMax = 629;
  in.pointer.yMin = 200;
  in.pointer.yMax = 470;
  pointerMovedTo(in, 0, 0);
  EXPECT_EQ(in.pointer.x, 10);
  EXPECT_EQ(in.pointer.y, 200);
  pointerMovedTo(in, 700, 479);
  EXPECT_EQ(in.pointer.x, 629);
  EXPECT_EQ(in.pointer.y, 470);
}

TEST(Headless, PumpDeliversStepsUpToAWaitThatHasNotRunOut) {
  HeadlessBackend b(InputScript{}.move(100, 300).key('a').wait(20).key('b'));
  InputState in;
  in.pointer.installed = true;
  b.pumpEvents(in);
  EXPECT_EQ(in.pointer.x, 100);
  EXPECT_EQ(in.pointer.y, 300);
  ASSERT_EQ(in.keys.size(), 1u);
  EXPECT_FALSE(b.inputExhausted());
  b.sleepMs(10);
  b.pumpEvents(in);
  EXPECT_EQ(in.keys.size(), 1u);
  // The two sleeps add up to the 20 ms of the wait; after the first one 10 ms were still left, so
  // 'b' stayed back.
  b.sleepMs(10);
  b.pumpEvents(in);
  EXPECT_EQ(in.keys.size(), 2u);
  EXPECT_EQ(in.keys.back(), 'b');
  EXPECT_TRUE(b.inputExhausted());
}

TEST(Headless, ClockIsVirtual) {
  HeadlessBackend b;
  uint64_t t0 = b.nowMs();
  b.sleepMs(400);
  // An exact match is possible because sleepMs moves the clock itself; a real clock could run
  // over.
  EXPECT_EQ(b.nowMs() - t0, 400u);
  EXPECT_TRUE(b.virtualTime());
}

TEST(Headless, ComposedFrameShowsThePointerOverThePicture) {
  Graphics g;
  std::fill(g.pixels.begin(), g.pixels.end(), 8);
  PointerDriver p;
  p.installed = true;
  p.visibility = 0;
  p.x = 100;
  p.y = 100;
  // For each pointer pixel the picture's colour is ANDed with the screen mask and then XORed with
  // the cursor mask, the highest bit being the leftmost column. Ones in the screen mask and zeros
  // in the cursor mask leave the picture as it is. In row 1 the second pixel is cleared by 0xBFFF
  // and set to 15 by 0x4000.
  p.shape.screenMask.fill(0xFFFF);
  p.shape.screenMask[0] = 0x3FFF;  // two black pixels
  p.shape.cursorMask[1] = 0x4000;  // one white pixel
  p.shape.screenMask[1] = 0xBFFF;
  p.shape.cursorMask[2] = 0x8000;  // inverted: 8 xor 15 = 7
  RgbImage f;
  composeFrame(g, p, f);
  EXPECT_EQ(f.at(100, 100), kPalette[0]);
  EXPECT_EQ(f.at(101, 100), kPalette[0]);
  EXPECT_EQ(f.at(102, 100), kPalette[8]);
  EXPECT_EQ(f.at(101, 101), kPalette[15]);
  EXPECT_EQ(f.at(100, 102), kPalette[7]);
  EXPECT_EQ(g.pixels[100 * 640 + 100], 8);  // never into the framebuffer
  // Visibility 0 shows the pointer and -1 hides it, so the same pixel has the picture's colour
  // again.
  p.visibility = -1;
  composeFrame(g, p, f);
  EXPECT_EQ(f.at(100, 100), kPalette[8]);
}

TEST(Headless, SnapshotStepWritesThePictureAsShown) {
  testing::TempDir dir;
  auto path = dir.path() / "shot.png";
  HeadlessBackend b(InputScript{}.key('x').snapshot(path));
  RgbImage frame;
  Graphics g;
  g.pixels[5 * 640 + 7] = 12;
  composeFrame(g, PointerDriver{}, frame);
  InputState in;
  b.pumpEvents(in);  // the key; the snapshot waits for a new picture
  EXPECT_FALSE(std::filesystem::exists(path));
  b.present(frame);
  b.pumpEvents(in);
  auto read = readPng(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->width, 640);
  EXPECT_EQ(read->rgb, frame.rgb);
  EXPECT_EQ(read->at(7, 5), kPalette[12]);
  EXPECT_TRUE(b.failedSnapshots().empty());
}

TEST(Headless, SnapshotIntoAMissingFolderIsReported) {
  testing::TempDir dir;
  // The folder "no" is not created, so the write fails; the backend records that and pumpEvents
  // returns normally.
  HeadlessBackend b(InputScript{}.snapshot(dir.path() / "no" / "such.png"));
  RgbImage frame;
  composeFrame(Graphics{}, PointerDriver{}, frame);
  b.present(frame);
  InputState in;
  b.pumpEvents(in);
  EXPECT_EQ(b.failedSnapshots().size(), 1u);
}

}  // namespace
}  // namespace korvale
