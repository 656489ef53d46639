#include <gtest/gtest.h>

#include "frame/main_menu.h"

namespace korvale {
namespace {

TEST(FormItemAt, PointsOnAndAroundEveryRegion) {
  struct Case {
    int x, y, item;
  };
  const Case cases[] = {
      // Row area: 20 < x < 590, 200 < y < 450, item (y - 205) / 20 truncated.
      {21, 201, 0},   {300, 224, 0},  {300, 225, 1},  {300, 244, 1},  {300, 245, 2},  {589, 235, 1},
      {300, 404, 9},  {300, 405, 10}, {300, 424, 10}, {300, 425, 11}, {300, 444, 11}, {300, 445, 12},
      {300, 449, 12}, {300, 385, 9},
      // Border lines of the row area.
      {20, 300, 0},   {590, 300, 0},  {300, 200, 0},  {300, 450, 0},  {100, 450, 0},
      // EXECUTE: 20 < x < 155, 450 < y < 477.
      {21, 451, 13},  {154, 476, 13}, {87, 460, 13},  {20, 460, 0},   {155, 460, 0},  {87, 477, 0},
      // QUIT: 165 < x < 300.
      {166, 451, 14}, {299, 476, 14}, {232, 460, 14}, {165, 460, 0},  {300, 460, 0},  {160, 460, 0},
      // Elsewhere.
      {400, 460, 0},  {0, 0, 0},      {639, 479, 0},  {300, 100, 0},  {-5, 300, 0},   {600, 300, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(formItemAt(c.x, c.y), c.item) << "at (" << c.x << ", " << c.y << ")";
}

}  // namespace
}  // namespace korvale
