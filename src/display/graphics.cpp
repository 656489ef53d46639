/*
 * Draws lines, bars, text and fills as colour indices into the framebuffer held by Graphics.
 * Callers set colour, thickness and drawing area first, and later calls use that state until it is
 * changed. Lines, text and copied blocks reach the screen through plot, which shifts and clips
 * each pixel, while bar and floodFill clip for themselves and write directly. A public drawing
 * call raises the change counter once, however many pixels it touches, so a watcher can compare
 * counts instead of pictures.
 */
#include "display/graphics.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "display/font.h"

namespace korvale {

const std::array<Rgb, 16> kPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

namespace {

// Sets one pixel given in drawing-area coordinates, clipped.
inline void plot(Graphics& g, int x, int y, int colour) {
  int sx = g.area.x1 + x;
  int sy = g.area.y1 + y;
  // Clipping to the area also keeps the index inside the buffer, because setDrawingArea accepts
  // only areas that lie on the screen.
  if (sx < g.area.x1 || sx > g.area.x2 || sy < g.area.y1 || sy > g.area.y2) return;
  g.pixels[static_cast<std::size_t>(sy) * kScreenWidth + sx] = static_cast<uint8_t>(colour & 15);
}

// Bresenham's line for every direction, both ends included; equal ends give one pixel. From (0,0)
// to (3,1), err starts at 2 and the pixels are (0,0), (1,0), (2,1), (3,1).
void thinLine(Graphics& g, int x1, int y1, int x2, int y2, int colour) {
  int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
  int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    plot(g, x1, y1, colour);
    if (x1 == x2 && y1 == y2) break;
    // Taken once, so that both tests judge the same error; the first one changes err, and a
    // diagonal step needs both.
    int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x1 += sx; }
    if (e2 <= dx) { err += dx; y1 += sy; }
  }
}

void drawLine(Graphics& g, int x1, int y1, int x2, int y2) {
  if (g.thickness != 3) {
    thinLine(g, x1, y1, x2, y2, g.colour);
    return;
  }
  // A 3-pixel line is centred on its path: widened across its main direction.
  bool mostlyHorizontal = std::abs(x2 - x1) >= std::abs(y2 - y1);
  // Three parallel thin lines, one pixel apart; a line at exactly 45 degrees counts as horizontal
  // and is widened in y.
  for (int o = -1; o <= 1; ++o) {
    if (mostlyHorizontal) thinLine(g, x1, y1 + o, x2, y2 + o, g.colour);
    else thinLine(g, x1 + o, y1, x2 + o, y2, g.colour);
  }
}

void outline(Graphics& g, int x1, int y1, int x2, int y2) {
  thinLine(g, x1, y1, x2, y1, g.colour);
  thinLine(g, x2, y1, x2, y2, g.colour);
  thinLine(g, x2, y2, x1, y2, g.colour);
  thinLine(g, x1, y2, x1, y1, g.colour);
}

}  // namespace

void resetGraphics(Graphics& g) {
  std::fill(g.pixels.begin(), g.pixels.end(), 0);
  g.colour = 15;
  g.fillColour = 15;
  g.thickness = 1;
  g.curX = g.curY = 0;
  g.area = ScreenRect{};
  // The counter goes on rising instead of returning to 0, so a reset shows up as a change too.
  ++g.changes;
}

void setColour(Graphics& g, int colour) { g.colour = colour & 15; }
void setFillColour(Graphics& g, int colour) { g.fillColour = colour & 15; }
void setLineThickness(Graphics& g, int thickness) { g.thickness = thickness == 3 ? 3 : 1; }

void setDrawingArea(Graphics& g, int x1, int y1, int x2, int y2) {
  // An area outside the screen or upside down is refused, keeping the old one.
  if (x1 < 0 || y1 < 0 || x2 >= kScreenWidth || y2 >= kScreenHeight || x1 > x2 || y1 > y2) return;
  g.area = ScreenRect{x1, y1, x2, y2};
  // The position is relative to the area, so an old one would point somewhere else on the screen.
  g.curX = g.curY = 0;
}

void bar(Graphics& g, int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Clip in screen coordinates first so that huge bars cost nothing extra.
  int sx1 = std::max(g.area.x1 + x1, g.area.x1), sx2 = std::min(g.area.x1 + x2, g.area.x2);
  // A bar wholly outside the area ends up with its start beyond its end, and the loops do not run.
  // With the area starting at 100, a bar from -5 to 10 covers 100 to 110.
  int sy1 = std::max(g.area.y1 + y1, g.area.y1), sy2 = std::min(g.area.y1 + y2, g.area.y2);
  for (int sy = sy1; sy <= sy2; ++sy)
    for (int sx = sx1; sx <= sx2; ++sx)
      g.pixels[static_cast<std::size_t>(sy) * kScreenWidth + sx] = static_cast<uint8_t>(g.fillColour);
  ++g.changes;
}

