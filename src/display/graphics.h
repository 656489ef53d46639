// The 640x480, 16-colour graphics screen: a framebuffer of colour indices
// and the drawing primitives the screen toolkit is built from.
//
// All coordinates given to the primitives are relative to the drawing area's
// top left corner and drawing is clipped to the drawing area. Rectangle
// corners are inclusive.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korvale {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The default 16-colour palette.
extern const std::array<Rgb, 16> kPalette;

struct ScreenRect {
  int x1 = 0, y1 = 0, x2 = kScreenWidth - 1, y2 = kScreenHeight - 1;
};

// A rectangle of colour indices copied out of the screen.
struct PixelBlock {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // row by row
};

struct Graphics {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kScreenWidth * kScreenHeight, 0);
  int colour = 15;
  int fillColour = 15;
  int thickness = 1;  // 1 or 3
  int curX = 0, curY = 0;  // current position, drawing-area coordinates
  ScreenRect area;         // the drawing area in screen coordinates
  uint64_t changes = 0;    // counts drawing calls that may have changed pixels
};

// Black screen, default state, drawing area the whole screen.
void resetGraphics(Graphics& g);

void setColour(Graphics& g, int colour);
void setFillColour(Graphics& g, int colour);
void setLineThickness(Graphics& g, int thickness);  // anything but 3 is 1
void setDrawingArea(Graphics& g, int x1, int y1, int x2, int y2);  // screen coordinates; also moves to (0, 0)

void bar(Graphics& g, int x1, int y1, int x2, int y2);
void rectangle(Graphics& g, int x1, int y1, int x2, int y2);
void moveTo(Graphics& g, int x, int y);
void lineRel(Graphics& g, int dx, int dy);
void line(Graphics& g, int x1, int y1, int x2, int y2);
void outTextXY(Graphics& g, int x, int y, std::string_view text);
void putPixel(Graphics& g, int x, int y, int colour);
void floodFill(Graphics& g, int x, int y, int border);

// Copies the rectangle (drawing-area coordinates, clipped to the screen)
// out, and writes a block back with its top left corner at (x, y), clipped
// to the drawing area.
PixelBlock copyRectOut(const Graphics& g, int x1, int y1, int x2, int y2);
void copyRectIn(Graphics& g, int x, int y, const PixelBlock& block);

// The colour index at a screen position, 0 outside the screen.
int pixelAt(const Graphics& g, int screenX, int screenY);

}  // namespace korvale