void rectangle(Graphics& g, int x1, int y1, int x2, int y2) {
  // Sorted corners make the -1 and +1 of the thick frame below point outwards and inwards as
  // meant.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  outline(g, x1, y1, x2, y2);
  if (g.thickness == 3) {
    outline(g, x1 - 1, y1 - 1, x2 + 1, y2 + 1);
    outline(g, x1 + 1, y1 + 1, x2 - 1, y2 - 1);
  }
  ++g.changes;
}

void moveTo(Graphics& g, int x, int y) {
  g.curX = x;
  g.curY = y;
}

void lineRel(Graphics& g, int dx, int dy) {
  drawLine(g, g.curX, g.curY, g.curX + dx, g.curY + dy);
  // The position moves by the full step even where the line was clipped, so a chain of relative
  // lines keeps its shape.
  g.curX += dx;
  g.curY += dy;
  ++g.changes;
}

void line(Graphics& g, int x1, int y1, int x2, int y2) {
  drawLine(g, x1, y1, x2, y2);
  ++g.changes;
}

void outTextXY(Graphics& g, int x, int y, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast keeps codes above 127 from becoming negative indices where char is signed.
    const unsigned char* rows = glyphRows(static_cast<uint8_t>(text[i]));
    int cx = x + static_cast<int>(i) * 8;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        if (rows[r] & (0x80 >> c)) plot(g, cx + c, y + r, g.colour);
  }
  ++g.changes;
}

void putPixel(Graphics& g, int x, int y, int colour) {
  plot(g, x, y, colour);
  ++g.changes;
}

void floodFill(Graphics& g, int x, int y, int border) {
  // Stored pixels hold 0 to 15, so the border has to be reduced in the same way to match them.
  border &= 15;
  const ScreenRect a = g.area;
  auto at = [&](int sx, int sy) -> uint8_t& {
    return g.pixels[static_cast<std::size_t>(sy) * kScreenWidth + sx];
  };
  int sx0 = a.x1 + x, sy0 = a.y1 + y;
  if (sx0 < a.x1 || sx0 > a.x2 || sy0 < a.y1 || sy0 > a.y2 || at(sx0, sy0) == border) return;
  // Four-connected fill inside the drawing area; a visited map keeps it
  // finite when the fill colour equals a colour already inside the region.
  std::vector<uint8_t> seen(g.pixels.size(), 0);
  // A stack of its own instead of recursion, since a region can hold as many as 640 x 480 pixels.
  std::vector<std::pair<int, int>> stack{{sx0, sy0}};
  while (!stack.empty()) {
    auto [sx, sy] = stack.back();
    stack.pop_back();
    // Neighbours are pushed unchecked, so this test must come before the index is computed.
    if (sx < a.x1 || sx > a.x2 || sy < a.y1 || sy > a.y2) continue;
    std::size_t i = static_cast<std::size_t>(sy) * kScreenWidth + sx;
    if (seen[i] || g.pixels[i] == border) continue;
    seen[i] = 1;
    g.pixels[i] = static_cast<uint8_t>(g.fillColour);
    stack.push_back({sx + 1, sy});
    stack.push_back({sx - 1, sy});
    stack.push_back({sx, sy + 1});
    stack.push_back({sx, sy - 1});
  }
  ++g.changes;
}

PixelBlock copyRectOut(const Graphics& g, int x1, int y1, int x2, int y2) {
  PixelBlock b;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Never larger than the screen, whatever the corners.
  b.width = std::min(x2 - x1 + 1, kScreenWidth * 2);
  b.height = std::min(y2 - y1 + 1, kScreenHeight * 2);
  b.pixels.resize(static_cast<std::size_t>(b.width) * b.height);
  // Positions off the screen are read as 0 by pixelAt, so the block keeps its width and height
  // there instead of shrinking.
  for (int r = 0; r < b.height; ++r)
    for (int c = 0; c < b.width; ++c)
      b.pixels[static_cast<std::size_t>(r) * b.width + c] =
          static_cast<uint8_t>(pixelAt(g, g.area.x1 + x1 + c, g.area.y1 + y1 + r));
  return b;
}

void copyRectIn(Graphics& g, int x, int y, const PixelBlock& block) {
  // Each index is written, 0 included, so nothing shows through. A block from copyRectOut goes
  // back to its place when x and y are its top left corner and the drawing area is the same.
  for (int r = 0; r < block.height; ++r)
    for (int c = 0; c < block.width; ++c)
      plot(g, x + c, y + r, block.pixels[static_cast<std::size_t>(r) * block.width + c]);
  ++g.changes;
}

int pixelAt(const Graphics& g, int sx, int sy) {
  if (sx < 0 || sx >= kScreenWidth || sy < 0 || sy >= kScreenHeight) return 0;
  return g.pixels[static_cast<std::size_t>(sy) * kScreenWidth + sx];
}

}  // namespace korvale
